// The console's record of each camera's run (--record FILE, JSON Lines) and the same object on
// standard output with --json.
#include "core/Sha256.h"
#include "tests/cli/CameraStateFiles.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qir::test {
namespace {

const std::string SPEEDUP = "QIR_SIM_SPEEDUP=100";

std::vector<nlohmann::json> Records(const std::filesystem::path& path) {
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

TEST(CliRecord, EveryRunAppendsWhatCameraAndPacketItHad) {
    TempDir dir;
    BuildSamplePacket(dir);
    const std::string camera = Description(dir, "");
    const CliRun update = RunCli({"-F", "camera.ppg", "-P", "-V", "--record", "records.jsonl"}, dir,
                                 {camera, SPEEDUP});
    ASSERT_EQ(update.ExitCode, 0) << update.Err;
    const CliRun missing =
        RunCli({"-F", "missing.ppg", "-P", "--record", "records.jsonl"}, dir, {camera, SPEEDUP});
    EXPECT_EQ(missing.ExitCode, 4);

    const auto records = Records(dir / "records.jsonl");
    ASSERT_EQ(records.size(), 2u);
    const auto& done = records[0];
    EXPECT_EQ(done["command"], "update");
    EXPECT_EQ(done["toolVersion"], "1.0.0");
    EXPECT_FALSE(done["host"].get<std::string>().empty());
    EXPECT_FALSE(done["port"].is_null());
    EXPECT_EQ(done["serialNumber"], 21040017);
    EXPECT_EQ(done["cameraName"], "QIR SimCam 3");
    EXPECT_EQ(done["stateFound"], "application");
    EXPECT_EQ(done["devicesBefore"][1]["name"], "FPGA");
    EXPECT_EQ(done["devicesBefore"][1]["version"], "2.12");
    EXPECT_EQ(done["devicesAfter"][1]["version"], "2.13");
    EXPECT_EQ(done["devicesAfter"][2]["version"], "1.02");
    std::string sha, error;
    ASSERT_TRUE(Sha256OfFile(dir / "camera.ppg", sha, error)) << error;
    EXPECT_EQ(done["packet"]["sha256"], sha);
    EXPECT_EQ(done["packet"]["file"], "camera.ppg");
    EXPECT_EQ(done["packet"]["size"], std::filesystem::file_size(dir / "camera.ppg"));
    EXPECT_EQ(done["result"], "0x00000000");
    EXPECT_EQ(done["resultText"], "QIR Camera Firmware Update succeeded");
    EXPECT_LE(done["start"].get<std::string>(), done["end"].get<std::string>());
    EXPECT_EQ(done["start"].get<std::string>().back(), 'Z');
    EXPECT_GE(done["durationSeconds"].get<double>(), 0.0);
    EXPECT_EQ(done["log"], (dir / "qir.programmer.log").string());

    const auto& failed = records[1];
    EXPECT_EQ(failed["result"], "0xa0114018");
    EXPECT_EQ(failed["resultCode"], 0xa0114018u);
    EXPECT_TRUE(failed["packet"]["sha256"].is_null());
    EXPECT_TRUE(failed["devicesBefore"].is_null());
}

// --json with -P: the record alone on standard output; texts and the result line on stderr.
TEST(CliRecord, JsonOfAnUpdateIsItsRecord) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun run =
        RunCli({"-F", "camera.ppg", "-P", "--json"}, dir, {Description(dir, ""), SPEEDUP});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto j = nlohmann::json::parse(run.Out);
    EXPECT_EQ(j["command"], "update");
    EXPECT_EQ(j["devicesAfter"][1]["version"], "2.13");
    EXPECT_NE(run.Err.find("result 0x00000000\n"), std::string::npos);
}

// A record that cannot be written is said on stderr and in the verdict; the run's result stands.
TEST(CliRecord, ARecordThatCannotBeWrittenIsSaidAndTheResultStands) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "--record", "no/such/dir/records.jsonl"}, dir,
                              {Description(dir, ""), SPEEDUP});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Err.find("--record: cannot open"), std::string::npos) << run.Err;
    EXPECT_NE(run.Out.find("The record could not be written"), std::string::npos) << run.Out;
}

// A file-size limit cuts the log (here 24 KiB: room for the packet's temporary files, far less
// than the 40 KiB trace of an update and its verify): the run
// goes on to its end instead of being killed by SIGXFSZ, says so, and its result stands.
TEST(CliRecord, ALogCutByAFileSizeLimitIsSaidAndTheResultStands) {
    TempDir dir;
    BuildSamplePacket(dir);
    const std::string command = "cd " + Quote(dir.Path().string()) +
                                " && ulimit -f 24 && env TMPDIR=" + Quote(dir.Path().string()) +
                                " LC_ALL=C " + Quote(SPEEDUP) + " " + Quote(Description(dir, "")) +
                                " " + Quote(QIR_CLI_PATH) +
                                " -F camera.ppg -P -V -L 0x10003 >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(dir / "out.txt");
    const std::string out = ReadWholeFile(dir / "out.txt");
    EXPECT_NE(out.find("QIR Camera Firmware Update succeeded The log is incomplete: "),
              std::string::npos)
        << out;
    EXPECT_NE(ReadWholeFile(dir / "err.txt").find("the log is incomplete: "), std::string::npos);
    EXPECT_LE(std::filesystem::file_size(dir / "qir.programmer.log"), 24u * 1024);
}

} // namespace
} // namespace qir::test
