/*
 * These tests cover ScanCommandLine and ParseOptionNumber. ScanCommandLine takes either the
 * arguments after the program's path or argc/argv (skipping argv[0]). It returns a CommandLine
 * holding the -F text and its loadable name, the -P/-V flags, the message-box and log-mask
 * options, the first plain argument as a file to open, and the help, version and language
 * settings. ParseOptionNumber reads option numbers in decimal, hex or octal and saturates at 32
 * bits. A table of ScanCase rows runs through one parameterised test; separate tests pin down the
 * program path, the length limit, long options and number parsing.
 */
#include "front/CommandLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace qir {
namespace {

// fileText is the argument exactly as given after -F, while packetFile is that text with
// surrounding quotes removed, which is the name used for loading.
struct ScanCase {
    const char* name;
    std::vector<std::string> args; // after the program's path
    bool fileGiven;
    std::string fileText;
    std::string packetFile;
    std::uint32_t flags;
    bool messageBox;
    std::uint32_t logBits;
};

// These rows show that each argument holds at most one option letter, that letters work in either
// case, that -F always takes the next argument whatever it looks like, and that a later -F or -L
// replaces the earlier value.
const ScanCase kScanCases[] = {
    {"nothing", {}, false, "", "", 0, false, 0},
    {"file in the same argument",
     {"-Fcamera.ppg", "-P"},
     true,
     "camera.ppg",
     "camera.ppg",
     CMD_FLAG_PROGRAM,
     false,
     0},
    {"file in the next argument keeps its dashes",
     {"-F", "/data/fw-p/cam-v2-final.ppg", "-v"},
     true,
     "/data/fw-p/cam-v2-final.ppg",
     "/data/fw-p/cam-v2-final.ppg",
     CMD_FLAG_VERIFY,
     false,
     0},
    // Paths with "-p", "-v" and "-f" in them are no options: only arguments that begin with '-'.
    {"dashes inside a plain argument are no options",
     {"-m", "/opt/qir-programmer/x-p-v-f"},
     false,
     "",
     "",
     0,
     true,
     0},
    {"the argument after -F is the name even when it begins with '-'",
     {"-F", "-P"},
     true,
     "-P",
     "-P",
     0,
     false,
     0},
    {"lower-case letters",
     {"-fa.ppg", "-p", "-v", "-m", "-l2"},
     true,
     "a.ppg",
     "a.ppg",
     CMD_FLAG_PROGRAM | CMD_FLAG_VERIFY,
     true,
     2},
    {"quotes are removed for loading only",
     {"-F", "\"my packet.ppg\""},
     true,
     "\"my packet.ppg\"",
     "my packet.ppg",
     0,
     false,
     0},
    {"a name of quotes only", {"-F\"\""}, true, "\"\"", "", 0, false, 0},
    {"-F at the end names nothing", {"-P", "-F"}, true, "", "", CMD_FLAG_PROGRAM, false, 0},
    {"a later -F overrides", {"-Fa.ppg", "-Fb.ppg"}, true, "b.ppg", "b.ppg", 0, false, 0},
    {"flags accumulate",
     {"-P", "-V", "-P"},
     false,
     "",
     "",
     CMD_FLAG_PROGRAM | CMD_FLAG_VERIFY,
     false,
     0},
    {"one option per argument", {"-PV"}, false, "", "", CMD_FLAG_PROGRAM, false, 0},
    {"other letters and a lone dash are ignored", {"-X", "-", "-Q"}, false, "", "", 0, false, 0},
    {"log mask in hex", {"-L0x3003"}, false, "", "", 0, false, 0x3003},
    {"log mask in octal after blanks", {"-L  017"}, false, "", "", 0, false, 15},
    {"a later -L overrides, also with no number", {"-L5", "-L"}, false, "", "", 0, false, 0},
};

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, Scans) {
    const ScanCase& c = GetParam();
    // No row may set the too-long or help markers, so a row that accidentally triggers either
    // fails here.
    const CommandLine cmd = ScanCommandLine(c.args);
    EXPECT_EQ(cmd.m_bFileGiven, c.fileGiven);
    EXPECT_EQ(cmd.m_strCmdFileText, c.fileText);
    EXPECT_EQ(cmd.m_strCmdPacketFile, c.packetFile);
    EXPECT_EQ(cmd.m_nCmdFlags, c.flags);
    EXPECT_EQ(cmd.m_bCmdMessageBox, c.messageBox);
    EXPECT_EQ(cmd.m_nLogBits, c.logBits);
    EXPECT_FALSE(cmd.m_bFileNameTooLong);
    EXPECT_FALSE(cmd.m_bHelp);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ScanTable, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& param) {
                             std::string name;
                             for (const char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(CommandLine, ProgramPathIsNotScanned) {
    // The program's own path holds "-p" and "-f": under a scan of the whole command line every
    // run would program the camera.
    const char* argv[] = {"/usr/local/qir-programmer-fx/bin/qir-programmer-cli", "-Fa.ppg"};
    // argc counts argv[0], and this form skips it, so only "-Fa.ppg" is scanned.
    const CommandLine cmd = ScanCommandLine(2, argv);
    EXPECT_EQ(cmd.m_nCmdFlags, 0u);
    EXPECT_EQ(cmd.m_strCmdPacketFile, "a.ppg");
}

TEST(CommandLine, NameLengthLimit) {
    // A name of exactly CMD_FILE_NAME_MAX characters is accepted. One character more sets the
    // flag, but scanning goes on: the following -P still counts.
    const std::string longest(CMD_FILE_NAME_MAX, 'a');
    EXPECT_FALSE(ScanCommandLine(std::vector<std::string>{"-F" + longest}).m_bFileNameTooLong);
    const CommandLine cmd = ScanCommandLine(std::vector<std::string>{"-F", longest + "b", "-P"});
    EXPECT_TRUE(cmd.m_bFileNameTooLong);
    EXPECT_EQ(cmd.m_strCmdPacketFile, longest + "b"); // kept whole, never cut
    EXPECT_EQ(cmd.m_nCmdFlags, CMD_FLAG_PROGRAM);
}

TEST(CommandLine, LanguageAndHelp) {
    // -T reads its number with the same blank-skipping parse; only 1 selects English.
    EXPECT_TRUE(ScanCommandLine(std::vector<std::string>{"-T1"}).m_bEnglish);
    EXPECT_TRUE(ScanCommandLine(std::vector<std::string>{"-t 1"}).m_bEnglish);
    EXPECT_FALSE(ScanCommandLine(std::vector<std::string>{"-T2"}).m_bEnglish);
    EXPECT_TRUE(ScanCommandLine(std::vector<std::string>{"-P", "--help"}).m_bHelp);
    // As the file name, "--help" is a file name.
    EXPECT_FALSE(ScanCommandLine(std::vector<std::string>{"-F", "--help"}).m_bHelp);
}

// --version is answered, and no long option is read as its letters (--verify is not -V).
TEST(CommandLine, LongOptionsAreNeverLetters) {
    // Long options are matched whole: --version sets only its marker, and any other long option is
    // ignored completely.
    const CommandLine version = ScanCommandLine(std::vector<std::string>{"--version"});
    EXPECT_TRUE(version.m_bVersion);
    EXPECT_EQ(version.m_nCmdFlags, 0u);
    const CommandLine other =
        ScanCommandLine(std::vector<std::string>{"--verify", "--print", "--fast", "--l3"});
    EXPECT_EQ(other.m_nCmdFlags, 0u);
    EXPECT_FALSE(other.m_bFileGiven);
    EXPECT_EQ(other.m_nLogBits, 0u);
    EXPECT_FALSE(other.m_bVersion || other.m_bHelp);
}

// A packet opened from the file manager: the first plain argument; -F's own argument is not one.
TEST(CommandLine, TheFirstPlainArgumentIsAFileToOpen) {
    // Only an argument that does not begin with '-' counts as plain. The first one wins, a lone
    // "-" is not plain, and -F's own argument is consumed as the packet name.
    EXPECT_EQ(ScanCommandLine(std::vector<std::string>{"/media/usb/cam v2.ppg"}).m_strOpenFile,
              "/media/usb/cam v2.ppg");
    EXPECT_EQ(ScanCommandLine(std::vector<std::string>{"-L3", "a.ppg", "b.ppg"}).m_strOpenFile,
              "a.ppg");
    const CommandLine withF = ScanCommandLine(std::vector<std::string>{"-F", "a.ppg"});
    EXPECT_EQ(withF.m_strOpenFile, "");
    EXPECT_EQ(withF.m_strCmdPacketFile, "a.ppg");
    EXPECT_EQ(ScanCommandLine(std::vector<std::string>{"-", "-P"}).m_strOpenFile, "");
}

// Leading blanks are skipped; "0x"/"0X" starts hex and a leading 0 starts octal, so "08" stops at
// 8 and gives 0. "0x" with no digits, a leading sign or leading letters give 0, trailing text is
// ignored, and anything above 0xFFFFFFFF saturates.
TEST(CommandLine, OptionNumbers) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"", 0},
        {"12", 12},
        {" \t12", 12},
        {"0x1F", 0x1F},
        {"0X1f", 0x1F},
        {"017", 15},
        {"08", 0},
        {"0x", 0},
        {"12abc", 12},
        {"abc", 0},
        {"-5", 0},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},
        {"0x100000000", 0xFFFFFFFFu},
    };
    // The streamed text names the failing case, including the empty one.
    for (const auto& c : cases)
        EXPECT_EQ(ParseOptionNumber(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
} // namespace qir
