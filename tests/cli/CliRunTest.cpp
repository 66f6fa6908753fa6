// qir-programmer-cli end to end on the simulated camera: the whole output of a run as a line
// log gets it, the camera report and the verify command, texts with control characters, and
// what signals and a closed pipe do to a run.

#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace qir::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Durations vary from run to run; everything else must stay as it is.
std::string WithoutDurations(const std::string& line) {
    return std::regex_replace(line, std::regex(R"(\d+ms)"), "<t>ms");
}

std::vector<std::string> Percentages(const std::string& step) {
    std::vector<std::string> lines;
    for (int p = 10; p <= 100; p += 10)
        lines.push_back("   " + step + " " + std::to_string(p) + "% done");
    return lines;
}

class CliRunTest : public testing::Test {
protected:
    std::string LogText() const { return ReadWholeFile(m_dir / "qir.programmer.log"); }
    bool PrivateDirectoryLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            if (e.path().filename().string().rfind("qir-programmer-", 0) == 0)
                return true;
        return false;
    }
    // samples/camera.json with `from` replaced by `to` (once), written to the test's folder.
    std::string CameraWith(const std::string& from, const std::string& to,
                           const std::string& name = "camera.json") {
        std::string camera = ReadWholeFile(std::string(QIR_SAMPLES_DIR) + "/camera.json");
        const std::size_t at = camera.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            camera.replace(at, from.size(), to);
        WriteWholeFile(m_dir / name, camera);
        return "QIR_SIM_CAMERA=" + (m_dir / name).string();
    }
    TempDir m_dir;
};

TEST_F(CliRunTest, PipeOutputOfAWholeRunLineByLine) {
    BuildSamplePacket(m_dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "-V"}, m_dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");

    const std::vector<std::string> report = {
        "   Validate Firmware packet file done",
        "   Camera QIR SimCam 3 SNr.:  21040017 currently in Application",
        "   Devices in Camera:",
        "    1) 001 V01.04 FX3",
        "    2) 003 V02.12 FPGA",
        "    3) 000 V01.01 EEPROM",
    };
    std::vector<std::string> expected = {"   Start loading firmware packet file: camera.ppg"};
    auto add = [&expected](const std::vector<std::string>& lines) {
        expected.insert(expected.end(), lines.begin(), lines.end());
    };
    // A running line ("...") is written once, when it is complete.
    add(report);
    add({"   Validate camera type and revisions ... Load Firmware Data for device FX3          "
         "    FW-Version  0001 V01.05"});
    add(report);
    add({"   Validate camera type and revisions ... Load Firmware Data for device FPGA         "
         "    FW-Version  0003 V02.13",
         "   Load Firmware Data for device EEPROM           FW-Version  0000 V01.02",
         // Without the request for a button the console does not have.
         "   Firmware packet file loaded successfully.", "   Start Update Process for 2 devices",
         "   !!! Do not disconnect or switch off camera !!!", "   Preprogram Process started"});
    // The marks of the two timed steps are checked below: how many of them pass before the
    // step ends depends on the clock. They name the step that runs: the FX3 boots, nothing is
    // erased.
    // The sample camera works on its FPGA and EEPROM only in its boot loader: the camera
    // restarts into it before the devices and back into its application after them.
    const std::vector<std::string> reboot = {"   Camera reboot",
                                             "   Wait for Camera Update Process  (~2s) ... *****",
                                             "   Camera Update Process done in <t>ms",
                                             "   Wait for Camera Reconnection ...",
                                             "   Camera Reconnection done in <t>ms",
                                             "   Camera reconnect <t>ms"};
    add({"   <marks>", "   Preprogram Process done"});
    add(reboot);
    add({"   Device FPGA  erase", "   <marks>", "   Device FPGA  erase done in <t>ms",
         "   Device FPGA  download"});
    add(Percentages("Programming device 0 'FPGA'"));
    add({"   Device FPGA  download done in<t>ms", "   Device FPGA  verify"});
    add(Percentages("Verify device 0 'FPGA'"));
    add({"   Device FPGA  verify done in<t>ms", "   Device EEPROM  download",
         "   Programming device 1 'EEPROM' 10% done", "   Device EEPROM  download done in<t>ms",
         "   Device EEPROM  verify", "   Verify device 1 'EEPROM' 10% done",
         "   Device EEPROM  verify done in<t>ms"});
    add(reboot);
    add({"   Update Process done", "   Start Verify of 2 devices"});
    add(reboot);
    add({"   Device FPGA  verify"});
    add(Percentages("Verify device 0 'FPGA'"));
    add({"   Device FPGA  verify done in<t>ms"});
    add(reboot);
    add({"   Firmware of device FPGA is up-to-date"});
    add(reboot);
    add({"   Device EEPROM  verify", "   Verify device 1 'EEPROM' 10% done",
         "   Device EEPROM  verify done in<t>ms"});
    add(reboot);
    add({"   Firmware of device EEPROM is up-to-date",
         "   Firmware update of 0 devices is necessary",
         // One verdict line, then the result.
         "QIR Camera Firmware Update succeeded", "result 0x00000000"});

    // Marks of a timed step: 10 %, 20 %, ... without a gap, at least the first.
    std::vector<std::string> actual;
    std::vector<std::vector<std::string>> timedMarks;
    for (const std::string& line : Lines(run.Out)) {
        const bool timed = line.rfind("   Preprogramming ", 0) == 0 ||
                           line.rfind("   Erasing device 0 'FPGA' ", 0) == 0;
        if (!timed) {
            actual.push_back(WithoutDurations(line));
            continue;
        }
        if (actual.back() != "   <marks>") {
            actual.push_back("   <marks>");
            timedMarks.emplace_back();
        }
        timedMarks.back().push_back(line);
    }
    ASSERT_EQ(timedMarks.size(), 2u) << run.Out;
    const char* steps[] = {"Preprogramming", "Erasing device 0 'FPGA'"};
    for (std::size_t s = 0; s < 2; ++s) {
        const auto all = Percentages(steps[s]);
        ASSERT_GE(timedMarks[s].size(), 1u);
        EXPECT_EQ(timedMarks[s],
                  std::vector<std::string>(
                      all.begin(),
                      all.begin() + static_cast<long>(std::min(all.size(), timedMarks[s].size()))));
    }
    ASSERT_EQ(actual.size(), expected.size()) << run.Out;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;

    // The log has the same marks, and its trailer.
    const std::string log = LogText();
    EXPECT_NE(log.find("Preprogramming 50% done\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Erasing device 0 'FPGA' 10% done"),
              log.find("Erasing device 0 'FPGA' 10% done", log.find("Device FPGA  erase") + 1));
    EXPECT_NE(log.find("main: result 0x00000000 exit code 0\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nLogging ended "), std::string::npos);
    EXPECT_FALSE(PrivateDirectoryLeft());
}

