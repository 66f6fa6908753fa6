// The erase procedure on the simulated camera: the worker thread, the reports per slice, the
// result handed back, the selection kept for programming, and a failure at every step.
#include "tests/engine/EngineOnSim.h"
#include "tests/engine/SlowCamera.h"

#include "camera/CommandCodes.h"
#include "sim/SimFault.h"

#include <algorithm>

namespace qir::test {
namespace {

using sim::SimFaultKind;

// The steps of the slices: 1, 2, 3, ... up to maxnum and then repeated; 100 once at the end.
void ExpectSlices(const EngineOnSim& s, std::uint32_t maxnum, bool ended) {
    std::vector<std::uint32_t> nums;
    for (const auto& p : s.reports)
        if (p.state == DEV_ERASE) {
            nums.push_back(p.num);
            EXPECT_EQ(p.maxnum, maxnum);
        }
    ASSERT_FALSE(nums.empty());
    for (std::size_t k = 0; k + 1 < nums.size(); ++k)
        EXPECT_EQ(nums[k], std::min<std::uint32_t>(static_cast<std::uint32_t>(k + 1), maxnum));
    if (ended) {
        EXPECT_EQ(nums.back(), 100u);
    }
}

// Where slices are counted or time limits nest closely the clock runs slower, so that a slice of
// a few ticks or the margin between two limits is not swallowed by the scheduler.
constexpr std::uint32_t SLOW_SPEEDUP = 20;

sim::SimCameraConfig FpgaErasing(std::uint32_t ms) {
    sim::SimCameraConfig config = SmallCamera();
    config.devices[1].eraseTimeMs = ms;
    return config;
}

TEST(EraseTest, ErasesOnAWorkerAndReportsEachSlice) {
    EngineOnSim s(FpgaErasing(1500), SLOW_SPEEDUP);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE, 0x3FF, 2)});
    const auto old = Pattern(MEMORY_SIZE);
    ASSERT_TRUE(s.camera->SetMemory(FPGA_CODE, 0, old));

    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);

    EXPECT_EQ(s.camera->Memory(FPGA_CODE), std::vector<std::uint8_t>(MEMORY_SIZE, 0xFF));
    EXPECT_EQ(s.camera->EraseCount(), 1u);
    EXPECT_EQ(s.Milestones(), (std::vector<std::uint32_t>{DEV_SELECT, DEV_ERASE_START,
                                                          DEV_ERASE_END, DEV_DESELECT}));
    EXPECT_EQ(s.reports[1], (Progress{DEV_ERASE_START, 0, 0, 100}));
    // The simulated erase lasts 1.5 s, polled every 20 ms.
    EXPECT_GE(s.Count(DEV_ERASE), 5u);
    ExpectSlices(s, 100, true);
    const Progress* end = s.Last(DEV_ERASE_END);
    EXPECT_GE(end->maxnum - end->num, 1500u);
    EXPECT_FALSE(s.reportedOffThread);
    EXPECT_FALSE(s.camera->Selected().has_value());
    EXPECT_TRUE(s.Logged("ProgErase: ThreadFuncErase started "));
    EXPECT_TRUE(s.Logged("CallErase start dev_id 0 "));
    EXPECT_TRUE(s.Logged("CallErase Call EraseFlash timeout 4000"));
    EXPECT_TRUE(s.Logged("CallErase Call EraseFlash done ret 0x0"));
    EXPECT_TRUE(s.Logged("ThreadFuncErase before return ret= 0x0"));
    EXPECT_TRUE(s.Logged("ProgErase: call progstate state DEV_ERASE devid 0 num 1 maxnum 100"));
    EXPECT_TRUE(s.Logged("ProgErase: EraseFlash done error 0x0"));
    EXPECT_TRUE(s.Logged("ProgErase: progstate DEV_ERASE_END called"));
}

TEST(EraseTest, ErasesAnEepromWithItsOwnCommand) {
    EngineOnSim s;
    s.SetDevices(
        {MakeDevice("EEPROM", EEPROM_CODE, UPDATE_FLAG_EEPROM | UPDATE_FLAG_ERASE, 0xFF, 3)});
    ASSERT_TRUE(s.camera->SetMemory(EEPROM_CODE, 0, Pattern(64)));
    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);
    EXPECT_EQ(s.Memory(EEPROM_CODE, 64), std::vector<std::uint8_t>(64, 0xFF));
    EXPECT_TRUE(s.Logged("CallErase Call EraseEEprom timeout 5000"));
    EXPECT_TRUE(s.Logged("CallErase Call EraseFlash done ret 0x0"));
}

