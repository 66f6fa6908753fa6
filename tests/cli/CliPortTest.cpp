// Several cameras on one station, each on its own USB port: the console lists them, refuses
// to guess which one to update, and with --port works on that camera alone, also when several
// runs go on at once.

#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

namespace qir::test {
namespace {

constexpr std::uint16_t FPGA = 0x8203;

class CliPortTest : public testing::Test {
protected:
    // The sample camera on `port`, keeping its state in <name>.state, with `faults` (a JSON
    // array) installed.
    std::string Camera(const std::string& name, const std::string& port,
                       const std::string& faults = "[]") {
        std::string text = ReadWholeFile(std::string(QIR_SAMPLES_DIR) + "/camera.json");
        text.insert(text.find('{') + 1, "\n  \"port\": \"" + port + "\", \"stateFile\": \"" +
                                            name + ".state\", \"faults\": " + faults + ",");
        WriteWholeFile(m_dir / (name + ".json"), text);
        return (m_dir / (name + ".json")).string();
    }
    // Whether the camera described in <name>.json holds the sample's FPGA image (it starts
    // erased; the sample image is not all 0xFF).
    bool Programmed(const std::string& name) const {
        sim::SimCameraDescription d;
        std::string error;
        EXPECT_TRUE(sim::LoadSimCameraDescription(m_dir / (name + ".json"), d, error)) << error;
        if (!std::filesystem::exists(d.stateFile))
            return false;
        auto camera = std::make_unique<sim::SimCamera>(d.config);
        EXPECT_TRUE(camera->LoadState(d.stateFile, error)) << error;
        const auto memory = camera->Memory(FPGA);
        return std::any_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b != 0xFF; });
    }
    bool PrivateDirectoryLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            if (e.is_directory() && e.path().filename().string().rfind("qir-programmer-", 0) == 0)
                return true;
        return false;
    }
    TempDir m_dir;
};

TEST_F(CliPortTest, ListsTheCamerasRefusesToGuessAndProgramsOnlyTheChosenOne) {
    BuildSamplePacket(m_dir);
    const std::string both =
        "QIR_SIM_CAMERA=" + Camera("left", "1-1") + ":" + Camera("right", "2-1.4");

    const CliRun list = RunCli({"--list"}, m_dir, {both});
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    // Each camera with its serial number, asked of it on its port.
    EXPECT_EQ(list.Out, "1-1          2c9a:0006  application      21040017\n"
                        "2-1.4        2c9a:0006  application      21040017\n");
    const CliRun json = RunCli({"--list", "--json"}, m_dir, {both});
    EXPECT_EQ(json.Out, R"([{"kind":"application","opened":true,"port":"1-1","productId":)"
                        R"("0x0006","serialNumber":21040017,"vendorId":"0x2c9a"},)"
                        R"({"kind":"application","opened":true,"port":"2-1.4","productId":)"
                        R"("0x0006","serialNumber":21040017,"vendorId":"0x2c9a"}])"
                        "\n");

    const CliRun guess = RunCli({"-F", "camera.ppg", "-P"}, m_dir, {both});
    EXPECT_EQ(guess.ExitCode, 2);
    EXPECT_EQ(guess.LastLine(), "result 0x80002001");
    EXPECT_NE(guess.Out.find("2 cameras are connected; choose one with --port: 1-1 (2c9a:0006 "
                             "application), 2-1.4 (2c9a:0006 application)"),
              std::string::npos)
        << guess.Out;
    EXPECT_FALSE(Programmed("left"));
    EXPECT_FALSE(Programmed("right"));

    const CliRun run = RunCli({"--port", "2-1.4", "-F", "camera.ppg", "-P"}, m_dir, {both});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_TRUE(Programmed("right"));

    EXPECT_FALSE(Programmed("left"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "qir.programmer-2-1_4.log"));

    const CliRun nowhere = RunCli({"--port", "3-1", "-F", "camera.ppg", "-P"}, m_dir, {both});
    EXPECT_EQ(nowhere.ExitCode, 2);
    EXPECT_EQ(nowhere.Out.find("choose one with --port"), std::string::npos) << nowhere.Out;
    EXPECT_NE(nowhere.Out.find(" - no camera on port 3-1: is exactly one camera connected"),
              std::string::npos)
        << nowhere.Out;

    EXPECT_EQ(RunCli({"--port", "2-1.", "--list"}, m_dir, {both}).ExitCode, 64);
    EXPECT_EQ(RunCli({"--port"}, m_dir, {both}).ExitCode, 64);
    EXPECT_EQ(RunCli({"--list"}, m_dir, {both, "QIR_CAMERA_PORT=x"}).ExitCode, 78);
}

