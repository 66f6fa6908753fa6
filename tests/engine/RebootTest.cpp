// The camera reboots and the reconnection on the simulated camera: the waits (in whole steps
// with the fixed waits, else ending when their time is up), the reports of each phase, the reopen retries, and what a rejected command or a camera that
// never comes back ends with.
#include "tests/engine/EngineOnSim.h"
#include "tests/support/FixedWaits.h"

#include "sim/SimFault.h"

namespace qir::test {
namespace {

using sim::SimFaultKind;
using sim::SimMode;

enum class Procedure { Application, Boot, Reconnect };

Result RunProcedure(CProgEngine& engine, Procedure p) {
    switch (p) {
    case Procedure::Application:
        return engine.RebootCamera();
    case Procedure::Boot:
        return engine.Reboot_to_Boot();
    case Procedure::Reconnect:
        return engine.ReconnectCamera();
    }
    return 0;
}

struct WaitCase {
    const char* name;
    Procedure procedure;
    std::uint32_t rebootWait;   // s
    std::uint32_t downloadTime; // total_download_time before the call
    std::uint32_t family;       // start state word
    std::uint32_t announced;    // maxnum of the start report
    std::size_t sleeps;         // waiting reports inside the loop
    std::uint32_t rebootsSent;  // reboot telegrams the camera executed
    SimMode modeAfter;
    std::uint32_t downloadTimeAfter;
};

class RebootWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RebootWaitTest, WaitsInWholeStepsAndReportsEveryPhase) {
    const WaitCase& c = GetParam();
    ScopedFixedWaits fixed;
    sim::SimCameraConfig config = SmallCamera();
    config.rebootTimeMs = 150; // back before the shortest fixed wait ends
    EngineOnSim s(config);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0xFF)});
    s.Timing().RebootWait = c.rebootWait;
    EngineTestAccess::TotalDownloadTime(s.engine) = c.downloadTime;

    ASSERT_EQ(RunProcedure(s.engine, c.procedure), RESULT_OK);

    const std::uint32_t start = c.family, end = c.family | 1, wait = c.family | 2,
                        reconnect = c.family | 3;
    // start, wait 0/0, one per sleep, wait end, reconnect 0/0, reconnect end, reboot end
    ASSERT_EQ(s.reports.size(), c.sleeps + 6);
    EXPECT_EQ(s.reports[0].state, start);
    EXPECT_EQ(s.reports[0].dev, CAMERA_DEV_ID);
    EXPECT_EQ(s.reports[0].maxnum, c.announced);
    EXPECT_EQ(s.reports[1], (Progress{wait, CAMERA_DEV_ID, 0, 0}));
    for (std::size_t k = 0; k < c.sleeps; ++k) {
        EXPECT_EQ(s.reports[2 + k].state, wait);
        EXPECT_EQ(s.reports[2 + k].num, 0u);
        EXPECT_GE(s.reports[2 + k].maxnum, 1u); // elapsed + 1
    }
    const Progress& waitEnd = s.reports[2 + c.sleeps];
    EXPECT_EQ(waitEnd.state, wait);
    // The wait lasted at least its whole steps.
    EXPECT_GE(waitEnd.maxnum - waitEnd.num, c.rebootWait * 1000);
    EXPECT_EQ(s.reports[3 + c.sleeps], (Progress{reconnect, CAMERA_DEV_ID, 0, 0}));
    // Back before the first reopen attempt: no intermediate reconnect report.
    EXPECT_EQ(s.reports[4 + c.sleeps].state, reconnect);
    EXPECT_NE(s.reports[4 + c.sleeps].num, 0u);
    EXPECT_EQ(s.reports[5 + c.sleeps].state, end);
    EXPECT_EQ(s.reports[5 + c.sleeps].num, s.reports[0].num); // t0 of the start report
    EXPECT_EQ(s.reports[5 + c.sleeps].maxnum, s.reports[4 + c.sleeps].maxnum);

    EXPECT_EQ(s.camera->RebootCount(), c.rebootsSent);
    EXPECT_EQ(s.camera->Mode(), c.modeAfter);
    EXPECT_TRUE(s.cam->Pipes().BulkInEpt.has_value());
    EXPECT_EQ(EngineTestAccess::TotalDownloadTime(s.engine), c.downloadTimeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, RebootWaitTest,
    ::testing::Values(
        // 5200 ms in steps of 500 (5200 / 50 would be too short): 11 sleeps.
        WaitCase{"applicationDefaults", Procedure::Application, 5, 0, CAM_REBOOT_START, 5200, 11, 1,
                 SimMode::Application, 0},
        // 45200 ms in steps of 904: 50 sleeps; the download time is used up.
        WaitCase{"applicationAfterDownload", Procedure::Application, 5, 40000, CAM_REBOOT_START,
                 45200, 50, 1, SimMode::Application, 0},
        WaitCase{"bootDefaults", Procedure::Boot, 5, 1234, CAM_BOOT_REBOOT_START, 5000, 11, 1,
                 SimMode::CameraBootloader, 1234},
        WaitCase{"reconnectDefaults", Procedure::Reconnect, 5, 1234, CAM_RECONNECT_REBOOT_START,
                 5000, 11, 0, SimMode::Application, 1234},
        // A wait of 0 is announced as 0, yet one step of 500 ms is still slept.
        WaitCase{"bootNoWait", Procedure::Boot, 0, 0, CAM_BOOT_REBOOT_START, 0, 1, 1,
                 SimMode::CameraBootloader, 0},
        WaitCase{"reconnectNoWait", Procedure::Reconnect, 0, 0, CAM_RECONNECT_REBOOT_START, 0, 1, 0,
                 SimMode::Application, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RebootTest, ReconnectSendsNoTelegram) {
    EngineOnSim s;
    s.SetDevices({});
    const auto before = s.camera->TelegramCount();
    ASSERT_EQ(s.engine.ReconnectCamera(), RESULT_OK);
    EXPECT_EQ(s.camera->TelegramCount(), before);
}

// The camera's declared time and no more: 2,200 ms, where whole steps of 500 ms took 2,500.
// A packet that asks for no wait gets none.
TEST(RebootTest, TheWaitEndsWhenItsTimeIsUp) {
    for (const std::uint32_t rebootWait : {2u, 0u}) {
        sim::SimCameraConfig config = SmallCamera();
        config.rebootTimeMs = 50;
        EngineOnSim s(config, 5); // 300 ticks are 60 ms of real time
        s.SetDevices({});
        s.Timing().RebootWait = rebootWait;
        ASSERT_EQ(s.engine.RebootCamera(), RESULT_OK);
        const Progress* waitEnd = nullptr;
        for (const Progress& p : s.reports) // the last wait report: start tick, end tick
            if (p.state == CAM_REBOOT_WAIT)
                waitEnd = &p;
        ASSERT_NE(waitEnd, nullptr);
        const std::uint32_t waited = waitEnd->maxnum - waitEnd->num;
        const std::uint32_t declared = rebootWait * 1000 + 200;
        EXPECT_GE(waited, declared) << rebootWait;
        // Whole steps of 500 ms would have taken 2,500 and 500 ms.
        EXPECT_LT(waited, declared + 300) << rebootWait;
    }
}

TEST(RebootTest, DurationsAreTakenModuloTheTickWrap) {
    ScopedFixedWaits fixed;
    EngineOnSim s(SmallCamera(), 100, 0xFFFFF000u); // wraps during the wait
    s.SetDevices({});
    ASSERT_EQ(s.engine.RebootCamera(), RESULT_OK);
    EXPECT_EQ(s.Count(CAM_REBOOT_WAIT), 13u);
    const Progress* end = s.Last(CAM_REBOOT_END);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(end->maxnum - end->num, 5200u);
    EXPECT_LT(end->maxnum - end->num, 1000000u); // not a wrapped difference
}

struct NeverBackCase {
    const char* name;
    Procedure procedure;
    std::uint32_t family;
    bool endReports; // CAM_RECONNECT and the end report without the error bit
    std::uint32_t retryPause;
};

class RebootNeverBackTest : public ::testing::TestWithParam<NeverBackCase> {};

TEST_P(RebootNeverBackTest, ReturnsTheReopenErrorAfterTheTimeout) {
    const NeverBackCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({});
    s.Timing().ReconnectTimeout = 10;
    EngineTestAccess::TotalDownloadTime(s.engine) = 777;
    if (c.procedure == Procedure::Reconnect)
        s.camera->Unplug();
    else
        s.camera->InjectFault(Fault(SimFaultKind::NeverComeBack));

    EXPECT_EQ(RunProcedure(s.engine, c.procedure), ERR_DEVICE_UNEXPECTED);

    const std::uint32_t reconnect = c.family | 3, end = c.family | 1;
    EXPECT_EQ(s.reports.front().state, c.family);
    const Progress& last = s.reports.back();
    if (c.endReports) {
        ASSERT_GE(s.reports.size(), 2u);
        const Progress& rec = s.reports[s.reports.size() - 2];
        EXPECT_EQ(rec.state, reconnect);
        EXPECT_EQ(last.state, end);
        EXPECT_EQ(last.num, s.reports.front().num);
        // the reconnection gave up only after its time-out
        EXPECT_GE(rec.maxnum - rec.num, 10000u);
    } else {
        EXPECT_EQ(last.state, reconnect | PROGSTATE_ERROR);
        EXPECT_GE(last.maxnum - last.num, 10000u); // start and end tick, not an error code
        EXPECT_EQ(s.Count(end), 0u);
    }
    // Reports while reconnecting: at most one per retry pause of 250 ms with RebootCamera
    // (interval 10 s / 50), at most one a second otherwise.
    std::size_t between = 0;
    for (const auto& p : s.reports)
        between += p.state == reconnect && p.num == 0 && p.maxnum != 0;
    EXPECT_GE(between, 1u);
    EXPECT_LE(between, c.procedure == Procedure::Application ? 40u : 10u);
    EXPECT_FALSE(s.cam->Pipes().BulkInEpt.has_value()); // the interface stays closed
    EXPECT_EQ(EngineTestAccess::TotalDownloadTime(s.engine),
              c.procedure == Procedure::Application ? 0u : 777u);
}

INSTANTIATE_TEST_SUITE_P(Procedures, RebootNeverBackTest,
                         ::testing::Values(NeverBackCase{"application", Procedure::Application,
                                                         CAM_REBOOT_START, false, 250},
                                           NeverBackCase{"boot", Procedure::Boot,
                                                         CAM_BOOT_REBOOT_START, true, 100},
                                           NeverBackCase{"reconnect", Procedure::Reconnect,
                                                         CAM_RECONNECT_REBOOT_START, true, 100}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RebootTest, ComesBackAfterSomeRetries) {
    sim::SimCameraConfig config = SmallCamera();
    config.rebootTimeMs = 9000; // longer than the fixed wait of 5.2 s
    EngineOnSim s(config);
    s.SetDevices({});
    ASSERT_EQ(s.engine.RebootCamera(), RESULT_OK);
    const Progress* end = s.Last(CAM_REBOOT_END);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(end->maxnum - end->num, 9000u);
    EXPECT_EQ(s.camera->Mode(), SimMode::Application);
}

struct CommandFailCase {
    const char* name;
    Procedure procedure;
    std::uint32_t family;
};

class RebootCommandFailTest : public ::testing::TestWithParam<CommandFailCase> {};

TEST_P(RebootCommandFailTest, IsReportedAndReturnedBeforeAnyWait) {
    const CommandFailCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({});
    EngineTestAccess::TotalDownloadTime(s.engine) = 4321;
    s.cam->CloseInterface(); // the command cannot be sent
    const std::uint32_t t0 = GetTickCount32();

    EXPECT_EQ(RunProcedure(s.engine, c.procedure), ERR_PIPES);

    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_EQ(s.reports[0], (Progress{c.family | PROGSTATE_ERROR, CAMERA_DEV_ID, ERR_PIPES, 0}));
    EXPECT_LT(TicksSince(t0), 5000u);
    EXPECT_EQ(s.camera->RebootCount(), 0u);
    EXPECT_EQ(EngineTestAccess::TotalDownloadTime(s.engine), 4321u);
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, RebootCommandFailTest,
    ::testing::Values(CommandFailCase{"application", Procedure::Application, CAM_REBOOT_START},
                      CommandFailCase{"boot", Procedure::Boot, CAM_BOOT_REBOOT_START}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RebootTest, ADeviceOptionIgnoresARejectedRebootCommand) {
    EngineOnSim s;
    DEVICE_DESC d = MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0xFF);
    d.Options = DEVICE_OPTION_IGNORE_REBOOT_FAIL;
    s.SetDevices({MakeDevice("FX3", FX3_CODE, UPDATE_FLAG_FLASH, 0xFF), d});
    s.cam->CloseInterface(); // the command fails, the camera comes back by the reopen

    EXPECT_EQ(s.engine.RebootCamera(), RESULT_OK);
    EXPECT_EQ(s.reports.front().state, CAM_REBOOT_START);
    EXPECT_EQ(s.reports.back().state, CAM_REBOOT_END);
}

} // namespace
} // namespace qir::test
