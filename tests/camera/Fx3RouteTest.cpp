// Opening the camera and the FX3 boot-loader route on the simulated bus.
#include "CameraOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "tests/support/FixedWaits.h"

#include <gmock/gmock.h>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using sim::SimMode;

// Starts from the default simulated camera and changes only its start mode and the product ID it
// reports. The default 0x0006 is the ID HoldInBoot accepts, as the wrongProduct case's log line
// "must be 0x6" shows, so most callers pass that check.
sim::SimCameraConfig Config(SimMode mode, std::uint16_t productId = 0x0006) {
    auto config = sim::DefaultSimCameraConfig();
    config.startMode = mode;
    config.productId = productId;
    return config;
}

// The false argument leaves the interface unopened. With one camera on the bus, OpenCamera
// succeeds but still knows no pipe, so a telegram is refused with ERR_PIPES. With a second camera
// attached, or with none at all, OpenCamera itself reports ERR_PIPES.
TEST(OpenCamera, NotExactlyOneCameraOnTheBus) {
    CameraOnSim s(sim::DefaultSimCameraConfig(), false);
    EXPECT_EQ(s.cam->OpenCamera(), RESULT_OK);
    EXPECT_FALSE(s.cam->Pipes().BulkInEpt); // no pipe is known yet
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), ERR_PIPES);

    s.bus->Attach(std::make_shared<sim::SimCamera>());
    EXPECT_EQ(s.cam->OpenCamera(), ERR_PIPES);

    CameraOnSim none(sim::DefaultSimCameraConfig(), false);
    none.camera->Unplug();
    EXPECT_EQ(none.cam->OpenCamera(), ERR_PIPES);
}

// A reopen that fails while the camera is unplugged must not leave stale pipes behind. Otherwise a
// command issued after the camera returns would reach it through them.
TEST(ReopenInterface, FailedReopenLeavesNoPipesForAStrayTelegram) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(0x8203, 200), RESULT_OK);
    s.camera->Unplug();
    EXPECT_EQ(s.cam->ReopenInterface(), ERR_DEVICE_UNEXPECTED);
    EXPECT_TRUE(s.Logged("ReopenInterface Open failed"));
    s.camera->Plug();
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), ERR_PIPES);
    // Only the telegram from the first ControlCommand reached the camera. The refused command was
    // never sent, although the camera was plugged in again.
    EXPECT_EQ(s.camera->TelegramCount(), 1u);
    EXPECT_EQ(s.cam->ReopenInterface(), RESULT_OK);
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), RESULT_OK);
}

// In ROM boot loader mode the device offers no bulk pipes, so ReopenInterface fails and leaves the
// OUT pipe unset.
TEST(ReopenInterface, DeviceWithoutBulkPipes) {
    CameraOnSim s(Config(SimMode::Fx3RomBootloader), false);
    EXPECT_EQ(s.cam->ReopenInterface(), ERR_PIPES);
    EXPECT_FALSE(s.cam->Pipes().BulkOutEpt);
}

// The ROM boot loader is recognised from the bus IDs alone, so inBoot becomes 1 without a single
// telegram.
TEST(IsBootloader, RomBootLoaderIdsAnswerWithoutATelegram) {
    CameraOnSim s(Config(SimMode::Fx3RomBootloader), false);
    ASSERT_EQ(s.cam->OpenCamera(), RESULT_OK);
    int inBoot = 0;
    EXPECT_EQ(s.cam->IsBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 1);
    EXPECT_EQ(s.camera->TelegramCount(), 0u);
}

// In CameraBootloader mode the IDs do not tell, so IsBootloader sends exactly one
// CMD_QUERY_BOOTLOADER and takes inBoot = 1 from its answer.
TEST(IsBootloader, CameraIsAsked) {
    CameraOnSim s(Config(SimMode::CameraBootloader));
    int inBoot = 0;
    EXPECT_EQ(s.cam->IsBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 1);
    EXPECT_EQ(s.camera->ReceivedCodes(), std::vector<std::uint16_t>{CMD_QUERY_BOOTLOADER});
}