TEST(EraseTest, AnEraseLongerThanItsTimeRepeatsTheLastStep) {
    // The step scale ends after 1 s; the erase takes 2 s, its command gives up after 3 s.
    EngineOnSim s(FpgaErasing(2000), SLOW_SPEEDUP / 2);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0xFF, 1)});
    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);
    ExpectSlices(s, 100, true);
    std::size_t atMax = 0;
    for (const auto& p : s.reports)
        atMax += p.state == DEV_ERASE && p.num == 100;
    EXPECT_GE(atMax, 3u);
}

TEST(EraseTest, AnEraseTimeOfZeroPollsEveryMillisecond) {
    EngineOnSim s(FpgaErasing(300), SLOW_SPEEDUP);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0xFF, 0)});
    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);
    ExpectSlices(s, 100, true);
    EXPECT_GE(s.Count(DEV_ERASE), 10u);
    EXPECT_TRUE(s.Logged("CallErase Call EraseFlash timeout 2000"));
}

TEST(EraseTest, KeptSelectedForTheProgrammingThatFollows) {
    EngineOnSim s;
    s.SetDevices(
        {MakeDevice("FPGA", FPGA_CODE,
                    UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_KEEP_SELECTED, 0xFF, 2)});
    s.engine.SetTaskFlags(0, TASK_PROG);
    ASSERT_EQ(s.engine.GetTaskFlags(0) & TASK_ERASE_KEEP_SELECTED, TASK_ERASE_KEEP_SELECTED);
    const std::size_t first = s.camera->TelegramCount();

    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);

    EXPECT_EQ(s.Count(DEV_DESELECT), 0u);
    EXPECT_EQ(s.CodesSince(first), (std::vector<std::uint16_t>{FPGA_CODE, CMD_ERASE_FLASH}));
    EXPECT_EQ(s.camera->Selected(), FPGA_CODE);
}

struct EraseFailCase {
    const char* name;
    std::uint32_t flags;
    std::vector<sim::SimFault> faults;
    Result expected;
    std::vector<std::uint32_t> milestones;
    std::uint32_t speedup = 100;
};

class EraseFailTest : public ::testing::TestWithParam<EraseFailCase> {};

TEST_P(EraseFailTest, EndsWithTheFailureAndItsReports) {
    const EraseFailCase& c = GetParam();
    EngineOnSim s(SmallCamera(), c.speedup);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, c.flags, 0xFF, 2)});
    for (const auto& f : c.faults)
        s.camera->InjectFault(f);

    EXPECT_EQ(s.engine.ProgErase(0), c.expected);

    EXPECT_EQ(s.Milestones(), c.milestones);
    const Progress* end = s.Last(DEV_ERASE_END | PROGSTATE_ERROR);
    if (end != nullptr) {
        EXPECT_EQ(end->num, c.expected);
    }
    EXPECT_FALSE(s.reportedOffThread);
}

constexpr std::uint32_t FLASH = UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE;
constexpr std::uint32_t CAM_ERROR = 0x80341077u;
const std::vector<std::uint32_t> FAILED_ERASE = {DEV_SELECT, DEV_ERASE_START,
                                                 DEV_ERASE_END | PROGSTATE_ERROR, DEV_DESELECT};

