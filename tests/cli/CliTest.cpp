// qir-programmer-cli end to end on the simulated camera: exit codes, the last line, the texts
// printed and the log file in TMPDIR.

#include "tests/cli/CliRunner.h"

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
             "   Firmware packet file loaded successfully.   < Program new firmware with  "
             "\"Program Camera\"  Button >\n",
             "   Preprogram Process done\n",
             "   Device FPGA  erase done in ",
             "   Update Process done\n",
             "   Firmware of device FPGA is up-to-date\n",
             "   Firmware update of 0 devices is necessary\n",
             // -M: the final text instead of a message box, just before the result.
             "QIR Camera Firmware Update succeeded\n  Close Application ?\nresult 0x00000000\n",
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

TEST_F(CliTest, MissingFileExitsWithTheLowBitsOfItsCode) {
    const CliRun run = RunCli({"-Fnothere.ppg", "-P"}, m_dir);
    EXPECT_EQ(run.ExitCode, 0x18);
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
    EXPECT_EQ(run.ExitCode, 0x10);
    EXPECT_EQ(run.LastLine(), "result 0x80114010");
    EXPECT_NE(run.Out.find("   Validate camera type and revisions ... failed\n"
                           "   Loading firmware packet failed.  Wrong camera connected "
                           "(0x80114010)\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Validate Firmware packet file failed\nresult "), std::string::npos);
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

TEST_F(CliTest, WithoutFileShowsThePrompt) {
    const CliRun run = RunCli({"-P"}, m_dir);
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
    for (const char* text :
         {"-F", "-P", "-V", "-M", "-L", "-T", "QIR_SIM_CAMERA", "QIR_SIM_SPEEDUP", "QIR_CAMERA_VID",
          "QIR_BOOT_GUARD", "QIR_VALIDATION_GUARD", "TMPDIR", "Exit codes", "result 0x"}) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "qir.programmer.log"));
}

TEST_F(CliTest, UnreadableCameraDescription) {
    const CliRun run =
        RunCli({"-Fa.ppg"}, m_dir, {"QIR_SIM_CAMERA=" + (m_dir / "none.json").string()});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("QIR_SIM_CAMERA"), std::string::npos) << run.Err;
}

} // namespace
} // namespace qir::test
