// qir-programmer-cli end to end on the simulated camera: exit codes, the last line, the texts
// printed and the log file in TMPDIR.

#include "tests/cli/CliRunner.h"

#include "core/ProductVersion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace qir::test {
namespace {

class CliTest : public testing::Test {
protected:
    std::string LogText() const { return ReadWholeFile(m_dir / "qir.programmer.log"); }
    TempDir m_dir;
};

TEST_F(CliTest, LoadsProgramsAndVerifiesTheSamplePacket) {
    BuildSamplePacket(m_dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "-V", "-M"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.LastLine(), "result 0x00000000");
    for (const char* text : {
             "   Start loading firmware packet file: camera.ppg\n",
             "   Firmware packet file loaded successfully.\n",
             "   Preprogram Process done\n",
             "   Device FPGA  erase done in ",
             "   Update Process done\n",
             "   Firmware of device FPGA is up-to-date\n",
             "   Firmware update of 0 devices is necessary\n",
             // The verdict line, without the message box's question, just before the result.
             "\nQIR Camera Firmware Update succeeded\nresult 0x00000000\n",
         }) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text << "\n---\n" << run.Out;
    }
    // Plain lines only when the output is no terminal.
    EXPECT_EQ(run.Out.find('\r'), std::string::npos);
    EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);

    const std::string log = LogText();
    EXPECT_NE(log.find("OnInitDialog: PostMessage Load PacketFile camera.ppg"), std::string::npos);
    EXPECT_NE(log.find("Load new programmer packet"), std::string::npos);
    EXPECT_NE(log.find("Programming device 0 'FPGA' done in "), std::string::npos);
}