TEST_F(CliPortTest, TwoRunsAtOnceEachOnItsOwnPort) {
    BuildSamplePacket(m_dir);
    const std::string left = Camera("left", "1-1");
    const std::string right = Camera("right", "1-2");
    const int leftOut = ::open((m_dir / "left.stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    const int rightOut = ::open((m_dir / "right.stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    CliProcess a({"--port", "1-1", "-F", "camera.ppg", "-P", "-V"}, m_dir,
                 {"QIR_SIM_CAMERA=" + left}, leftOut);
    CliProcess b({"--port", "1-2", "-F", "camera.ppg", "-P", "-V"}, m_dir,
                 {"QIR_SIM_CAMERA=" + right}, rightOut);
    ::close(leftOut);
    ::close(rightOut);
    EXPECT_EQ(a.Wait().ExitCode, 0) << ReadWholeFile(m_dir / "left.stdout");
    EXPECT_EQ(b.Wait().ExitCode, 0) << ReadWholeFile(m_dir / "right.stdout");
    EXPECT_TRUE(Programmed("left"));
    EXPECT_TRUE(Programmed("right"));
    // Each run kept its own log, and no private directory is left behind.
    for (const char* log : {"qir.programmer-1-1.log", "qir.programmer-1-2.log"}) {
        const std::string text = ReadWholeFile(m_dir / log);
        EXPECT_NE(text.find("main: result 0x00000000 exit code 0"), std::string::npos) << log;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "qir.programmer.log"));
    EXPECT_FALSE(PrivateDirectoryLeft());
}

// --all: every camera at once, one worker each on its own port; every line names its camera, a
// table ends the run, and the exit code is the worst camera's (here the one that lost power).
TEST_F(CliPortTest, AllCamerasInOneCommandEachOnItsPort) {
    BuildSamplePacket(m_dir);
    const std::string cameras =
        "QIR_SIM_CAMERA=" + Camera("a", "1-1") + ":" +
        Camera("b", "1-2", R"([{"kind": "PowerCut", "atTelegram": 60}])") + ":" +
        Camera("c", "1-3");
    const CliRun run = RunCli({"--all", "-F", "camera.ppg", "-P", "--record", "records.jsonl"},
                              m_dir, {cameras, "QIR_SIM_SPEEDUP=100"});
    EXPECT_EQ(run.ExitCode, 5) << run.Out;
    for (const char* port : {"1-1", "1-2", "1-3"})
        EXPECT_NE(run.Out.find(std::string("[") + port + " 21040017] result 0x"),
                  std::string::npos)
            << port;
    // Every line carries its camera.
    std::istringstream lines(run.Out.substr(0, run.Out.find("\nPort ")));
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("[1-", 0), 0u) << line;
    EXPECT_NE(run.Out.find("1-1            21040017     0x00000000   0"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("1-2            21040017     0xa0342005   5"), std::string::npos);
    EXPECT_NE(run.Out.find("1-3            21040017     0x00000000   0"), std::string::npos);
    EXPECT_NE(run.Out.find("3 camera(s); exit code 5"), std::string::npos);
    EXPECT_TRUE(Programmed("a"));
    EXPECT_TRUE(Programmed("c"));
    // Each camera kept its own log and wrote its own record.
    for (const char* log : {"qir.programmer-1-1.log", "qir.programmer-1-2.log",
                            "qir.programmer-1-3.log"})
        EXPECT_TRUE(std::filesystem::exists(m_dir / log)) << log;
    const std::string records = ReadWholeFile(m_dir / "records.jsonl");
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 3);
    EXPECT_FALSE(PrivateDirectoryLeft());
}

} // namespace
} // namespace qir::test
