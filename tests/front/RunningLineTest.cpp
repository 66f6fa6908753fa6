#include "front/RunningLine.h"

#include "core/StringTable.h"
#include "front/OutcomeTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qir {
namespace {

TEST(RunningLine, NextTextRules) {
    const std::string wait = "   " + std::string(LoadString(IDS_WAIT_RECONNECTION));
    const std::string reboot = "   " + std::string(LoadString(IDS_CAMERA_REBOOT));
    const struct {
        std::string current;
        std::string printed;
        std::string expected;
    } cases[] = {
        {wait, "*", wait + "*"}, // a running line grows
        {wait + "**", "*", wait + "***"},
        {reboot, "*", "   *"},             // no "...": a new line
        {wait + "*\n", "done", "   done"}, // the line feed closed it
        {wait, "\n", wait + "\n"},         // the closing line feed stays
        {"...at the start", "x", "   x"},  // "..." at the very start: no running line
        {" ", "one\ntwo", "   one   two"}, // a line feed in the middle
        {" ", "done\n", "   done\n"},      // a trailing line feed stays
        {" ", "a\nb", "   a\nb"},          // ... and one among the last three
        {" ", "a\nb\nc", "   a   b   c"},  // every line feed goes once one does
        {" ", "", "   "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunningLine::NextText(c.current, c.printed), c.expected)
            << "current '" << c.current << "' printed '" << c.printed << "'";
    }
}

TEST(RunningLine, LoadedTextShowsOnOneLine) {
    RunningLine line;
    line.PrintText(LoadSucceededText());
    EXPECT_EQ(line.Text(),
              "   Firmware packet file loaded successfully.   < Program new firmware with  "
              "\"Program Camera\"  Button >");
}

TEST(RunningLine, NotifiesEveryChangeAndPrintsTextAsItStands) {
    RunningLine line;
    std::vector<std::string> seen;
    line.SetNotifyHook([&seen](const std::string& text) { seen.push_back(text); });
    line.PrintText("Validate camera type and revisions ... ");
    line.Print("%s\n", "failed");
    line.PrintText("100% of 50%d"); // a '%' in a device name or path is an ordinary character
    line.PrintA("%s", "ignored");   // the narrow form shows nothing
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "   Validate camera type and revisions ... ",
                        "   Validate camera type and revisions ... failed\n",
                        "   100% of 50%d",
                    }));
    EXPECT_EQ(line.Text(), "   100% of 50%d");

    line.SetNotifyHook(nullptr);
    line.PrintText("quiet");
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(line.Text(), "   quiet");
}

} // namespace
} // namespace qir
