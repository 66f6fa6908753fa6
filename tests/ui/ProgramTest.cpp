// The built qir-programmer as a separate process on the offscreen platform: Qt's own options
// are not ours, and the unattended run ends with its result as the exit code.

#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace qir::test {
namespace {

struct DialogRun {
    int exitCode = -1;
    std::string err;
};

// Runs qir-programmer in dir with its settings, runtime folder and log there and the simulated
// camera. Without QT_QPA_PLATFORM in the environment: the tests pass the platform as Qt's own
// option.
DialogRun RunDialog(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = "cd " + Quote(dir.Path().string()) + " && mkdir -p -m 700 run && env" +
                          " -u QT_QPA_PLATFORM" + " " + Quote("TMPDIR=" + dir.Path().string()) +
                          " " + Quote("XDG_CONFIG_HOME=" + (dir / "config").string()) + " " +
                          Quote("XDG_RUNTIME_DIR=" + (dir / "run").string()) + " " +
                          Quote(std::string("QIR_SIM_CAMERA=") + QIR_SAMPLES_DIR + "/camera.json") +
                          " QIR_SIM_SPEEDUP=50 " + Quote(QIR_DIALOG_PATH);
    for (const std::string& a : args)
        command += " " + Quote(a);
    command += " >/dev/null 2>" + Quote((dir / "err").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    DialogRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadWholeFile(dir / "err");
    return run;
}

TEST(QirProgrammer, QtOptionsAreNotTakenAsOurs) {
    TempDir dir;
    const std::string packet = BuildSamplePacket(dir);
    // "-platform" begins with -p: were it scanned as ours, the camera would be programmed.
    const DialogRun run = RunDialog({"-platform", "offscreen", "-F", packet}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string log = ReadWholeFile(dir / "qir.programmer.log");
    EXPECT_NE(log.find("Load new programmer packet"), std::string::npos) << log;
    EXPECT_EQ(log.find("Start Preprogramming Process"), std::string::npos) << log;
    EXPECT_EQ(log.find("Start Erasing"), std::string::npos) << log;
}

TEST(QirProgrammer, UnattendedRunEndsWithItsResult) {
    TempDir dir;
    const std::string packet = BuildSamplePacket(dir);
    const DialogRun ok =
        RunDialog({"-platform", "offscreen", "-F", packet, "-P", "-V", "-L0x80003"}, dir);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    const std::string log = ReadWholeFile(dir / "qir.programmer.log");
    EXPECT_NE(log.find("Verify device 0 'FPGA' done in "), std::string::npos) << log;
    // -L with the pump bit: every pass of the message processing is in the log.
    EXPECT_NE(log.find("Progmessage call do_messages"), std::string::npos);
    EXPECT_NE(log.find("do_messages loops 0"), std::string::npos);
    // The position is written at the end of every run.
    EXPECT_NE(
        ReadWholeFile(dir / "config" / "QIR AG" / "Public Prog-Utility.conf").find("WinLeft=100"),
        std::string::npos);

    const DialogRun missing = RunDialog({"-platform", "offscreen", "-Fmissing.ppg", "-P"}, dir);
    EXPECT_EQ(missing.exitCode, 4) << missing.err;
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// --help and --version are answered on standard output, without a display and without a
// window (the desktop and scripts ask them too); neither is read as -V.
TEST(QirProgrammer, HelpAndVersionNeedNoDisplay) {
    TempDir dir;
    for (const char* option : {"--version", "--help"}) {
        const std::string out = (dir / "out").string();
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    Quote(QIR_DIALOG_PATH) + " " + option + " >" + Quote(out) +
                                    " 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option << ReadWholeFile(out);
        const std::string text = ReadWholeFile(out);
        EXPECT_EQ(text.rfind(std::string(option) == "--version" ? "qir-programmer (" : "Usage: ",
                             0),
                  0u)
            << text;
    }
}

} // namespace
} // namespace qir::test