TEST_F(CliRunTest, ReportOfTheCameraAsTextAndAsJson) {
    const CliRun text = RunCli({"--report"}, m_dir);
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_EQ(text.Out, "   Camera QIR SimCam 3 SNr.:  21040017 currently in Application\n"
                        "   Devices in Camera:\n"
                        "    1) 001 V01.04 FX3\n"
                        "    2) 003 V02.12 FPGA\n"
                        "    3) 000 V01.01 EEPROM\n"
                        "Camera report done\n"
                        "result 0x00000000\n");

    const CliRun json = RunCli({"--report", "--json"}, m_dir);
    EXPECT_EQ(json.ExitCode, 0);
    const auto j = nlohmann::json::parse(json.Out); // the object alone on standard output
    EXPECT_EQ(j["command"], "report");
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_EQ(j["camera"]["name"], "QIR SimCam 3");
    EXPECT_EQ(j["camera"]["serialNumber"], 21040017);
    EXPECT_EQ(j["camera"]["mode"], "application");
    ASSERT_EQ(j["camera"]["devices"].size(), 3u);
    EXPECT_EQ(j["camera"]["devices"][1]["name"], "FPGA");
    EXPECT_EQ(j["camera"]["devices"][1]["version"], "2.12");
    EXPECT_EQ(j["camera"]["devices"][1]["variant"], 3);
    EXPECT_NE(json.Err.find("result 0x00000000\n"), std::string::npos);
}

