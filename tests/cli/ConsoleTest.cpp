// The console's parts without a process: how the command line is read, and how status lines,
// the bar and its time look on a terminal and in a pipe.

#include "cli/ConsoleArgs.h"
#include "cli/ConsoleStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace qir::cli {
namespace {

// What was written to a temporary file, which is closed then.
std::string ReadAndClose(std::FILE* out) {
    std::rewind(out);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out))
        text += buf;
    std::fclose(out);
    return text;
}

TEST(ConsoleArgs, LettersAsTheDialogReadsThemAndLongOptions) {
    const std::vector<std::string> args = {"-f", "fw -p.ppg", "-p", "-V", "-L", "0x3003", "-t1"};
    const ConsoleArgs a = ParseConsoleArgs(args);
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.command, ConsoleCommand::Run);
    EXPECT_EQ(a.cmd.m_strCmdPacketFile, "fw -p.ppg");
    EXPECT_EQ(a.cmd.m_nCmdFlags, CMD_FLAG_PROGRAM | CMD_FLAG_VERIFY);
    EXPECT_EQ(a.cmd.m_nLogBits, 0x3003u);
    EXPECT_TRUE(a.cmd.m_bEnglish);

    const std::vector<std::string> verify = {"--verify", "-Fcamera.ppg", "--json"};
    const ConsoleArgs v = ParseConsoleArgs(verify);
    EXPECT_EQ(v.error, "");
    EXPECT_EQ(v.command, ConsoleCommand::Verify);
    EXPECT_TRUE(v.json);
    EXPECT_EQ(v.cmd.m_strCmdPacketFile, "camera.ppg");

    // A -L value must be a whole number; a following word is no value.
    EXPECT_NE(ParseConsoleArgs(std::vector<std::string>{"-L", "x"}).error, "");
    EXPECT_NE(ParseConsoleArgs(std::vector<std::string>{"-L09"}).error, ""); // not octal
    EXPECT_EQ(ParseConsoleArgs(std::vector<std::string>{"-L0x1F"}).cmd.m_nLogBits, 0x1Fu);
    // --help wins over anything wrong beside it.
    EXPECT_EQ(ParseConsoleArgs(std::vector<std::string>{"--help", "-X"}).command,
              ConsoleCommand::Help);
}

TEST(ConsoleStatus, LinesFitTheTerminalWithTheirStarsShortened) {
    const std::string wait = "   Wait for Camera Reconnection ... " + std::string(100, '*');
    const std::string fitted = ConsoleStatus::FitLine(wait, 80);
    EXPECT_EQ(fitted.size(), 80u);
    EXPECT_EQ(fitted.rfind("   Wait for Camera Reconnection ... *", 0), 0u);
    // A finished line keeps its words; only the stars go.
    EXPECT_EQ(ConsoleStatus::CompactStars(wait, 79).size(), 79u);
    const std::string words(100, 'w');
    EXPECT_EQ(ConsoleStatus::CompactStars(words, 79), words);
    EXPECT_EQ(ConsoleStatus::FitLine(words, 79), std::string(79, 'w'));
    // At least one star stays to show the wait.
    EXPECT_EQ(ConsoleStatus::CompactStars(std::string(90, 'w') + "**", 80),
              std::string(90, 'w') + "*");
}

TEST(ConsoleStatus, TimeLeftOnlyWhileTheEstimateHolds) {
    // Short steps show no time.
    EXPECT_EQ(ConsoleStatus::TimeText(1500, 3000, 0, true), "");
    // 3 s estimated at the last move, 1 s since: about 2 s left.
    EXPECT_EQ(ConsoleStatus::TimeText(4000, 3000, 1000, true), " ~2s left");
    // The estimate has run out while the step goes on: the time it has run instead of "~1s".
    EXPECT_EQ(ConsoleStatus::TimeText(9000, 1000, 6000, true), " 9s");
    // A full bar (a step that goes on after its progress is used up): the time it has run.
    EXPECT_EQ(ConsoleStatus::TimeText(7000, 0, 0, false), " 7s");
    EXPECT_EQ(ConsoleStatus::BarText(45, " ~2s left", 20), "[#########...........]  45% ~2s left");
}

TEST(ConsoleStatus, PipeGetsCompleteLinesAndPercentLines) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ConsoleStatus console(out, false);
        console.OnStatus("   Wait for Camera Reconnection ... ");
        console.OnStatus("   Wait for Camera Reconnection ... *");
        console.OnStatus("   Wait for Camera Reconnection ... **");
        console.OnStatus("   Wait for Camera Reconnection ... **\n");
        console.OnStatus("   Device F\x1b[2JPGA  erase");
        console.OnPercent("Erasing device 0 'F\x1b[2JPGA' 10% done");
        console.Finish();
    }
    const std::string text = ReadAndClose(out);
    EXPECT_EQ(text, "   Wait for Camera Reconnection ... **\n"
                    "   Device F?[2JPGA  erase\n"
                    "   Erasing device 0 'F?[2JPGA' 10% done\n");
}

TEST(ConsoleStatus, TerminalFramesOfARebootWaitFitEightyColumns) {
    std::FILE* out = std::tmpfile(); // no terminal size to ask: 80 columns
    ASSERT_NE(out, nullptr);
    {
        ConsoleStatus console(out, true);
        ProgressBarState bar;
        bar.SetChangeHook([&console](const ProgressBarState& b) { console.OnBar(b); });
        std::string text = "   Wait for Camera Update Process  (~60s) ... ";
        console.OnStatus(text);
        bar.SetBarColour(BAR_COLOUR_REBOOT);
        for (int k = 1; k <= 200; ++k) {
            text += "*";
            console.OnStatus(text);
            bar.SetPos(static_cast<std::uint32_t>(k * 50));
        }
        console.OnStatus(text + "\n");
        console.OnStatus("   Camera Update Process done in 60000ms");
        console.Finish();
    }
    const std::string raw = ReadAndClose(out);
    const std::string plain = std::regex_replace(raw, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
    std::size_t frames = 0;
    std::size_t start = 0;
    while (start <= plain.size()) {
        std::size_t end = plain.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = plain.size();
        EXPECT_LE(end - start, 80u) << plain.substr(start, end - start);
        ++frames;
        start = end + 1;
    }
    EXPECT_GT(frames, 100u);
    EXPECT_NE(plain.find("[##########..........]  50%"), std::string::npos);
    EXPECT_NE(plain.find("   Camera Update Process done in 60000ms\n"), std::string::npos);
}

// NO_COLOR (any value) and TERM=dumb take the colours away; the terminal's line rewriting stays.
TEST(ConsoleStatus, NoColourWhenTheEnvironmentSaysSo) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"NO_COLOR", "1"}, {"TERM", "dumb"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        unsetenv("NO_COLOR");
        setenv("TERM", "xterm-256color", 1);
        if (c.name)
            setenv(c.name, c.value, 1);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            ConsoleStatus console(out, true);
            console.SetColour(StatusColour::Success);
            console.OnStatus("   QIR Camera Firmware Update succeeded");
            console.Finish();
        }
        const std::string raw = ReadAndClose(out);
        const bool coloured = raw.find("\x1b[30;48;2;") != std::string::npos;
        EXPECT_EQ(coloured, c.name == nullptr) << (c.name ? c.name : "colour") << raw;
        EXPECT_NE(raw.find("succeeded"), std::string::npos);
    }
    unsetenv("NO_COLOR");
}

} // namespace
} // namespace qir::cli
