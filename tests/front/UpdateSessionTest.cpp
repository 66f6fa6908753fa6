#include "front/UpdateSession.h"
#include "front/ProgressBarState.h"
#include "front/RunningLine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qir::test {
namespace {

// The sample camera on its port, from the environment as a front end finds it. Tests run one per
// process, so the settings reach no other test.
class UpdateSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QIR_SIM_CAMERA", (std::string(QIR_SAMPLES_DIR) + "/camera.json").c_str(), 1);
        unsetenv("QIR_SIM_REPLAY");
        unsetenv("QIR_USB_CAPTURE");
        unsetenv("QIR_CAMERA_PORT");
    }
    void TearDown() override {
        unsetenv("QIR_SIM_CAMERA");
        unsetenv("QIR_CAMERA_PORT");
    }
    TempDir m_dir;
};

TEST_F(UpdateSessionTest, ThePortIsTheCommandLinesElseTheSettingsAndABadSettingIsRefused) {
    struct Case {
        const char* given;
        const char* setting; // null: unset
        bool ok;
        const char* port;
    };
    for (const Case c : {Case{"", nullptr, true, ""}, Case{"", "2-1.4", true, "2-1.4"},
                         Case{"3-2", "2-1.4", true, "3-2"}, Case{"3-2", "x", true, "3-2"},
                         Case{"", "x", false, ""}}) {
        if (c.setting)
            setenv("QIR_CAMERA_PORT", c.setting, 1);
        else
            unsetenv("QIR_CAMERA_PORT");
        UpdateSession session;
        std::string error;
        EXPECT_EQ(session.ChooseUsb(c.given, {}, error), c.ok) << c.given << " " << error;
        if (c.ok) {
            EXPECT_EQ(session.Port(), c.port);
            EXPECT_TRUE(session.Factory());
        } else {
            EXPECT_NE(error.find("QIR_CAMERA_PORT 'x'"), std::string::npos) << error;
        }
    }
}

// The parts built before the log was started write to it once it is; after its end nothing is
// added behind the entry written last.
TEST_F(UpdateSessionTest, EveryPartWritesToTheLogFromItsStartToItsEnd) {
    const auto logFile = m_dir / "qir.programmer.log";
    RunningLine line;
    ProgressBarState bar;
    {
        UpdateSession session;
        std::string error;
        ASSERT_TRUE(session.ChooseUsb({}, {}, error)) << error;
        session.ShowProgressOn(line, bar);
        EXPECT_FALSE(session.Log().IsOpen()); // the discarding log until the start
        session.Manager().GetLog()->WriteText(LOG_INFO, "before the start");
        session.StartLog(logFile, LOG_ERROR | LOG_INFO | LOG_TRACE);
        ASSERT_EQ(session.StartManager(), 1);
        CameraReport report;
        ASSERT_EQ(session.Manager().OpenCameraOnly(), RESULT_OK);
        ASSERT_EQ(session.Manager().GetCameraReport(report), RESULT_OK);
        session.Log().WriteText(LOG_INFO, "the last entry");
        session.EndLog();
    }
    const std::string text = ReadWholeFile(logFile);
    EXPECT_EQ(text.find("before the start"), std::string::npos);
    EXPECT_NE(text.find("Init: done"), std::string::npos);           // the manager's
    EXPECT_NE(text.find("start 0x0f04"), std::string::npos) << text; // a camera telegram
    // The camera object's goodbye came after the end: the trailer follows the last entry.
    const std::string ending = "the last entry\r\n\r\nLogging ended";
    const auto last = text.find("the last entry\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.substr(last, ending.size()), ending);
}

} // namespace
} // namespace qir::test