// The wait for the FX3's boot ends when its ROM boot loader is on the bus (the camera's 1 s
// reset here), at most the fixed 6 s, which QIR_FIXED_WAITS restores.
TEST(HoldInBoot, ResetsTheCameraIntoTheRomBootLoader) {
    {
        // These braces end the lifetimes of both this camera and ScopedFixedWaits before the
        // second run starts.
        CameraOnSim s;
        ScopedFixedWaits fixed;
        const std::uint32_t t0 = GetTickCount32();
        ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
        EXPECT_GE(TicksSince(t0), 6000u);
    }
    CameraOnSim s;
    const std::uint32_t t0 = GetTickCount32();
    ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
    EXPECT_GE(TicksSince(t0), 1000u);
    EXPECT_LT(TicksSince(t0), 6000u);
    // HoldInBoot sends exactly two telegrams, in this order: FX3_DEV_CODE, then the reset. The
    // selectFails case shows that a failure of the first stops the second.
    EXPECT_EQ(s.camera->ReceivedCodes(),
              (std::vector<std::uint16_t>{FX3_DEV_CODE, CMD_FX3_RESET_TO_BOOT}));
    EXPECT_EQ(s.LogLines().size(), 8u); // 4 info lines, 2 exchanges of 2 trace lines
    // These four are the info lines counted above.
    EXPECT_TRUE(s.Logged("boot loader is NOT running"));
    EXPECT_TRUE(s.Logged("FX3 reset -> HoldInBoot"));
    EXPECT_TRUE(s.Logged("Wait for FX3 booting"));
    EXPECT_TRUE(s.Logged("Wait for FX3 booting done"));
    // After the reset the host holds no pipe and the bus is closed, while the simulated camera now
    // sits in its ROM boot loader.
    EXPECT_FALSE(s.cam->Pipes().BulkInEpt);
    EXPECT_FALSE(s.bus->IsOpen());
    EXPECT_EQ(s.camera->Mode(), SimMode::Fx3RomBootloader);
}

// Describes one HoldInBoot run. It gives the camera's start mode and product ID, the faults
// injected by command code and the expected result. It also lists the exact codes that must reach
// the camera, the log lines that must appear and whether the boot wait ran.
struct HoldCase {
    const char* name;
    SimMode mode;
    std::uint16_t productId;
    std::vector<sim::SimFault> faults;
    Result result;
    std::vector<std::uint16_t> sent;
    std::vector<std::string> lines;
    bool waited; // the 6 s boot wait ran
};

class HoldInBootCases : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldInBootCases, ResultTelegramsLogAndWait) {
    const HoldCase& c = GetParam();
    // The interface is left unopened. The codes in c.sent show that HoldInBoot reaches the camera
    // on its own.
    CameraOnSim s(Config(c.mode, c.productId), false);
    for (const auto& f : c.faults)
        s.camera->InjectFault(f);
    const std::uint32_t t0 = GetTickCount32();
    EXPECT_EQ(s.cam->HoldInBoot(), c.result);
    // The log tells whether the wait ran; the clock only that it was not cut short (a busy
    // machine stretches any run on the fast clock).
    EXPECT_EQ(s.Logged("Wait for FX3 booting done"), c.waited);
    if (c.waited) {
        EXPECT_GE(TicksSince(t0), 6000u);
    }
    EXPECT_EQ(s.camera->ReceivedCodes(), c.sent);
    for (const auto& l : c.lines)
        EXPECT_TRUE(s.Logged(l)) << l;
    // Each case, whether it succeeds or fails, ends with the bus closed and no OUT pipe.
    EXPECT_FALSE(s.bus->IsOpen());
    EXPECT_FALSE(s.cam->Pipes().BulkOutEpt);
}

