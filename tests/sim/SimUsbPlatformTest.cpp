// The simulated bus behind the USB platform seam.
#include "sim/SimUsbPlatform.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "sim/SimCamera.h"
#include "tests/support/ScriptedUsbDevice.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qir::sim {
namespace {

class SimBus : public ::testing::Test {
protected:
    ScopedFastClock clock{1000};
    std::shared_ptr<SimCamera> camera = std::make_shared<SimCamera>();
    SimUsbPlatform bus{camera};

    bool Send(std::uint16_t code) {
        CTelegram t(code, 5);
        t.Seal();
        std::uint32_t len = 8;
        UsbPipeStatus st;
        return bus.BulkTransfer(BULK_OUT_ENDPOINT, t.data(), len, 200, st);
    }
};

TEST_F(SimBus, CountsOnlyTheCameraDeviceSet) {
    auto other = DefaultSimCameraConfig();
    other.vendorId = 0x1234;
    bus.Attach(std::make_shared<SimCamera>(other));
    EXPECT_EQ(bus.CountDevices(), 1);
    auto rom = DefaultSimCameraConfig();
    rom.startMode = SimMode::Fx3RomBootloader;
    bus.Attach(std::make_shared<SimCamera>(rom));
    EXPECT_EQ(bus.CountDevices(), 2);
}

TEST_F(SimBus, OpenReportsIdsAndEndpointsCloseForgetsThem) {
    EXPECT_EQ(bus.VendorId(), 0);
    ASSERT_TRUE(bus.Open());
    EXPECT_TRUE(bus.IsOpen());
    EXPECT_EQ(bus.ProductId(), 0x0006);
    EXPECT_EQ(bus.Endpoints().size(), 3u);
    bus.Close();
    EXPECT_FALSE(bus.IsOpen());
    EXPECT_TRUE(bus.Endpoints().empty());
    EXPECT_EQ(bus.ProductId(), 0x0006); // ids of the last open stay readable
}

TEST_F(SimBus, InTimesOutAndTheLateAnswerWaitsForTheNextRead) {
    auto slow = DefaultSimCameraConfig();
    slow.responseDelayMs = 50000;
    auto cam = std::make_shared<SimCamera>(slow);
    SimUsbPlatform b(cam);
    ASSERT_TRUE(b.Open());
    CTelegram t(CMD_GET_CAMERA_TYPE, 5);
    t.Seal();
    std::uint32_t len = 8;
    UsbPipeStatus st;
    ASSERT_TRUE(b.BulkTransfer(BULK_OUT_ENDPOINT, t.data(), len, 200, st));
    std::vector<std::uint8_t> buf(512);
    len = 512;
    const std::uint32_t t0 = GetTickCount32();
    EXPECT_FALSE(b.BulkTransfer(BULK_IN_ENDPOINT, buf.data(), len, 300, st));
    EXPECT_GE(TicksSince(t0), 300u);
    EXPECT_EQ(st.osStatus, SIM_OS_TIMEOUT);
    EXPECT_NE(st.usbStatus, USB_STATUS_DEVICE_GONE);
    // The host's abort does not reach the device: the answer is read once it is ready.
    b.AbortPipe(BULK_IN_ENDPOINT);
    EXPECT_EQ(cam->ClearHaltCount(), 0u);
    SleepTicks(50000);
    len = 512;
    ASSERT_TRUE(b.BulkTransfer(BULK_IN_ENDPOINT, buf.data(), len, 300, st));
    EXPECT_EQ(buf[0], 0x90); // 0x0110's answer
}

TEST_F(SimBus, DeviceThatLeftIsGoneEvenWhenBackUntilReopened) {
    ASSERT_TRUE(bus.Open());
    camera->Unplug();
    camera->Plug();
    std::vector<std::uint8_t> buf(512);
    std::uint32_t len = 512;
    UsbPipeStatus st;
    EXPECT_FALSE(bus.BulkTransfer(BULK_IN_ENDPOINT, buf.data(), len, 200, st));
    EXPECT_EQ(st.usbStatus, USB_STATUS_DEVICE_GONE);
    EXPECT_NE(st.osStatus, 0u);
    EXPECT_FALSE(Send(CMD_GET_CAMERA_TYPE));
    ASSERT_TRUE(bus.Open());
    EXPECT_TRUE(Send(CMD_GET_CAMERA_TYPE));
}

TEST_F(SimBus, TransfersWithoutAnOpenDeviceFail) {
    EXPECT_FALSE(Send(CMD_GET_CAMERA_TYPE));
    std::uint8_t b = 0;
    std::uint32_t moved = 0;
    EXPECT_FALSE(bus.ControlTransfer(UsbDirection::DeviceToHost, 0xA0, 0, 0, &b, 1, moved));
    EXPECT_EQ(camera->TelegramCount(), 0u);
}

TEST_F(SimBus, TheDefaultPortIsTheFirstPortOfTheSuperSpeedBus) {
    const auto listed = bus.ListDevices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].port, "2-1");
}