INSTANTIATE_TEST_SUITE_P(
    Faults, EraseFailTest,
    ::testing::Values(
        EraseFailCase{"selectRejected",
                      FLASH,
                      {Fault(SimFaultKind::ErrorCode, FPGA_CODE, CAM_ERROR)},
                      CAM_ERROR,
                      {DEV_SELECT | PROGSTATE_ERROR}},
        EraseFailCase{"eraseRejected",
                      FLASH,
                      {Fault(SimFaultKind::ErrorCode, CMD_ERASE_FLASH, CAM_ERROR)},
                      CAM_ERROR,
                      FAILED_ERASE},
        // The camera never answers: the command gives up after EraseTime + 2 s.
        EraseFailCase{"eraseUnanswered",
                      FLASH,
                      {Fault(SimFaultKind::NoResponse, CMD_ERASE_FLASH)},
                      ERR_BULK_TRANSFER,
                      FAILED_ERASE,
                      SLOW_SPEEDUP},
        EraseFailCase{"neitherFlashNorEeprom", UPDATE_FLAG_ERASE, {}, ERR_NO_DEVICE, FAILED_ERASE},
        EraseFailCase{"releaseRejected",
                      FLASH,
                      {Fault(SimFaultKind::ErrorCode, CMD_RELEASE_DEVICE, CAM_ERROR)},
                      CAM_ERROR,
                      {DEV_SELECT, DEV_ERASE_START, DEV_ERASE_END, DEV_DESELECT | PROGSTATE_ERROR}},
        // The camera falls off the bus during the erase: the erase fails, the release too,
        // and the erase's failure is the one returned.
        EraseFailCase{"cameraGoneDuringErase",
                      FLASH,
                      {Fault(SimFaultKind::DropOffBus, CMD_ERASE_FLASH)},
                      ERR_DEVICE_GONE,
                      {DEV_SELECT, DEV_ERASE_START, DEV_ERASE_END | PROGSTATE_ERROR,
                       DEV_DESELECT | PROGSTATE_ERROR}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EraseTest, AThreadThatCannotBeCreatedFailsTheErase) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, FLASH, 0xFF, 2)});
    NoThreads noThreads;
    EXPECT_EQ(s.engine.ProgErase(0), ERR_THREAD_CREATE);
    EXPECT_EQ(s.Milestones(), FAILED_ERASE);
    EXPECT_EQ(s.Count(DEV_ERASE), 0u);
    EXPECT_EQ(s.camera->EraseCount(), 0u);
    EXPECT_FALSE(s.camera->Selected().has_value());
}

TEST(EraseTest, AWorkerPastItsDeadlineIsReportedAndThenJoined) {
    EngineOnSim s(SmallCamera(), SLOW_SPEEDUP);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, FLASH, 0xFF, 1)});
    // The erase command reaches the camera only after 8 s, past the deadline of 1 + 5 s.
    SlowCamera slow(*s.cam, CMD_ERASE_FLASH, 8000);
    EngineTestAccess::SetCameras(s.engine, &slow, s.cam.get());
    const std::size_t first = s.camera->TelegramCount();

    EXPECT_EQ(s.engine.ProgErase(0), ERR_THREAD_TIMEOUT);

    EXPECT_TRUE(slow.slowDone); // the worker has ended before ProgErase returns
    EXPECT_EQ(s.Milestones(), FAILED_ERASE);
    EXPECT_EQ(s.Last(DEV_ERASE_END | PROGSTATE_ERROR)->num, ERR_THREAD_TIMEOUT);
    ExpectSlices(s, 100, false);
    // The release went to the camera only after the late erase had been answered.
    EXPECT_EQ(s.CodesSince(first),
              (std::vector<std::uint16_t>{FPGA_CODE, CMD_ERASE_FLASH, CMD_RELEASE_DEVICE}));
    EXPECT_TRUE(s.Logged("ProgErase: EraseFlash done error 0xa0114005"));
    EXPECT_FALSE(s.reportedOffThread);
}

struct SelectCase {
    const char* name;
    std::uint32_t flags;
    bool altSelectCamera;
    std::vector<std::uint16_t> codesBeforeErase;
    std::size_t reconnects; // reconnection start reports
};

class SelectionTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectionTest, SelectsAsTheDeviceAsks) {
    const SelectCase& c = GetParam();
    sim::SimCameraConfig config = SmallCamera();
    config.devices[1].altSelect = c.altSelectCamera;
    config.rebootTimeMs = 100;
    EngineOnSim s(config);
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, FLASH | c.flags, 0xFF, 1)});
    const std::size_t first = s.camera->TelegramCount();

    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);

    auto codes = s.CodesSince(first);
    codes.resize(c.codesBeforeErase.size());
    EXPECT_EQ(codes, c.codesBeforeErase);
    EXPECT_EQ(s.Count(CAM_RECONNECT_REBOOT_START), c.reconnects);
    EXPECT_EQ(s.reports.front().state, DEV_SELECT);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SelectionTest,
    ::testing::Values(
        SelectCase{"plain", 0, false, {FPGA_CODE, CMD_ERASE_FLASH}, 0},
        // The second select is refused, then the follow-up probe is not known: selected.
        SelectCase{"alternative",
                   UPDATE_FLAG_ALT_SELECT,
                   true,
                   {FPGA_CODE, FPGA_CODE, 0x0614, CMD_ERASE_FLASH},
                   0},
        // Closed and reopened right after the selection; the erase follows.
        SelectCase{"reconnect", UPDATE_FLAG_RECONNECT, false, {FPGA_CODE, CMD_ERASE_FLASH}, 1}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace qir::test
