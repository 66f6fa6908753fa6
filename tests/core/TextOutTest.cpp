/*
 * Checks that the printf-style Print and PrintA format their arguments and pass the result to the
 * virtual PrintText and PrintTextA, which RecordingOut records. It also checks that CTextNone
 * accepts every call through the base interface.
 */
#include "core/TextOut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qir {
namespace {

class RecordingOut : public CTextOut {
public:
    void PrintText(std::string_view text) override { printed.emplace_back(text); }
    void PrintTextA(std::string_view text) override { narrow.emplace_back(text); }
    std::vector<std::string> printed, narrow;
};

TEST(TextOut, FormattedAndPlainFormsReachTheTarget) {
    RecordingOut out;
    // "%%" gives a single '%', so the recorded text ends "50%".
    out.Print("Device %s: %d%%", "FPGA", 50);
    const std::string name = "odd %s %n name";
    // PrintText takes the name as plain text, with no formatting.
    out.PrintText(name);
    out.PrintA("%u", 7u);
    EXPECT_EQ(out.printed, (std::vector<std::string>{"Device FPGA: 50%", "odd %s %n name"}));
    EXPECT_EQ(out.narrow, std::vector<std::string>{"7"});
}

TEST(TextOut, NoneDiscardsThroughTheBaseInterface) {
    CTextNone none;
    CTextOut& out = none;
    out.Reserved1();
    out.Reserved2();
    out.Reserved3();
    out.Print("%s", "x");
    out.PrintText("y");
    SUCCEED();
}

} // namespace
} // namespace qir