struct PortCase {
    const char* port;
    const char* usb2Port;
    UsbSpeed speed;
    const char* shownAt;
    const char* otherName; // the physical port's name on the other bus
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.port << (c.speed == UsbSpeed::High ? " high speed" : " SuperSpeed");
}

class SimBusPort : public ::testing::TestWithParam<PortCase> {};

// A device shows up under the name of the bus it enumerated on, and a set narrowed to one port
// by either of its names holds it, as the host finds a port's companion; other ports do not.
TEST_P(SimBusPort, DeviceIsListedUnderItsBusNameAndFoundUnderBothNames) {
    const PortCase& c = GetParam();
    auto device = std::make_shared<test::ScriptedUsbDevice>(CameraVendorId(), 0x0006, c.speed);
    SimUsbPlatform b;
    b.Attach(device, c.port, c.usb2Port);
    const auto listed = b.ListDevices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].port, c.shownAt);
    for (const char* name : {c.shownAt, c.otherName}) {
        b.SetPort(name);
        EXPECT_EQ(b.CountDevices(), 1) << name;
        EXPECT_TRUE(b.Open()) << name;
    }
    for (const std::string other : {"1-1", "2-1", "3-9"}) {
        if (other == c.shownAt || other == c.otherName)
            continue;
        b.SetPort(other);
        EXPECT_EQ(b.CountDevices(), 0) << other;
        EXPECT_FALSE(b.Open()) << other;
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, SimBusPort,
                         ::testing::Values(PortCase{"2-1", "", UsbSpeed::Super, "2-1", "1-1"},
                                           PortCase{"2-1", "", UsbSpeed::High, "1-1", "2-1"},
                                           PortCase{"4-2.3", "", UsbSpeed::High, "3-2.3", "4-2.3"},
                                           PortCase{"4-2.3", "", UsbSpeed::Super, "4-2.3", "3-2.3"},
                                           PortCase{"1-1", "", UsbSpeed::High, "1-1",
                                                    "1-1"}, // no lower bus: same name
                                           PortCase{"2-1", "5-7", UsbSpeed::High, "5-7", "2-1"},
                                           PortCase{"2-1", "5-7", UsbSpeed::Super, "2-1", "5-7"}));

// A camera whose ROM boot loader enumerates at high speed moves to the USB 2 bus: the device the
// host had open is gone, and a set narrowed to its SuperSpeed port finds it on the companion.
TEST(SimBusSpeed, ReenumerationAtTheOtherSpeedMovesTheDeviceToTheOtherBus) {
    auto device = std::make_shared<test::ScriptedUsbDevice>(CameraVendorId(), 0x0006);
    SimUsbPlatform all(device);
    SimUsbPlatform narrowed(device);
    narrowed.SetPort("2-1");
    ASSERT_TRUE(narrowed.Open());

    device->Reenumerate(UsbSpeed::High);
    ASSERT_EQ(all.ListDevices().size(), 1u);
    EXPECT_EQ(all.ListDevices()[0].port, "1-1");
    EXPECT_EQ(narrowed.CountDevices(), 1);
    std::uint8_t byte = 0;
    std::uint32_t length = 1;
    UsbPipeStatus status;
    EXPECT_FALSE(narrowed.BulkTransfer(0x01, &byte, length, 100, status));
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);

    device->Reenumerate(UsbSpeed::Super);
    EXPECT_EQ(all.ListDevices()[0].port, "2-1");
    EXPECT_TRUE(narrowed.Open());
}

} // namespace
} // namespace qir::sim
