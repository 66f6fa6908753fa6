/*
 * Test helpers that give the simulated camera a description with a state file in a test's folder,
 * load the camera back from it, and read a packet file's images through the programming engine.
 * PacketImages calls the engine to check the file, list its devices, set that table and then load
 * each image by index.
 */
#include "tests/cli/CameraStateFiles.h"

#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"
#include "sim/SimCameraJson.h"

#include <gtest/gtest.h>

namespace qir::test {

std::map<std::uint16_t, std::vector<std::uint8_t>> PacketImages(const std::filesystem::path& p) {
    CProgEngine engine;
    EXPECT_EQ(engine.CheckPacketFile(p, CHECK_OPTION_V2_ONLY), RESULT_OK);
    std::uint32_t count = 0;
    // The first call, with no table, only reports the device count used to size the table.
    EXPECT_EQ(engine.GetPacketFileDevices(p, nullptr, count), RESULT_OK);
    std::vector<DEVICE_DESC> table(count);
    EXPECT_EQ(engine.GetPacketFileDevices(p, table.data(), count), RESULT_OK);
    EXPECT_EQ(engine.SetDeviceTable(table.data(), static_cast<int>(count)), RESULT_OK);
    std::map<std::uint16_t, std::vector<std::uint8_t>> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(engine.LoadFirmwareData(static_cast<int>(i), p), RESULT_OK);
        const std::uint8_t* image = engine.GetImage(static_cast<int>(i));
        // Keyed by DevCode, so a later device with the same code overwrites an earlier image.
        images[table[i].DevCode].assign(image, image + engine.GetImageLen(static_cast<int>(i)));
    }
    return images;
}

std::string Description(const TempDir& dir, const std::string& faults) {
    std::string text = ReadWholeFile(std::string(QIR_SAMPLES_DIR) + "/camera.json");
    const auto brace = text.find('{');
    // Inserting just after the first brace puts both keys first in the object; empty `faults`
    // gives "faults": [].
    text.insert(brace + 1, "\n  \"stateFile\": \"camera.state\",\n  \"faults\": [" + faults + "],");
    WriteWholeFile(dir / "camera.json", text);
    return "QIR_SIM_CAMERA=" + (dir / "camera.json").string();
}

std::unique_ptr<sim::SimCamera> LoadedCamera(const TempDir& dir) {
    sim::SimCameraDescription d;
    std::string error;
    EXPECT_TRUE(sim::LoadSimCameraDescription(dir / "camera.json", d, error)) << error;
    auto camera = std::make_unique<sim::SimCamera>(d.config);
    EXPECT_TRUE(camera->LoadState(d.stateFile, error)) << error;
    return camera;
}

} // namespace qir::test
