// Replay of a USB capture (QIR_SIM_REPLAY): the console run against the camera a capture
// recorded. A capture of a run replays to the same result and the same log, less the lines the
// clock drives; the first place where the run does something else ends it, naming the transfer.
#include "sim/UsbCaptureReader.h"
#include "tests/cli/CameraStateFiles.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qir::test {
namespace {

const std::string SPEEDUP = "QIR_SIM_SPEEDUP=100";
constexpr int EXIT_REPLAY_DIFFERS = 65;

// The run's log without what the clock decides: timestamps, progress steps and durations (a
// reboot wait's steps and the seconds of the wait for the FX3's enumeration among them), the
// per-run folder and object addresses, the capture's packet numbers (only the capturing run has
// them) and the worker threads' start lines, which race the lines of the thread that started
// them. The log is taken away, so that the next run starts a new one.
std::string LogLessTimes(const TempDir& dir) {
    static const std::regex clockDriven(
        "progstate|before step|after step|% done|download_time|prewait after|FX3 enumeration|"
        "Logging ended|logfile started|^capture packets|ThreadFunc\\w+ started");
    std::ifstream log(dir / "qir.programmer.log");
    std::string kept;
    for (std::string line; std::getline(log, line);) {
        if (std::regex_search(line, clockDriven))
            continue;
        line = std::regex_replace(line, std::regex("qir-programmer-[0-9]+-[A-Za-z0-9]+"), "TMP");
        line = std::regex_replace(line, std::regex("m_pCam 0x[0-9a-f]+"), "m_pCam P");
        line = std::regex_replace(line, std::regex("[0-9]+ ?ms"), "N ms");
        kept += line + '\n';
    }
    log.close();
    std::filesystem::remove(dir / "qir.programmer.log");
    return kept;
}

CliRun Replay(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& capture) {
    return RunCli(args, dir, {"QIR_SIM_CAMERA=", SPEEDUP, "QIR_SIM_REPLAY=" + capture});
}

struct Recorded {
    const char* name;
    const char* faults; // of the camera that was captured
    std::vector<std::string> args;
};

class ReplayOfARun : public ::testing::TestWithParam<Recorded> {};

// The capture of a run replays to its result and its log; rewritten by tshark, as a capture from
// a host comes, it replays alike.
TEST_P(ReplayOfARun, EndsWithTheSameResultAndLog) {
    const Recorded& r = GetParam();
    TempDir dir;
    BuildSamplePacket(dir);
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"-L", "0x10003"});
    std::vector<std::string> captured = args;
    captured.insert(captured.end(), {"--capture", "capture.pcapng"});
    const CliRun original = RunCli(captured, dir, {Description(dir, r.faults), SPEEDUP});
    const std::string originalLog = LogLessTimes(dir);

    const CliRun replay = Replay(dir, args, "capture.pcapng");
    EXPECT_EQ(replay.ExitCode, original.ExitCode) << replay.Err;
    EXPECT_EQ(replay.LastLine(), original.LastLine());
    EXPECT_EQ(replay.Err.find("QIR_SIM_REPLAY"), std::string::npos) << replay.Err;
    EXPECT_EQ(LogLessTimes(dir), originalLog);

    ASSERT_EQ(RunShell(dir, "tshark -r capture.pcapng -w tshark.pcapng").exitCode, 0);
    const CliRun rewritten = Replay(dir, args, "tshark.pcapng");
    EXPECT_EQ(rewritten.ExitCode, original.ExitCode) << rewritten.Err;
    EXPECT_EQ(LogLessTimes(dir), originalLog);
}

INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayOfARun,
    ::testing::Values(Recorded{"Update", "", {"-F", "camera.ppg", "-P", "-V"}},
                      // An answer that comes too late: the host's transfer times out as it did.
                      Recorded{"LateAnswer",
                               R"({"kind": "LateResponse", "code": "0x1403", "delayMs": 2500})",
                               {"-F", "camera.ppg", "-P"}},
                      // The camera loses power halfway: the capture ends with the device gone.
                      Recorded{"PowerCut",
                               R"({"kind": "PowerCut", "atTelegram": 60})",
                               {"-F", "camera.ppg", "-P"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Byte `at` of transfer `number`'s data in the capture file changed: the capture as a camera
// whose recording differs from the run in that one byte.
void ChangeCapturedByte(const TempDir& dir, std::uint32_t number, std::size_t at) {
    sim::UsbCaptureContents capture;
    std::string error;
    ASSERT_TRUE(sim::ReadUsbCapture(dir / "capture.pcapng", capture, error)) << error;
    ASSERT_GE(capture.transfers.size(), number);
    const sim::CapturedTransfer& t = capture.transfers[number - 1];
    ASSERT_GT(t.out.size(), at);
    std::string bytes = ReadWholeFile(dir / "capture.pcapng");
    // The submission's block: the Nth enhanced packet block; its data follows the block's
    // 28 bytes of fields and the 64-byte usbmon header.
    std::size_t offset = 0;
    for (std::uint32_t packet = 0;;) {
        std::uint32_t type = 0, length = 0;
        std::memcpy(&type, &bytes[offset], 4);
        std::memcpy(&length, &bytes[offset + 4], 4);
        if (type == 6 && ++packet == t.packet)
            break;
        offset += length;
    }
    const std::size_t data = offset + 28 + 64;
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[data + at]), t.out[at]);
    bytes[data + at] = static_cast<char>(bytes[data + at] ^ 0x5A);
    std::ofstream(dir / "capture.pcapng", std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Replay, OneChangedByteEndsTheRunNamingTheTransfer) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun original = RunCli({"-F", "camera.ppg", "-P", "--capture", "capture.pcapng"}, dir,
                                   {Description(dir, ""), SPEEDUP});
    ASSERT_EQ(original.ExitCode, 0) << original.Out;
    ChangeCapturedByte(dir, 9, 4);

    const CliRun replay = Replay(dir, {"-F", "camera.ppg", "-P"}, "capture.pcapng");
    EXPECT_EQ(replay.ExitCode, EXIT_REPLAY_DIFFERS);
    EXPECT_NE(replay.Err.find("QIR_SIM_REPLAY: transfer 9 (capture packet 17): the host made a "
                              "bulk OUT on 0x01"),
              std::string::npos)
        << replay.Err;
    EXPECT_NE(replay.Err.find("byte 4 is"), std::string::npos) << replay.Err;
    const std::string log = ReadWholeFile(dir / "qir.programmer.log");
    EXPECT_NE(log.find("replay: transfer 9 (capture packet 17)"), std::string::npos);
    // Nothing after it was played: the run failed as a camera that left.
    EXPECT_EQ(replay.LastLine().substr(0, 9), "result 0x");
    EXPECT_NE(replay.LastLine(), "result 0x00000000");
}

// A run that stops short of the capture, and one that goes on past it, are told apart from a
// replay that matched.
TEST(Replay, ARunShorterOrLongerThanTheCaptureIsNamed) {
    TempDir dir;
    BuildSamplePacket(dir);
    ASSERT_EQ(RunCli({"-F", "camera.ppg", "-P", "-V", "--capture", "full.pcapng"}, dir,
                     {Description(dir, ""), SPEEDUP})
                  .ExitCode,
              0);
    std::filesystem::remove(dir / "camera.state");
    ASSERT_EQ(RunCli({"-F", "camera.ppg", "-P", "--capture", "short.pcapng"}, dir,
                     {Description(dir, ""), SPEEDUP})
                  .ExitCode,
              0);

    const CliRun shorter = Replay(dir, {"-F", "camera.ppg", "-P"}, "full.pcapng");
    EXPECT_EQ(shorter.ExitCode, EXIT_REPLAY_DIFFERS);
    EXPECT_NE(shorter.Err.find("the run ended without it"), std::string::npos) << shorter.Err;

    const CliRun longer = Replay(dir, {"-F", "camera.ppg", "-P", "-V"}, "short.pcapng");
    EXPECT_EQ(longer.ExitCode, EXIT_REPLAY_DIFFERS);
    EXPECT_NE(longer.Err.find("the capture ends before it"), std::string::npos) << longer.Err;
}

// The captures kept under tests/captures, each in a folder of its own with its command line
// (`command`, one argument per line, files named relative to the folder) and the exit code the
// run had (`exit-code`), replay to that exit code without leaving the capture: a change of the
// tool that changes what it does on the wire shows here.
TEST(Replay, EveryKeptCaptureReplaysToItsResult) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QIR_CAPTURES_DIR)) {
        if (!entry.is_directory())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        TempDir dir;
        std::filesystem::copy(entry.path(), dir.Path(), std::filesystem::copy_options::recursive);
        std::vector<std::string> args;
        std::istringstream command(ReadWholeFile(dir / "command"));
        for (std::string line; std::getline(command, line);)
            if (!line.empty())
                args.push_back(line);
        const int expected = std::stoi(ReadWholeFile(dir / "exit-code"));
        const CliRun run = Replay(dir, args, "capture.pcapng");
        EXPECT_EQ(run.ExitCode, expected) << run.Err;
        EXPECT_EQ(run.Err.find("QIR_SIM_REPLAY"), std::string::npos) << run.Err;
        ++replayed;
    }
    EXPECT_GE(replayed, 1);
}

TEST(Replay, WhatIsNoCaptureIsRefusedBeforeTheRun) {
    TempDir dir;
    WriteWholeFile(dir / "capture.pcapng", "no capture");
    const CliRun run = Replay(dir, {"--report"}, "capture.pcapng");
    EXPECT_EQ(run.ExitCode, 78);
    EXPECT_NE(run.Err.find("QIR_SIM_REPLAY: "), std::string::npos) << run.Err;
}

} // namespace
} // namespace qir::test
