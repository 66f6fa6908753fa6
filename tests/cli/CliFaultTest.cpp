// qir-programmer-cli end to end on a simulated camera that shows faults from its description:
// whatever the fault, the process ends with a code that matches its last line and its log's
// last entry, leaves no temporary file, and a success means the camera holds the images.

#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"
#include "front/ExitCodes.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qir::test {
namespace {

// The images of a (not combined) packet file by DevCode, as the programmer loads them.
std::map<std::uint16_t, std::vector<std::uint8_t>> Images(const std::filesystem::path& packet) {
    CProgEngine engine;
    std::uint32_t count = 0;
    EXPECT_EQ(engine.CheckPacketFile(packet, CHECK_OPTION_V2_ONLY), RESULT_OK);
    EXPECT_EQ(engine.GetPacketFileDevices(packet, nullptr, count), RESULT_OK);
    std::vector<DEVICE_DESC> table(count);
    EXPECT_EQ(engine.GetPacketFileDevices(packet, table.data(), count), RESULT_OK);
    EXPECT_EQ(engine.SetDeviceTable(table.data(), static_cast<int>(count)), RESULT_OK);
    std::map<std::uint16_t, std::vector<std::uint8_t>> images;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        EXPECT_EQ(engine.LoadFirmwareData(i, packet), RESULT_OK);
        images[static_cast<std::uint16_t>(table[static_cast<std::size_t>(i)].DevCode)].assign(
            engine.GetImage(i), engine.GetImage(i) + engine.GetImageLen(i));
    }
    return images;
}

struct CliFaultRow {
    const char* name;
    const char* fault; // one fault object of the description
};

class CliFault : public ::testing::TestWithParam<CliFaultRow> {};

TEST_P(CliFault, EndsWithATruthfulCodeAndNothingLeft) {
    TempDir dir;
    BuildSamplePacket(dir);
    std::string description = ReadWholeFile(std::string(QIR_SAMPLES_DIR) + "/camera.json");
    description.insert(description.find('{') + 1, "\n  \"stateFile\": \"camera.state\",\n"
                                                  "  \"faults\": [" +
                                                      std::string(GetParam().fault) + "],");
    WriteWholeFile(dir / "camera.json", description);

    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "-V"}, dir,
                              {"QIR_SIM_CAMERA=" + (dir / "camera.json").string()});

    // The last line, the exit code and the log's last entry tell the same result.
    unsigned result = 0;
    ASSERT_EQ(std::sscanf(run.LastLine().c_str(), "result 0x%x", &result), 1) << run.Out;
    EXPECT_EQ(run.ExitCode, ProcessExitCode(result)) << run.Out << run.Err;
    const std::string log = ReadWholeFile(dir / "qir.programmer.log");
    char entry[48];
    std::snprintf(entry, sizeof entry, "%sRun result 0x%08x: ", result ? "ERROR " : "", result);
    const std::size_t trailer = log.rfind("\r\n\r\nLogging ended ");
    const std::size_t last = log.rfind(entry);
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(log.find("\r\n", last), log.find("\r\n", log.rfind("Run result 0x", trailer)));
    EXPECT_EQ(log.find("Run result", last + std::strlen(entry)), std::string::npos);

    // Nothing left in the temporary directory but the inputs, the camera's state and the log.
    const std::set<std::string> kept = {"camera.ppg",  "others.ppg",        "fx3.ppg",
                                        "camera.json", "camera.state",      "cli.stdout",
                                        "cli.stderr",  "qir.programmer.log"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        EXPECT_EQ(kept.count(e.path().filename().string()), 1u) << e.path();

    if (result == 0) {
        sim::SimCameraDescription d;
        std::string error;
        ASSERT_TRUE(sim::LoadSimCameraDescription(dir / "camera.json", d, error)) << error;
        sim::SimCamera camera(d.config);
        ASSERT_TRUE(camera.LoadState(d.stateFile, error)) << error;
        for (const auto& [code, image] : Images(dir / "others.ppg")) {
            auto memory = camera.Memory(code);
            memory.resize(std::min(memory.size(), image.size()));
            EXPECT_EQ(memory, image) << std::hex << code;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliFault,
    ::testing::Values(
        CliFaultRow{"FlashWriteNeverAnswered",
                    R"({"kind": "NoResponse", "code": "0x1103", "count": -1})"},
        CliFaultRow{"OffTheBusDuringTheErase",
                    R"({"kind": "DropOffBus", "code": "0x1003", "offBusMs": 500})"},
        CliFaultRow{"OneReadBackWithABadChecksum",
                    R"({"kind": "CorruptChecksum", "code": "0x1403"})"},
        CliFaultRow{"EepromWriteAnsweredLate",
                    R"({"kind": "LateResponse", "code": "0x1703", "delayMs": 60000})"},
        CliFaultRow{"RebootToBootLoaderRefused",
                    R"({"kind": "ErrorCode", "code": "0x1804", "errorCode": "0x80341004"})"},
        CliFaultRow{"BootLoaderProbeStalls", R"({"kind": "ProbeFails", "count": -1})"},
        CliFaultRow{"FirstRebootNeverComesBack", R"({"kind": "NeverComeBack"})"},
        CliFaultRow{"VerifyReadReplaced",
                    R"({"kind": "ReplaceResponse", "code": "0x1403", "count": -1,
                        "bytes": [131, 20, 9, 0, 1, 2, 3, 4, 47]})"}),
    [](const ::testing::TestParamInfo<CliFaultRow>& row) { return row.param.name; });

} // namespace
} // namespace qir::test
