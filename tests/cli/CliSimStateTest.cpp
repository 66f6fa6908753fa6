// A simulated camera whose description names a state file keeps its memories between two
// qir-programmer-cli processes, as a camera keeps its flash between two runs of the programmer.

#include "sim/SimCamera.h"
#include "tests/cli/CameraStateFiles.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

namespace qir::test {
namespace {

constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;

TEST(CliSimState, ProgrammedCameraIsSeenByTheNextProcessAndAnEraseCutShortStaysErased) {
    TempDir dir;
    BuildSamplePacket(dir);
    const auto images = PacketImages(dir / "others.ppg");

    const CliRun program = RunCli({"-F", "camera.ppg", "-P"}, dir, {Description(dir, "")});
    ASSERT_EQ(program.ExitCode, 0) << program.Out << program.Err;
    {
        const auto camera = LoadedCamera(dir);
        for (const std::uint16_t code : {FPGA, EEPROM}) {
            const auto memory = camera->Memory(code);
            const auto& image = images.at(code);
            ASSERT_GE(memory.size(), image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin())) << std::hex << code;
        }
        EXPECT_EQ(camera->Mode(), sim::SimMode::Application);
    }

    // The next run's erase of the FPGA is answered long after the programmer gave up on it.
    const CliRun cut = RunCli(
        {"-F", "camera.ppg", "-P"}, dir,
        {Description(dir, R"({"kind": "LateResponse", "code": "0x1003", "delayMs": 600000})")});
    EXPECT_NE(cut.ExitCode, 0) << cut.Out;
    const auto camera = LoadedCamera(dir);
    const auto fpga = camera->Memory(FPGA);
    EXPECT_TRUE(std::all_of(fpga.begin(), fpga.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(camera->Mode(), sim::SimMode::CameraBootloader); // left where the failure found it
}

// The camera loses power in the middle of the FPGA's erase: the run fails, the camera saves what
// the cut left, and the next process powers it on from that: the FPGA half erased, so the
// firmware stays in its boot loader and reports no FPGA version, until a plain rerun of the
// update finishes the job.
TEST(CliSimState, APowerCutIsWhatTheNextProcessPowersOnFrom) {
    TempDir dir;
    BuildSamplePacket(dir);
    const auto images = PacketImages(dir / "others.ppg");

    const CliRun cut =
        RunCli({"-F", "camera.ppg", "-P"}, dir,
               {Description(dir, R"({"kind": "PowerCut", "code": "0x1003", "delayMs": 1000})")});
    EXPECT_NE(cut.ExitCode, 0) << cut.Out;
    // The verdict says what failed, that the camera was lost, and what to do.
    EXPECT_NE(cut.Out.find("Failed: erasing of device FPGA. The camera was lost. Reconnect the "
                           "camera and run the same command again."),
              std::string::npos)
        << cut.Out;
    ASSERT_TRUE(std::filesystem::exists(dir / "camera.state"));
    {
        const auto camera = LoadedCamera(dir);
        EXPECT_EQ(camera->Mode(), sim::SimMode::CameraBootloader);
        EXPECT_EQ(camera->ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{}));
    }

    const CliRun report = RunCli({"--report"}, dir, {Description(dir, "")});
    EXPECT_EQ(report.ExitCode, 0) << report.Out;
    EXPECT_NE(report.Out.find("currently in Bootloader"), std::string::npos) << report.Out;
    EXPECT_NE(report.Out.find("000 V00.00 FPGA"), std::string::npos) << report.Out;

    const CliRun rerun = RunCli({"-F", "camera.ppg", "-P", "-V"}, dir, {Description(dir, "")});
    EXPECT_EQ(rerun.ExitCode, 0) << rerun.Out;
    EXPECT_NE(rerun.Out.find("The camera runs its boot loader: an earlier update did not finish. "
                             "Program Camera finishes it."),
              std::string::npos)
        << rerun.Out;
    const auto camera = LoadedCamera(dir);
    EXPECT_EQ(camera->Mode(), sim::SimMode::Application);
    const auto fpga = camera->Memory(FPGA);
    const auto& image = images.at(FPGA);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), fpga.begin()));
    // The version the new image carries.
    EXPECT_EQ(camera->ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{13, 2, 3, 0}));
}

// A camera left in its FX3 ROM boot loader (an earlier run reset the FX3 and ended), on the USB
// 2 companion of its chosen port, is reported as such, and a plain run loads the packet's FX3
// firmware into its RAM first and updates it.
TEST(CliSimState, ACameraInItsRomBootLoaderIsReportedAndUpdated) {
    TempDir dir;
    BuildSamplePacket(dir);
    const std::string description = Description(dir, "");
    {
        std::string text = ReadWholeFile(dir / "camera.json");
        text.replace(text.find("\"application\""), 13, "\"fx3-bootloader\"");
        // Its port on the SuperSpeed bus; the ROM boot loader shows on the USB 2 companion 1-1.4.
        text.insert(text.find('{') + 1, "\n  \"port\": \"2-1.4\",");
        WriteWholeFile(dir / "camera.json", text);
    }
    const CliRun list = RunCli({"--list"}, dir, {description});
    EXPECT_EQ(list.Out, "1-1.4        04b4:00f3  FX3 boot loader  -\n") << list.Out;
    const CliRun report = RunCli({"--report", "--port", "2-1.4"}, dir, {description});
    EXPECT_EQ(report.ExitCode, 0) << report.Out << report.Err;
    EXPECT_NE(report.Out.find("currently in FX3 ROM boot loader"), std::string::npos) << report.Out;
    const CliRun json = RunCli({"--report", "--json", "--port", "2-1.4"}, dir, {description});
    EXPECT_NE(json.Out.find(R"("mode":"rom-bootloader")"), std::string::npos) << json.Out;

    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "--port", "2-1.4"}, dir, {description});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("The camera runs its FX3 ROM boot loader: the FX3 firmware of the "
                           "packet is loaded into its RAM first"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("The camera ran its FX3 ROM boot loader"), std::string::npos) << run.Out;
    const auto camera = LoadedCamera(dir);
    EXPECT_EQ(camera->Mode(), sim::SimMode::Application);
    EXPECT_EQ(camera->ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{13, 2, 3, 0}));
}

} // namespace
} // namespace qir::test