TEST_F(CliRunTest, ReportWithoutACameraFailsWithAHint) {
    // A camera that never enumerates: the bus holds no camera.
    const std::string env = CameraWith("\"startMode\": \"application\"",
                                       "\"startMode\": \"application\", \"vendorId\": \"0x1234\"");
    const CliRun run = RunCli({"--report", "--json"}, m_dir, {env});
    EXPECT_EQ(run.ExitCode, 2);
    const auto j = nlohmann::json::parse(run.Out);
    EXPECT_EQ(j["result"], "0x80002001");
    EXPECT_TRUE(j["camera"].is_null());
    EXPECT_NE(run.Err.find("Camera report failed. 0x80002001 - no single camera found"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("udev rule"), std::string::npos);
    EXPECT_NE(run.Err.find("QIR_CAMERA_VID (0x2C9A)"), std::string::npos);
}

TEST_F(CliRunTest, VerifyComparesWithoutProgramming) {
    BuildSamplePacket(m_dir);
    // The simulated camera starts with erased memories: both devices differ from the packet.
    const CliRun run = RunCli({"--verify", "-F", "camera.ppg", "--json"}, m_dir);
    EXPECT_EQ(run.ExitCode, 7) << run.Err;
    const auto j = nlohmann::json::parse(run.Out);
    EXPECT_EQ(j["command"], "verify");
    EXPECT_EQ(j["result"], "0xa0114010");
    EXPECT_EQ(j["loaded"], true);
    EXPECT_EQ(j["differing"], 2);
    ASSERT_EQ(j["devices"].size(), 2u);
    EXPECT_EQ(j["devices"][0]["name"], "FPGA");
    EXPECT_EQ(j["devices"][0]["upToDate"], false);
    // Nothing was erased or programmed.
    EXPECT_EQ(run.Err.find(" erase"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find(" download"), std::string::npos);
    EXPECT_NE(run.Err.find("   Firmware update of 2 devices is necessary\n"
                           "Verify failed: 2 device(s) differ from the packet. 0xa0114010\n"
                           "result 0xa0114010\n"),
              std::string::npos)
        << run.Err;

    const CliRun missing = RunCli({"--verify", "-F", "none.ppg"}, m_dir);
    EXPECT_EQ(missing.ExitCode, 4);
    EXPECT_NE(missing.Out.find("\nLoading firmware packet failed.  Error File read/write  "
                               "(0xa0114018)\nresult 0xa0114018\n"),
              std::string::npos)
        << missing.Out;
}

TEST_F(CliRunTest, ControlCharactersFromCameraAndPacketNeverReachTerminalOrLog) {
    // A camera name with a terminal title sequence, a device with a clear-screen sequence.
    const std::string env = CameraWith("\"QIR SimCam 3\"", "\"Cam\\u001b]0;owned\\u0007\\r3\"");
    std::string camera = ReadWholeFile(m_dir / "camera.json");
    camera.replace(camera.find("\"name\": \"FPGA\""), 14, "\"name\": \"FP\\u001b[2JGA\"");
    WriteWholeFile(m_dir / "camera.json", camera);

    const CliRun run = RunCli({"--report"}, m_dir, {env});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    for (const std::string* text : {&run.Out, &run.Err}) {
        for (const char c : *text)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    }
    // The status line shows a carriage return as a blank, as it shows a line feed.
    EXPECT_NE(run.Out.find("Camera Cam?]0;owned? 3 SNr.:"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("FP?[2JGA"), std::string::npos) << run.Out;
    const CliRun json = RunCli({"--report", "--json"}, m_dir, {env});
    EXPECT_EQ(json.Out.find('\x1b'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(json.Out)["camera"]["devices"][1]["name"], "FP?[2JGA");

    const std::string log = LogText();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_NE(log.find("Camera Cam?]0;owned??3 SNr.:"), std::string::npos);
}

// -- Signals -------------------------------------------------------------------------------

// Ten times real time: the sample camera's 3 s FPGA erase lasts 300 ms, long enough for a
// signal sent when it starts to arrive during it, and its deadline (2 s of camera time later)
// stays well clear of thread start-up under the sanitizers.
class CliSignalTest : public CliRunTest {
protected:
    std::vector<std::string> EraseEnv() { return {"QIR_SIM_SPEEDUP=10"}; }
};

TEST_F(CliSignalTest, SignalDuringTheEraseIsHeldAndTheRunCompletes) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        BuildSamplePacket(m_dir);
        std::filesystem::remove(m_dir / "qir.programmer.log");
        CliProcess cli({"-F", "camera.ppg", "-P", "-V"}, m_dir, EraseEnv());
        ASSERT_TRUE(cli.WaitForOutput("   Device FPGA  erase\n"));
        cli.Signal(signo);
        cli.Signal(signo); // pressed twice
        const CliRun run = cli.Wait();

        EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        EXPECT_NE(run.Err.find(": Application cannot be closed while firmware update active\n"),
                  std::string::npos)
            << run.Err;
        // The erase, the programming and the verify after it all ran to their end.
        EXPECT_NE(run.Out.find("   Device FPGA  erase done in "), std::string::npos);
        EXPECT_NE(run.Out.find("   Firmware of device FPGA is up-to-date\n"), std::string::npos);
        EXPECT_NE(run.Out.find("   Firmware of device EEPROM is up-to-date\n"), std::string::npos);
        EXPECT_EQ(run.LastLine(), "result 0x00000000");
        const std::string log = LogText();
        EXPECT_NE(log.find("held, camera is being changed"), std::string::npos);
        EXPECT_NE(log.find("\r\nLogging ended "), std::string::npos);
        EXPECT_FALSE(PrivateDirectoryLeft());
    }
}

TEST_F(CliSignalTest, SignalDuringLoadingEndsTheRunCleanly) {
    const struct {
        int signo;
        int exitCode;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildSamplePacket(m_dir);
        std::filesystem::remove(m_dir / "qir.programmer.log");
        // Real time and the fixed waits: the camera check pauses half a second while the
        // private directory holds the split packets.
        CliProcess cli({"-F", "camera.ppg", "-P"}, m_dir,
                       {"QIR_SIM_SPEEDUP=1", "QIR_FIXED_WAITS=1"});
        ASSERT_TRUE(cli.WaitForOutput("   Devices in Camera:\n"));
        ASSERT_TRUE(PrivateDirectoryLeft());
        cli.Signal(c.signo);
        const CliRun run = cli.Wait();

        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Out << run.Err;
        EXPECT_EQ(run.Out.find("Start Update Process"), std::string::npos);
        EXPECT_EQ(run.LastLine(), std::string("Interrupted by ") + c.name +
                                      ": the run ended before the camera was changed");
        EXPECT_FALSE(PrivateDirectoryLeft());
        const std::string log = LogText();
        EXPECT_NE(log.find(std::string("ERROR SignalWatch: ") + c.name + " received"),
                  std::string::npos)
            << log;
        const std::size_t trailer = log.find("\r\nLogging ended ");
        ASSERT_NE(trailer, std::string::npos);
        EXPECT_EQ(log.find("Logging ended", trailer + 3), std::string::npos);
        EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n"); // nothing after the trailer
    }
}

TEST_F(CliSignalTest, ClosedPipeDropsTheOutputButNotTheRun) {
    BuildSamplePacket(m_dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // the reader is gone, as after "| head" has ended
    CliProcess cli({"-F", "camera.ppg", "-P", "-V"}, m_dir, {}, fds[1]);
    ::close(fds[1]);
    const CliRun run = cli.Wait();
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string log = LogText();
    EXPECT_NE(log.find("Firmware of device EEPROM is up-to-date"), std::string::npos);
    EXPECT_NE(log.find("main: result 0x00000000 exit code 0"), std::string::npos);
    EXPECT_NE(log.find("\r\nLogging ended "), std::string::npos);
}

TEST_F(CliSignalTest, DirectoryOfAKilledRunIsRemovedByTheNextRun) {
    BuildSamplePacket(m_dir);
    {
        CliProcess cli({"-F", "camera.ppg", "-P"}, m_dir, {"QIR_SIM_SPEEDUP=1"});
        ASSERT_TRUE(cli.WaitForOutput("   Devices in Camera:\n"));
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.Wait().ExitCode, 128 + SIGKILL);
    }
    ASSERT_TRUE(PrivateDirectoryLeft());
    const CliRun next = RunCli({"--report"}, m_dir);
    EXPECT_EQ(next.ExitCode, 0);
    EXPECT_FALSE(PrivateDirectoryLeft());
}

} // namespace
} // namespace qir::test
