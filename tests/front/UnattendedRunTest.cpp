/*
 * Drives UnattendedRun through fakes of its manager steps and its window, while a RunningLine hook
 * records every status text together with the colour the window had when that text arrived. Each
 * test builds a command line with ScanCommandLine, lets Announce decide whether an unattended run
 * happens, and then checks the RunOutcome, the step calls, the recorded texts and the button and
 * close states. The fixture's Run helper clears the recorded texts between Announce and Run, so
 * the checks see only what the run itself showed.
 */
#include "front/UnattendedRun.h"

#include "core/StringTable.h"
#include "front/ProgressBarState.h"
#include "front/RunningLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qir {
namespace {

// Manager steps with given results; records the calls.
class FakeSteps final : public RunSteps {
public:
    // Records the path exactly as the run passes it on, so -Fa.ppg shows up as "load a.ppg" in the
    // expected calls.
    Result SplitPacketFile(const std::filesystem::path& path) override {
        calls.push_back("load " + path.string());
        return load;
    }
    Result RunUpdate() override {
        calls.push_back("update");
        return update;
    }
    Result OnVerifyCameraFW() override {
        calls.push_back("verify");
        return verify;
    }
    std::string FoundStateText() const override { return found; }
    // Empty details stay empty whatever the window; otherwise the suffix tells a test which of the
    // two forms the run asked for, as FailedUpdateCarriesItsDetails expects " (dialog)".
    std::string FailureDetails(Result, bool dialog) const override {
        return details.empty() ? details : details + (dialog ? " (dialog)" : " (console)");
    }
    // Each step succeeds unless a test sets its result before running.
    Result load = RESULT_OK, update = RESULT_OK, verify = RESULT_OK;
    std::string found, details;
    std::vector<std::string> calls;
};

// Records each status change with the colour it was shown in, and the button states.
class FakeWindow final : public RunWindow {
public:
    void EnableButton(Button b, bool on) override { buttons[static_cast<int>(b)] = on; }
    // Every call is appended, so a test can check the order of disabling and re-enabling.
    void EnableSystemClose(bool on) override { systemClose.push_back(on); }
    // Only the latest colour is kept; the notify hook copies it into each recorded entry at the
    // moment a text is shown.
    void SetStatusColour(StatusColour c) override { colour = c; }
    StatusColour colour = StatusColour::Default;
    // All three buttons start enabled, so a false entry means the run disabled that button.
    bool buttons[3] = {true, true, true};
    std::vector<bool> systemClose;
};

// One status text paired with the window colour current when it appeared; the defaulted equality
// lets whole sequences be compared at once.
struct Shown {
    std::string text;
    StatusColour colour;
    bool operator==(const Shown&) const = default;
};

class UnattendedRunTest : public testing::Test {
protected:
    UnattendedRunTest() {
        line.SetNotifyHook([this](const std::string& text) {
            shown.push_back({text, window.colour});
        });
    }
    // Returns a value-initialised RunOutcome, without calling Run, when Announce refuses the
    // command line.
    RunOutcome Run(std::vector<std::string> args) {
        const CommandLine cmd = ScanCommandLine(args);
        if (!run.Announce(cmd))
            return RunOutcome{};
        // Drops the announcement text so that shown holds only what Run produces.
        shown.clear();
        return run.Run(cmd);
    }

    FakeSteps steps;
    FakeWindow window;
    RunningLine line;
    ProgressBarState bar;
    // Declared after the members it refers to, so they are constructed before it.
    UnattendedRun run{steps, line, bar, window};
    std::vector<Shown> shown;
};

TEST_F(UnattendedRunTest, SequenceByFlags) {
    const std::string succeeded(LoadString(IDS_UPDATE_SUCCEEDED));
    // Each row gives the flags, the three step results, and the expected calls, result and text; a
    // failing step stops the sequence, so a failed update never reaches verify and a failed load
    // reaches neither.
    const struct {
        std::vector<std::string> args;
        Result load, update, verify;
        std::vector<std::string> calls;
        Result result;
        std::string text;
    } cases[] = {
        {{"-Fa.ppg"}, 0, 0, 0, {"load a.ppg"}, 0, ""},
        {{"-Fa.ppg", "-V"}, 0, 0, 0, {"load a.ppg"}, 0, succeeded}, // -V alone runs nothing
        {{"-Fa.ppg", "-P"}, 0, 0, 0, {"load a.ppg", "update"}, 0, succeeded},
        {{"-Fa.ppg", "-P", "-V"}, 0, 0, 0, {"load a.ppg", "update", "verify"}, 0, succeeded},
        {{"-Fa.ppg", "-P", "-V"},
         0,
         0,
         ERR_MISMATCH,
         {"load a.ppg", "update", "verify"},
         ERR_MISMATCH,
         "QIR Camera Firmware Update failed.  0xa0114010"},
        {{"-Fa.ppg", "-P", "-V"},
         0,
         0x80001052u,
         0,
         {"load a.ppg", "update"},
         0x80001052u,
         "QIR Camera Firmware Update failed.  0x80001052"},
        {{"-Fa.ppg", "-P", "-V"},
         ERR_PACKET_TOO_OLD,
         0,
         0,
         {"load a.ppg"},
         ERR_PACKET_TOO_OLD,
         "Validate Firmware packet file failed"},
    };
    for (const auto& c : cases) {
        // Replaces only the fake's contents, so the run still refers to the same object and calls
        // from the previous row don't pile up.
        steps = FakeSteps{};
        steps.load = c.load;
        steps.update = c.update;
        steps.verify = c.verify;
        const RunOutcome outcome = Run(c.args);
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(steps.calls, c.calls) << c.args.size();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.text, c.text);
        // The meaning follows the result alone: zero is success, anything else failure.
        EXPECT_EQ(outcome.meaning, c.result == 0 ? StatusColour::Success : StatusColour::Failure);
    }
}

