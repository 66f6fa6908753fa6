// The dialog's toolkit-neutral rules: geometry, the common button width, the window position's
// bounds, the close rules and the Program Camera sequence.

#include "core/StringTable.h"
#include "front/dialog/CloseRules.h"
#include "front/dialog/DialogCommands.h"
#include "front/dialog/DialogLayout.h"
#include "front/ProgressBarState.h"
#include "front/RunningLine.h"
#include "front/dialog/WindowPosition.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace qir {
namespace {

// The first argument is divided per letter pair and then halved: 286 gives 11 per pair, so 5.5,
// which rounds up to 6.
TEST(DialogLayout, DialogUnitsScaleWithTheFontAndRound) {
    // 8-point MS Sans Serif at 96 dpi: base units 6 x 13.
    EXPECT_EQ(BaseUnitsOfFont(286, 13).x, 6);
    EXPECT_EQ(BaseUnitsOfFont(338, 15).x, 7); // 13 per letter pair rounds up to 7
    const DialogBaseUnits units{6, 13};
    EXPECT_EQ(MapDialogRect(DIALOG_CLIENT, units), (PixelRect{0, 0, 638, 130}));
    // The y values are rounded to the nearest pixel, not truncated: 17.875 gives 18 and 22.75
    // gives 23.
    EXPECT_EQ(MapDialogRect(FindControl(IDC_PACKET_PATH)->rect, units),
              (PixelRect{8, 18, 525, 23})); // 11*13/8 = 17.875, 14*13/8 = 22.75
    EXPECT_EQ(MapDialogRect(FindControl(IDC_CLOSE)->rect, units), (PixelRect{540, 81, 90, 26}));
    // An id that appears in no control of the layout gives nullptr.
    EXPECT_EQ(FindControl(4711), nullptr);
}

TEST(DialogLayout, CommonButtonWidth) {
    // The candidate width starts at current - 15. Each caption wider than the candidate sets it to
    // that caption + 20. With 90 and {80, 101}: 75, then 100, then 121. nullopt means no caption
    // grew it.
    const struct {
        int current;
        std::vector<int> captions;
        std::optional<int> width;
    } cases[] = {
        {90, {60, 75, 40}, std::nullopt}, // every caption fits 90 - 15
        {90, {60, 76, 40}, 96},           // one caption wider than 75: its width + 20
        {90, {80, 90, 40}, 100},          // 80 > 75 gives 100; 90 does not exceed 100
        {90, {80, 101, 40}, 121},         // the candidate grows again for a wider caption
        {90, {75, 60, 75}, std::nullopt}, // a caption as wide as the candidate fits
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonButtonWidth(c.current, c.captions), c.width) << c.captions[0];
}

// Each coordinate is checked on its own and falls back to 100 when missing, negative or outside
// the desktop. On a 1920 x 1080 desktop at 0,0 the largest kept values are 1820 and 980; a desktop
// whose origin is at 60,60 sends 50,50 back to 100.
TEST(WindowPosition, BoundsOfEachCoordinate) {
    const VirtualDesktop desk{0, 0, 1920, 1080};
    const VirtualDesktop leftOfPrimary{-1280, 0, 3200, 1080};
    const struct {
        std::optional<std::int32_t> left, top;
        VirtualDesktop desktop;
        WindowPos expected;
    } cases[] = {
        {300, 200, desk, {300, 200}},
        {std::nullopt, std::nullopt, desk, {100, 100}},
        {-8, 200, desk, {100, 200}},
        {-8, 200, leftOfPrimary, {100, 200}}, // negative even where the desktop starts further left
        {1820, 980, desk, {1820, 980}},       // width - 100 and height - 100 are still inside
        {1821, 981, desk, {100, 100}},
        {1821, 500, desk, {100, 500}}, // each coordinate on its own
        {0, 0, desk, {0, 0}},
        {-32000, -32000, desk, {100, 100}}, // where a minimised window is reported
        {50, 50, VirtualDesktop{60, 60, 1920, 1080}, {100, 100}}, // left of the desktop's origin
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoundedWindowPosition(c.left, c.top, c.desktop), c.expected)
            << (c.left ? *c.left : -1) << "," << (c.top ? *c.top : -1);
}

// Only an optional '-' followed by decimal digits that fit in int32 is accepted. Blanks, hex,
// fractions, units and overflow give nullopt.
TEST(WindowPosition, OnlyA32BitIntegerCounts) {
    EXPECT_EQ(ParseStoredCoordinate("123"), 123);
    EXPECT_EQ(ParseStoredCoordinate("-8"), -8);
    EXPECT_EQ(ParseStoredCoordinate("2147483647"), 2147483647);
    EXPECT_EQ(ParseStoredCoordinate("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "-", "2147483648", "12.5", "0x10", "12px", "abc", " 1"})
        EXPECT_EQ(ParseStoredCoordinate(bad), std::nullopt) << bad;
}

TEST(WindowPosition, OwnerOfTheSettingsKeyPath) {
    // The path is split after "Software\\" into organisation and application; a path with an empty
    // application or no such prefix gives an empty organisation.
    const SettingsOwner owner = SettingsOwnerOfKeyPath("Software\\QIR AG\\Public Prog-Utility");
    EXPECT_EQ(owner.organisation, "QIR AG");
    EXPECT_EQ(owner.application, "Public Prog-Utility");
    EXPECT_EQ(SettingsOwnerOfKeyPath("Software\\QIR AG\\").organisation, "");
    EXPECT_EQ(SettingsOwnerOfKeyPath("QIR AG\\Public").organisation, "");
}

TEST(CloseRules, OneRuleForEveryState) {
    // The action depends on the state: idle closes. During an operation the close is deferred and
    // becomes due at EndOperation. During an update it is refused and not remembered. With the
    // system close disabled it is refused even inside a plain operation.
    CloseRules rules;
    EXPECT_EQ(rules.OnCloseRequest(), CloseAction::Close);

    rules.BeginOperation(); // a load: the close waits for its end
    EXPECT_EQ(rules.OnCloseRequest(), CloseAction::Defer);
    EXPECT_FALSE(rules.CloseDue());
    rules.EndOperation();
    EXPECT_TRUE(rules.CloseDue());

    CloseRules update;
    update.BeginUpdate();
    EXPECT_EQ(update.OnCloseRequest(), CloseAction::Refuse);
    update.EndUpdate();
    EXPECT_FALSE(update.CloseDue()); // a refused close is not carried out later

    CloseRules unattended; // the unattended run programs with the close command off
    unattended.BeginOperation();
    unattended.EnableSystemClose(false);
    EXPECT_EQ(unattended.OnCloseRequest(), CloseAction::Refuse);
    unattended.EnableSystemClose(true);
    EXPECT_EQ(unattended.OnCloseRequest(), CloseAction::Defer);
}

TEST(CloseRules, SignalsAreHeldDuringAnUpdate) {
    CloseRules rules;
    rules.BeginUpdate();
    // A signal during an update is held rather than refused, and InterruptSignal keeps it so the
    // exit code can report it after EndUpdate.
    EXPECT_EQ(rules.OnInterrupt(SIGTERM), CloseAction::Defer);
    EXPECT_FALSE(rules.CloseDue());
    rules.EndUpdate();
    EXPECT_TRUE(rules.CloseDue());
    EXPECT_EQ(rules.InterruptSignal(), SIGTERM);

    CloseRules idle;
    EXPECT_EQ(idle.OnInterrupt(SIGINT), CloseAction::Close);
    // A successful run interrupted by a signal exits with 128 plus the signal number: SIGINT 2
    // gives 130 and SIGTERM 15 gives 143.
    EXPECT_EQ(DialogExitCode(RESULT_OK, SIGINT), 130);
    EXPECT_EQ(DialogExitCode(RESULT_OK, SIGTERM), 143);
    EXPECT_EQ(DialogExitCode(RESULT_OK, 0), 0);
    // A failed run keeps its own code: the signal must not hide a failure.
    EXPECT_EQ(DialogExitCode(ERR_FILE_OPEN, SIGTERM), ProcessExitCode(ERR_FILE_OPEN));
}

// Window records every DialogWindow call so the tests can inspect buttons, title, colour,
// questions and posted closes. All three buttons start enabled, and AskOkCancel returns answer.
struct Window final : DialogWindow {
    void EnableButton(Button b, bool on) override { buttons[static_cast<int>(b)] = on; }
    void EnableSystemClose(bool on) override { systemClose.push_back(on); }
    void SetStatusColour(StatusColour c) override { colour = c; }
    void SetTitle(const std::string& t) override { title = t; }
    bool AskOkCancel(const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    void SetStatusNotify(bool on) override { notify = on; }
    void PostClose() override { ++closes; }

    bool buttons[3] = {true, true, true};
    std::vector<bool> systemClose;
    StatusColour colour = StatusColour::Default;
    std::string title;
    std::vector<std::string> asked;
    bool answer = false;
    bool notify = true;
    int closes = 0;
};

// FakeSteps samples the close rule and the window title at the moment the update runs, then
// returns the configured result.
class FakeSteps final : public RunSteps {
public:
    Result SplitPacketFile(const std::filesystem::path&) override { return RESULT_OK; }
    Result RunUpdate() override {
        // What a close request meets while the update runs.
        closeDuringUpdate = rules->OnCloseRequest();
        titleDuringUpdate = window->title;
        return update;
    }
    Result OnVerifyCameraFW() override { return RESULT_OK; }

    Result update = RESULT_OK;
    CloseRules* rules = nullptr;
    Window* window = nullptr;
    CloseAction closeDuringUpdate = CloseAction::Close;
    std::string titleDuringUpdate;
};

// run and command hold references to the members above them. Members are built in declaration
// order, so they must stay declared last.
class ProgramCameraTest : public testing::Test {
protected:
    ProgramCameraTest() {
        steps.rules = &rules;
        steps.window = &window;
        // The hook records each text together with the colour at that moment, so the red of a
        // failure stays visible after the colour is reset.
        line.SetNotifyHook([this](const std::string& text) {
            shown.push_back({text, window.colour});
        });
    }
    struct Shown {
        std::string text;
        StatusColour colour;
    };
    FakeSteps steps;
    Window window;
    RunningLine line;
    ProgressBarState bar;
    CloseRules rules;
    UnattendedRun run{steps, line, bar, window};
    ProgramCameraCommand command{steps, line, bar, window, run, rules};
    std::vector<Shown> shown;
};

TEST_F(ProgramCameraTest, CloseIsRefusedWhileItRunsAndTheTitleWarns) {
    // The system close is switched off around the update and switched back on afterwards. The
    // normal title is restored, and a close is then allowed again.
    EXPECT_EQ(command.Run(), RESULT_OK);
    EXPECT_EQ(steps.closeDuringUpdate, CloseAction::Refuse);
    EXPECT_EQ(steps.titleDuringUpdate, "!!! Do not disconnect or switch off camera !!!");
    EXPECT_EQ(window.title, DialogTitle());
    EXPECT_EQ(window.systemClose, (std::vector<bool>{false, true}));
    EXPECT_EQ(rules.OnCloseRequest(), CloseAction::Close);
}

TEST_F(ProgramCameraTest, SuccessAndCancelKeepsTheOutcomeAndNeedsANewLoad) {
    // Cancel posts no close and leaves the success text on the status line. Program Camera stays
    // disabled, so the same packet cannot be programmed again without a new load.
    window.answer = false;
    command.Run();
    EXPECT_EQ(window.asked,
              (std::vector<std::string>{std::string(LoadString(IDS_UPDATE_SUCCEEDED))}));
    EXPECT_EQ(window.closes, 0);
    EXPECT_EQ(line.Text(), "   QIR Camera Firmware Update succeeded");
    EXPECT_TRUE(window.buttons[static_cast<int>(Button::LoadPacket)]);
    EXPECT_TRUE(window.buttons[static_cast<int>(Button::Close)]);
    EXPECT_FALSE(window.buttons[static_cast<int>(Button::ProgramCamera)]);
}

TEST_F(ProgramCameraTest, SuccessAndOkPostsACloseWithoutProcessingMessages) {
    // OK turns status notifications off and posts exactly one close instead of handling it in
    // place.
    window.answer = true;
    command.Run();
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.notify);
    // The close is handled after the command: by then it is allowed.
    EXPECT_EQ(rules.OnCloseRequest(), CloseAction::Close);
}

TEST_F(ProgramCameraTest, FailureShowsTheCodeInRedAndAsksNothing) {
    // The failure text ends with the result in lower-case hex and is shown in red. The colour then
    // returns to Default, and no question is asked.
    steps.update = 0xA0114005u;
    EXPECT_EQ(command.Run(), 0xA0114005u);
    EXPECT_TRUE(window.asked.empty());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "   QIR Camera Firmware Update failed.  0xa0114005");
    EXPECT_EQ(shown.back().colour, StatusColour::Failure);
    EXPECT_EQ(window.colour, StatusColour::Default);
    EXPECT_FALSE(window.buttons[static_cast<int>(Button::ProgramCamera)]);
}

TEST_F(ProgramCameraTest, HeldSignalSkipsTheQuestionAndClosesAfterwards) {
    // Because a signal is already held, Run asks nothing and leaves the close due, so the program
    // ends once the command returns.
    rules.BeginUpdate(); // a signal that arrived during the update
    rules.OnInterrupt(SIGTERM);
    rules.EndUpdate();
    command.Run();
    EXPECT_TRUE(window.asked.empty());
    EXPECT_TRUE(rules.CloseDue());
}

} // namespace
} // namespace qir
