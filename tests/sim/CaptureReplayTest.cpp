// A capture from a host (usbmon, without the tool's comments about opens) replayed as a camera:
// devices appear at their captured addresses after the time they took to appear, with ids from
// the descriptors read or guessed from what they were asked, and the transfers fail as they
// failed then, after the time they took.
#include "camera/CamUpdateFx3.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "sim/ReplayUsbPlatform.h"
#include "sim/SimUsbPlatform.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qir::test {
namespace {

sim::CapturedTransfer Transfer(std::uint8_t endpoint, std::uint16_t bus, std::uint8_t device,
                               std::uint64_t atMs, std::uint64_t tookMs) {
    sim::CapturedTransfer t;
    t.endpoint = endpoint;
    t.bus = bus;
    t.device = device;
    t.submittedUs = atMs * 1000;
    t.completedUs = (atMs + tookMs) * 1000;
    t.completed = true;
    return t;
}

// The camera answers a telegram, restarts into the FX3 ROM boot loader, which shows up at a new
// address 3 s later and takes a vendor request.
sim::UsbCaptureContents HostCapture() {
    sim::UsbCaptureContents c;
    sim::CapturedTransfer out = Transfer(0x01, 2, 5, 0, 0);
    out.out = {0x04, 0x0f, 0x08, 0x00, 0x1b, 0, 0, 0};
    c.transfers.push_back(out);
    sim::CapturedTransfer in = Transfer(0x81, 2, 5, 1, 1);
    in.requested = 512;
    in.in = {0x84, 0x0f, 0x09, 0x00, 0, 0, 0x01, 0, 0x27};
    c.transfers.push_back(in);
    sim::CapturedTransfer request = Transfer(0x00, 1, 7, 3000, 0);
    request.control = true;
    request.setup = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x40, 0x04, 0x00};
    request.out = {1, 2, 3, 4};
    c.transfers.push_back(request);
    for (std::size_t k = 0; k < c.transfers.size(); ++k)
        c.transfers[k].number = static_cast<std::uint32_t>(k + 1);
    return c;
}

TEST(CaptureReplay, AHostCaptureShowsItsDevicesAtTheirAddressesAndTimes) {
    ScopedFastClock clock(1000);
    sim::ReplayUsbPlatform usb(std::make_shared<sim::CaptureReplay>(HostCapture()));
    ASSERT_EQ(usb.CountDevices(), 1);
    ASSERT_TRUE(usb.Open());
    EXPECT_EQ(usb.VendorId(), CameraVendorId()); // asked bulk transfers: the camera
    EXPECT_EQ(usb.ProductId(), CAMERA_APP_PRODUCT_ID);
    EXPECT_EQ(usb.Endpoints().size(), 3u);
    EXPECT_EQ(usb.Address().bus, 2);
    EXPECT_EQ(usb.Address().device, 5);

    std::uint8_t telegram[8] = {0x04, 0x0f, 0x08, 0x00, 0x1b, 0, 0, 0};
    std::uint32_t length = sizeof telegram;
    UsbPipeStatus status;
    EXPECT_TRUE(usb.BulkTransfer(0x01, telegram, length, 200, status));
    std::uint8_t answer[512] = {};
    length = sizeof answer;
    ASSERT_TRUE(usb.BulkTransfer(0x81, answer, length, 200, status));
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(answer[0], 0x84);
    EXPECT_EQ(answer[8], 0x27);

    // The camera left; the ROM boot loader comes after the 3 s it took in the capture.
    usb.Close();
    EXPECT_EQ(usb.CountDevices(), 0);
    EXPECT_FALSE(usb.Open());
    SleepTicks(3000);
    ASSERT_TRUE(usb.Open());
    EXPECT_EQ(usb.VendorId(), FX3_BOOT_VENDOR_ID); // asked vendor requests only
    EXPECT_EQ(usb.ProductId(), FX3_BOOT_PRODUCT_ID);
    EXPECT_EQ(usb.Endpoints().size(), 1u);
    EXPECT_EQ(usb.Address().bus, 1);
    std::uint8_t words[4] = {1, 2, 3, 4};
    std::uint32_t moved = 0;
    EXPECT_TRUE(usb.ControlTransfer(UsbDirection::HostToDevice, 0xA0, 0, 0x4000, words, 4, moved));

    // A transfer beyond the capture ends the replay.
    length = sizeof telegram;
    EXPECT_FALSE(usb.BulkTransfer(0x01, telegram, length, 200, status));
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);
    EXPECT_EQ(usb.CountDevices(), 0);
}

// The descriptors the host read name the devices; another device on the captured bus (a disk's
// bulk transfers) is not the camera's and is left out.
TEST(CaptureReplay, TheDescriptorsReadNameTheDevicesAndLeaveOthersOut) {
    sim::UsbCaptureContents capture = HostCapture();
    sim::CapturedTransfer disk = Transfer(0x02, 2, 9, 0, 0);
    disk.out = {0x55, 0x53, 0x42, 0x43};
    capture.transfers.insert(capture.transfers.begin(), disk);
    capture.devices.push_back({2, 9, 0x0781, 0x5581});
    capture.devices.push_back({2, 5, CameraVendorId(), 0x0007});
    auto replay = std::make_shared<sim::CaptureReplay>(capture);
    EXPECT_EQ(replay->TransferCount(), 3u);
    sim::ReplayUsbPlatform usb(replay);
    ASSERT_TRUE(usb.Open());
    EXPECT_EQ(usb.VendorId(), CameraVendorId());
    EXPECT_EQ(usb.ProductId(), 0x0007);
}

struct Failure {
    std::int32_t captured; // usbmon status
    std::uint32_t osStatus;
    std::uint32_t usbStatus;
};

class CaptureReplayFailure : public ::testing::TestWithParam<Failure> {};

// A transfer that failed in the capture fails alike, after the time it took then.
TEST_P(CaptureReplayFailure, FailsAsCapturedAfterItsTime) {
    ScopedFastClock clock(1000);
    sim::UsbCaptureContents capture;
    sim::CapturedTransfer in = Transfer(0x81, 2, 5, 0, 400);
    in.number = 1;
    in.requested = 512;
    in.status = GetParam().captured;
    capture.transfers.push_back(in);
    sim::ReplayUsbPlatform usb(std::make_shared<sim::CaptureReplay>(capture));
    ASSERT_TRUE(usb.Open());
    std::uint8_t answer[512];
    std::uint32_t length = sizeof answer;
    UsbPipeStatus status;
    const std::uint32_t start = GetTickCount32();
    EXPECT_FALSE(usb.BulkTransfer(0x81, answer, length, 1000, status));
    EXPECT_GE(TicksSince(start), 400u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(status.osStatus, GetParam().osStatus);
    EXPECT_EQ(status.usbStatus, GetParam().usbStatus);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureReplay, CaptureReplayFailure,
    ::testing::Values(Failure{-ENOENT, sim::SIM_OS_TIMEOUT, sim::SIM_USB_STATUS_CANCELED},
                      Failure{-ECONNRESET, sim::SIM_OS_TIMEOUT, sim::SIM_USB_STATUS_CANCELED},
                      Failure{-ENODEV, sim::SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE},
                      Failure{-EPROTO, sim::SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE},
                      Failure{-EPIPE, sim::SIM_OS_STALL, sim::SIM_USB_STATUS_STALL}));

} // namespace
} // namespace qir::test