// The product-ID and boot-loader checks stop before any telegram. A not-supported answer to the
// reset is logged as an error, yet it counts as success and the wait still runs. Any other error
// code is returned unchanged and skips the wait. An empty bus gives ERR_FX3_RESET.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldInBootCases,
    ::testing::Values(
        HoldCase{"wrongProduct",
                 SimMode::Application,
                 0x0007,
                 {},
                 ERR_DEVICE_UNEXPECTED,
                 {},
                 {"ERROR: Wrong device connected PID 0x7 must be 0x6"},
                 false},
        HoldCase{"alreadyInRomBootLoader",
                 SimMode::Fx3RomBootloader,
                 0x0006,
                 {},
                 RESULT_OK,
                 {},
                 {"Cypress default ID so boot loader is running"},
                 false},
        HoldCase{"resetNotSupportedStillWaits",
                 SimMode::Application,
                 0x0006,
                 {Fault(SimFaultKind::NotSupported, CMD_FX3_RESET_TO_BOOT)},
                 RESULT_OK,
                 {FX3_DEV_CODE, CMD_FX3_RESET_TO_BOOT},
                 {"ERROR Error Control Command:  0x80341020", "Wait for FX3 booting done"},
                 true},
        HoldCase{"resetFails",
                 SimMode::Application,
                 0x0006,
                 {Fault(SimFaultKind::ErrorCode, CMD_FX3_RESET_TO_BOOT, 0x80341234u)},
                 0x80341234u,
                 {FX3_DEV_CODE, CMD_FX3_RESET_TO_BOOT},
                 {"ERROR Error Control Command:  0x80341234"},
                 false},
        HoldCase{"selectFails",
                 SimMode::Application,
                 0x0006,
                 {Fault(SimFaultKind::ErrorCode, FX3_DEV_CODE, 0x80341234u)},
                 0x80341234u,
                 {FX3_DEV_CODE},
                 {"ERROR Error Control Command: 0x80341234"},
                 false},
        HoldCase{"nothingOnTheBus", SimMode::OffBus, 0x0006, {}, ERR_FX3_RESET, {}, {}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// With the camera present the call returns at once and logs nothing. It also leaves the interface
// open, since ControlCommand succeeds even though CameraOnSim did not open it.
TEST(WaitForEnumeration, CameraPresentNeedsNoWait) {
    CameraOnSim s(sim::DefaultSimCameraConfig(), false);
    EXPECT_EQ(s.cam->WaitForEnumeration(), RESULT_OK);
    EXPECT_TRUE(s.LogLines().empty());
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), RESULT_OK);
}

// With no camera, one line is logged per second, counting down from 60 to 0. That gives 61 lines
// over at least 61000 ticks, then the error line, 62 in all.
TEST(WaitForEnumeration, CameraAbsentLogs61WaitLinesThenTheError) {
    CameraOnSim s(sim::DefaultSimCameraConfig(), false);
    s.camera->Unplug();
    const std::uint32_t t0 = GetTickCount32();
    EXPECT_EQ(s.cam->WaitForEnumeration(), ERR_DEVICE_UNEXPECTED);
    EXPECT_GE(TicksSince(t0), 61000u);
    const auto lines = s.LogLines();
    ASSERT_EQ(lines.size(), 62u);
    for (int i = 0; i <= 60; ++i)
        EXPECT_EQ(lines[i], "Wait for FX3 enumeration " + std::to_string(60 - i) + " seconds");
    EXPECT_EQ(lines[61], "ERROR Error: No QIR USB3 device found");
    EXPECT_FALSE(s.bus->IsOpen());
}

// The ROM boot loader is not the camera the loaded firmware brings up: the wait goes on for the
// camera (with the fixed waits, it opens the loader and finds no pipes).
TEST(WaitForEnumeration, RomBootLoaderIsNoCamera) {
    {
        CameraOnSim s(Config(SimMode::Fx3RomBootloader), false);
        ScopedFixedWaits fixed;
        EXPECT_EQ(s.cam->WaitForEnumeration(), ERR_PIPES);
        EXPECT_FALSE(s.bus->IsOpen());
    }
    // Without the fixed waits, the loader is treated like an empty bus. The result is
    // ERR_DEVICE_UNEXPECTED with the same "No QIR USB3 device found" line.
    CameraOnSim s(Config(SimMode::Fx3RomBootloader), false);
    EXPECT_EQ(s.cam->WaitForEnumeration(), ERR_DEVICE_UNEXPECTED);
    EXPECT_TRUE(s.Logged("ERROR Error: No QIR USB3 device found"));
    EXPECT_FALSE(s.bus->IsOpen());
}

} // namespace
} // namespace qir::test
