#include "front/Interruption.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qir {
namespace {

TEST(Interruption, HeldOnlyWhileTheCameraIsBeingChanged) {
    InterruptRules rules;
    EXPECT_EQ(rules.OnInterrupt(), InterruptAction::Stop); // loading, report, waiting
    rules.BeginCameraChange();
    rules.BeginCameraChange(); // a verify run inside an update bracket
    EXPECT_EQ(rules.OnInterrupt(), InterruptAction::Hold);
    rules.EndCameraChange();
    EXPECT_EQ(rules.OnInterrupt(), InterruptAction::Hold);
    rules.EndCameraChange();
    rules.EndCameraChange(); // one end too many changes nothing
    EXPECT_EQ(rules.OnInterrupt(), InterruptAction::Stop);
    EXPECT_EQ(rules.HeldCount(), 2u);
}

TEST(Interruption, SignalsAndExitCodes) {
    EXPECT_TRUE(IsInterruptSignal(SIGINT));
    EXPECT_TRUE(IsInterruptSignal(SIGTERM));
    EXPECT_TRUE(IsInterruptSignal(SIGHUP));
    EXPECT_FALSE(IsInterruptSignal(SIGPIPE)); // ignored, never ends a run
    EXPECT_FALSE(IsInterruptSignal(SIGKILL));
    EXPECT_EQ(InterruptExitCode(SIGINT), 130);
    EXPECT_EQ(InterruptExitCode(SIGTERM), 143);
    EXPECT_EQ(InterruptExitCode(SIGHUP), 129);
    EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(HeldInterruptText(), "Application cannot be closed while firmware update active");
}

} // namespace
} // namespace qir