TEST_F(CliTest, MissingFileExitsWithThePacketFilesClass) {
    const CliRun run = RunCli({"-Fnothere.ppg", "-P"}, m_dir);
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_EQ(run.LastLine(), "result 0xa0114018");
    EXPECT_NE(run.Out.find("   Loading firmware packet failed.  Error File read/write  "
                           "(0xa0114018)\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("Start Update Process"), std::string::npos);
}

TEST_F(CliTest, PacketForAnotherCameraFailsTheLoad) {
    BuildSamplePacket(m_dir);
    // The same camera with another camera type: the packet's constraint refuses it.
    std::string camera = ReadWholeFile(std::string(QIR_SAMPLES_DIR) + "/camera.json");
    const std::string type = "\"cameraType\": \"0x0120\"";
    ASSERT_NE(camera.find(type), std::string::npos);
    camera.replace(camera.find(type), type.size(), "\"cameraType\": \"0x0999\"");
    WriteWholeFile(m_dir / "other.json", camera);

    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "-M"}, m_dir,
                              {"QIR_SIM_CAMERA=" + (m_dir / "other.json").string()});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.LastLine(), "result 0x80114010");
    EXPECT_NE(run.Out.find("   Validate camera type and revisions ... failed\n"
                           "   Loading firmware packet failed.  Wrong camera connected "
                           "(0x80114010)\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\nLoading firmware packet failed.  Wrong camera connected "
                           "(0x80114010)\nresult 0x80114010\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("Start Update Process"), std::string::npos);
}

TEST_F(CliTest, DashesInThePathAreNoOptions) {
    // A directory name with " -p" and "-v" in it: the file is loaded, nothing is programmed.
    const std::filesystem::path sub = m_dir.Path() / "fw -p-v";
    std::filesystem::create_directory(sub);
    BuildSamplePacket(m_dir);
    std::filesystem::rename(m_dir / "camera.ppg", sub / "camera.ppg");
    const CliRun run = RunCli({"-F", (sub / "camera.ppg").string()}, m_dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("Firmware packet file loaded successfully."), std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("Start Update Process"), std::string::npos);
}

// A bare call prints the usage; options without a packet file show the prompt.
TEST_F(CliTest, WithoutFileShowsThePromptAndWithoutArgumentsTheUsage) {
    const CliRun bare = RunCli({}, m_dir);
    EXPECT_EQ(bare.ExitCode, 64);
    EXPECT_EQ(bare.Out, "");
    EXPECT_NE(bare.Err.find("Usage: qir-programmer-cli"), std::string::npos) << bare.Err;
    const CliRun run = RunCli({"-L0x3"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "   < Select firmware packet file with  \"Load Firmware\"  Button >\n"
                       "result 0x00000000\n");
    EXPECT_NE(LogText().find("OnInitDialog: Dialog initialised"), std::string::npos);
}

TEST_F(CliTest, LogMaskFromTheCommandLine) {
    const CliRun run = RunCli({"-L0x3003"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0);
    const std::string log = LogText();
    // The log's own mask entry shows the default; later entries carry the time prefixes.
    EXPECT_NE(log.find("log_bits 0x3\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d +\d+\.\d{3}ms OnInitDialog: Dialog initialised)")))
        << log;
}

TEST_F(CliTest, Help) {
    const CliRun run = RunCli({"--help"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* text : {"-F",
                             "-P",
                             "-V",
                             "-M",
                             "-L",
                             "-T",
                             "--report",
                             "--verify",
                             "--json",
                             "--version",
                             "QIR_SIM_CAMERA",
                             "QIR_SIM_SPEEDUP",
                             "QIR_CAMERA_VID",
                             "QIR_BOOT_GUARD",
                             "QIR_VALIDATION_GUARD",
                             "TMPDIR",
                             "Exit codes",
                             "result 0x",
                             "64",
                             "78",
                             "130",
                             "143",
                             "SIGPIPE"}) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "qir.programmer.log"));
}

TEST_F(CliTest, UnreadableCameraDescription) {
    const CliRun run =
        RunCli({"-Fa.ppg"}, m_dir, {"QIR_SIM_CAMERA=" + (m_dir / "none.json").string()});
    EXPECT_EQ(run.ExitCode, 78);
    EXPECT_NE(run.Err.find("QIR_SIM_CAMERA"), std::string::npos) << run.Err;
}

TEST_F(CliTest, VersionNamesTheProductAndTheLogBannerToo) {
    const CliRun run = RunCli({"--version"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out,
              std::string("qir-programmer-cli (") + kProductName + ") " + kProductVersion + "\n");
    RunCli({"-L3"}, m_dir);
    EXPECT_NE(LogText().find(std::string("  ") + kProductName + " " + kProductVersion + "\r\n"),
              std::string::npos);
}

// A command line that would do nothing, or not what was meant, is refused before anything
// runs: usage on stderr, exit 64, no log written.
TEST_F(CliTest, CommandLinesThatWouldDoNothingAreRefused) {
    const std::vector<std::vector<std::string>> refused = {
        {"camera.ppg", "-P"},         // the -F forgotten
        {"-F", "", "-P"},             // an empty name
        {"-F", "\"\"", "-P"},         // a name of quotes only
        {"-F", "x.ppg", "-P", "-F"},  // -F without its value
        {"-F", "x.ppg", "--program"}, // unknown long option
        {"-F", "x.ppg", "-X"},        // unknown letter
        {"-F", "x.ppg", "-PV"},       // letters run together
        {"-L"},                       // -L without its value
        {"-Lfast", "-F", "x.ppg"},    // -L with something that is no number
        {"-T"},
        {"-P"}, // -P, -V, -M without a file
        {"-V"},
        {"-M"},
        {"--report", "-F", "x.ppg"},
        {"--verify"},
        {"--verify", "-F", "x.ppg", "-P"},
        {"--report", "--verify"},
        {"--json"},                   // --json and --record without a run
        {"--record", "r.jsonl"},
        {"--record"},                 // --record without its file
        {"--list", "--record", "r.jsonl"},
        {"--all"},                    // --all without a packet, on one port, or with --json
        {"--all", "--port", "1-1", "-F", "x.ppg"},
        {"--all", "--json", "-F", "x.ppg"},
        {"-"},
        {"--"},
    };
    for (const auto& args : refused) {
        const CliRun run = RunCli(args, m_dir);
        std::string line;
        for (const auto& a : args)
            line += "[" + a + "] ";
        EXPECT_EQ(run.ExitCode, 64) << line << run.Out;
        EXPECT_EQ(run.Out, "") << line;
        EXPECT_NE(run.Err.find("Usage: qir-programmer-cli"), std::string::npos) << line;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "qir.programmer.log"));
}

TEST_F(CliTest, SeparateValuesOfLAndTAreTaken) {
    const CliRun run = RunCli({"-L", "0x3003", "-T", "1"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(std::regex_search(LogText(), std::regex(R"(\d+\.\d{3}ms OnInitDialog)")));
}

TEST_F(CliTest, VerifyWithoutProgramPointsToTheVerifyCommand) {
    BuildSamplePacket(m_dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "-V"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Err.find("-V verifies only after programming (-P)"), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("--verify -F FILE"), std::string::npos);
    EXPECT_EQ(run.Out.find("Start Update Process"), std::string::npos);
    EXPECT_EQ(run.Out.find("Start Verify"), std::string::npos);
    // Nothing reads as an update that succeeded.
    EXPECT_EQ(run.Out.find("Update succeeded"), std::string::npos);
    EXPECT_NE(run.Out.find("\nFirmware packet file loaded successfully. Nothing was programmed.\n"
                           "result 0x00000000\n"),
              std::string::npos)
        << run.Out;
}

TEST_F(CliTest, UnusableTemporaryDirectoryIsReportedOnStderr) {
    const CliRun run = RunCli({"-L3"}, m_dir, {"TMPDIR=" + (m_dir / "missing").string()});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Err.find("temporary directory " + (m_dir / "missing").string() +
                           ": No such file or directory"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("running without a log file"), std::string::npos);
}

} // namespace
} // namespace qir::test