TEST_F(UnattendedRunTest, FailedLoadShowsTheReasonInRed) {
    // The failure text appears in the failure colour while it is shown, but afterwards the window
    // colour is back at Default; loading stays enabled, programming does not, and no packet path
    // is kept.
    steps.load = ERR_FILE_OPEN;
    const RunOutcome outcome = Run({"-F", "missing.ppg", "-P"});
    EXPECT_EQ(outcome.result, ERR_FILE_OPEN);
    EXPECT_EQ(shown, (std::vector<Shown>{
                         {"   Loading firmware packet failed.  Error File read/write  (0xa0114018)",
                          StatusColour::Failure}}));
    EXPECT_EQ(window.colour, StatusColour::Default);
    EXPECT_TRUE(window.buttons[static_cast<int>(Button::LoadPacket)]);
    EXPECT_FALSE(window.buttons[static_cast<int>(Button::ProgramCamera)]);
    EXPECT_TRUE(run.PacketPath().empty());
}

TEST_F(UnattendedRunTest, LoadedPacketShowsSuccessInGreen) {
    // With -F alone only the load runs; the success colour, an enabled program button and the kept
    // path follow.
    Run({"-Fa.ppg"});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().colour, StatusColour::Success);
    EXPECT_EQ(shown.front().text, RunningLine::NextText(" ", LoadSucceededText()));
    EXPECT_TRUE(window.buttons[static_cast<int>(Button::ProgramCamera)]);
    EXPECT_EQ(run.PacketPath(), "a.ppg");
    EXPECT_TRUE(window.systemClose.empty()); // nothing to program: the close stays enabled
}

// A camera found in a boot loader: the state in words takes the place of the prompt.
TEST_F(UnattendedRunTest, LoadedPacketSaysInWhichStateTheCameraWasFound) {
    steps.found = "The camera runs its boot loader.";
    Run({"-Fa.ppg"});
    ASSERT_FALSE(shown.empty());
    const std::string loaded = LoadSucceededText();
    // Only the first line of the load-success text is kept; the found-state text replaces
    // everything after its first newline.
    EXPECT_EQ(shown.front().text, RunningLine::NextText(" ", loaded.substr(0, loaded.find('\n')) +
                                                                 "\nThe camera runs its boot loader."));
    EXPECT_EQ(shown.front().colour, StatusColour::Success);
}

// A failed update names its step and the next step, for the window it is shown in.
TEST_F(UnattendedRunTest, FailedUpdateCarriesItsDetails) {
    steps.update = ERR_MISMATCH;
    steps.details = "Failed: verifying.";
    const RunOutcome outcome = Run({"-Fa.ppg", "-P"});
    EXPECT_EQ(outcome.details, "Failed: verifying. (dialog)");
    // The run's text is the update failure text with the details appended after a newline.
    EXPECT_EQ(outcome.text, UpdateFailedText(ERR_MISMATCH) + "\nFailed: verifying. (dialog)");
}

TEST_F(UnattendedRunTest, ProgrammingDisablesTheCloseCommandMeanwhile) {
    Run({"-Fa.ppg", "-P"});
    // Close is disabled once before programming and enabled once after, in that order.
    EXPECT_EQ(window.systemClose, (std::vector<bool>{false, true}));
}

TEST_F(UnattendedRunTest, AnnounceShowsTheNameOrThePrompt) {
    // A quoted name keeps its quotes in the announcement; -P without a name shows the prompt and
    // is refused, as is -F with nothing after it.
    EXPECT_TRUE(run.Announce(ScanCommandLine(std::vector<std::string>{"-F", "\"a b.ppg\""})));
    EXPECT_EQ(line.Text(), "   Start loading firmware packet file: \"a b.ppg\"");
    EXPECT_FALSE(run.Announce(ScanCommandLine(std::vector<std::string>{"-P"})));
    EXPECT_EQ(line.Text(), "   " + PromptText());
    EXPECT_FALSE(run.Announce(ScanCommandLine(std::vector<std::string>{"-F"})));
}

TEST_F(UnattendedRunTest, QuotesOnlyNameRunsNothing) {
    // A name made only of two quotes counts as no name: nothing runs and the result stays
    // RESULT_OK.
    const RunOutcome outcome = Run({"-F\"\"", "-P"});
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.result, RESULT_OK);
    EXPECT_TRUE(steps.calls.empty());
}

TEST_F(UnattendedRunTest, OverlongNameIsRefusedWithoutLoading) {
    // 260 characters is one more than the message allows; the run refuses before calling the load
    // step, yet reports the load failure code in a single failure-coloured text.
    const RunOutcome outcome = Run({"-F", std::string(260, 'x'), "-P"});
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_EQ(outcome.result, ERR_FILE_OPEN);
    EXPECT_EQ(outcome.meaning, StatusColour::Failure);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "   Loading firmware packet failed.  File name longer than 259 "
                             "characters (0xa0114018)");
    EXPECT_EQ(shown[0].colour, StatusColour::Failure);
}

} // namespace
} // namespace qir
