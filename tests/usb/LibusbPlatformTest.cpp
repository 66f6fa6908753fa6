// The libusb adapter against devices emulated at the kernel interface: every call below goes
// through libusb and usbfs ioctls into the emulated device.

#include "camera/LibusbPlatform.h"
#include "core/Settings.h"
#include "tests/usb/EchoTelegramDevice.h"
#include "tests/usb/EmulatedUsbDevice.h"
#include "tests/usb/UsbTestbed.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace qir::test {
namespace {

constexpr std::uint16_t CAMERA_PID = 0x0006;

class LibusbPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_testbed.InMockEnvironment()) << "run this program under umockdev-wrapper";
    }

    // Plugs a device and waits until the bus shows it.
    EchoTelegramDevice& Plug(std::uint16_t vendorId, std::uint16_t productId) {
        m_models.push_back(std::make_unique<EchoTelegramDevice>(vendorId, productId));
        m_devices.push_back(std::make_unique<EmulatedUsbDevice>(
            m_testbed, *m_models.back(), static_cast<int>(m_devices.size()) + 1));
        EXPECT_TRUE(m_devices.back()->WaitSettled());
        return *m_models.back();
    }

    // A 0x0F04 query telegram as the transport sends it: 5 bytes, padded to 8.
    static std::array<std::uint8_t, 8> QueryTelegram() { return {0x04, 0x0F, 0x05, 0x00, 0x18}; }

    // Declared in teardown order: the platform goes first, the testbed last.
    UsbTestbed m_testbed;
    std::vector<std::unique_ptr<EchoTelegramDevice>> m_models;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> m_devices;
};

struct CountCase {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> devices;
    int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class DeviceSetTest : public LibusbPlatformTest,
                      public ::testing::WithParamInterface<CountCase> {};

TEST_P(DeviceSetTest, CountsTheCameraVendorAndTheFx3BootLoaderOnly) {
    for (const auto& [vid, pid] : GetParam().devices)
        Plug(vid, pid);
    LibusbPlatform platform;
    EXPECT_EQ(platform.CountDevices(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bus, DeviceSetTest,
    ::testing::Values(
        CountCase{"Empty", {}, 0},
        CountCase{"OneCamera", {{DEFAULT_CAMERA_VID, CAMERA_PID}}, 1},
        CountCase{"TwoCameras", {{DEFAULT_CAMERA_VID, CAMERA_PID}, {DEFAULT_CAMERA_VID, 0x0007}}, 2},
        CountCase{"CameraAndBootLoader", {{DEFAULT_CAMERA_VID, CAMERA_PID}, {0x04B4, 0x00F3}}, 2},
        CountCase{"OtherDevicesOnly", {{0x04B4, 0x00F1}, {0x1D6B, 0x0003}}, 0},
        CountCase{"CameraAmongOthers", {{0x1D6B, 0x0003}, {DEFAULT_CAMERA_VID, CAMERA_PID}}, 1}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

TEST_F(LibusbPlatformTest, OpenClaimsInterfaceZeroAndReadsIdsAndEndpoints) {
    Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    EXPECT_TRUE(platform.IsOpen());
    EXPECT_EQ(m_devices[0]->InterfacesClaimed(), 1);
    EXPECT_EQ(platform.VendorId(), DEFAULT_CAMERA_VID);
    EXPECT_EQ(platform.ProductId(), CAMERA_PID);
    const std::vector<UsbEndpoint> endpoints = platform.Endpoints();
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0].address, 0x00);
    EXPECT_EQ(endpoints[0].type, UsbTransferType::Control);
    EXPECT_EQ(endpoints[1].address, 0x81);
    EXPECT_EQ(endpoints[1].type, UsbTransferType::Bulk);
    EXPECT_EQ(endpoints[2].address, 0x01);
    EXPECT_EQ(endpoints[2].type, UsbTransferType::Bulk);

    platform.Close();
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_TRUE(platform.Endpoints().empty());
    EXPECT_EQ(m_devices[0]->InterfacesClaimed(), 0);
    // The ids of the last open stay readable.
    EXPECT_EQ(platform.ProductId(), CAMERA_PID);
}

TEST_F(LibusbPlatformTest, OpenFailsWithoutADeviceOfTheSet) {
    Plug(0x1D6B, 0x0003);
    LibusbPlatform platform;
    EXPECT_FALSE(platform.Open());
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_TRUE(platform.Endpoints().empty());
}

TEST_F(LibusbPlatformTest, ReopenClosesTheOpenDeviceFirst) {
    Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(m_devices[0]->InterfacesClaimed(), 1);
}

TEST_F(LibusbPlatformTest, TelegramExchangeOnTheBulkPipes) {
    EchoTelegramDevice& camera = Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    for (int round = 0; round < 3; ++round) {
        std::array<std::uint8_t, 8> command = QueryTelegram();
        std::uint32_t length = command.size();
        UsbPipeStatus status{1, 1};
        ASSERT_TRUE(platform.BulkTransfer(0x01, command.data(), length, 200, status));
        EXPECT_EQ(length, 8u);
        EXPECT_EQ(status.osStatus, 0u);
        EXPECT_EQ(status.usbStatus, 0u);

        std::array<std::uint8_t, 512> response{};
        length = response.size();
        ASSERT_TRUE(platform.BulkTransfer(0x81, response.data(), length, 200, status));
        ASSERT_EQ(length, 5u);
        EXPECT_EQ(response[0], 0x84);
        EXPECT_EQ(response[1], 0x0F);
        EXPECT_EQ(response[2], 0x05);
        EXPECT_EQ(response[4], static_cast<std::uint8_t>(0x84 + 0x0F + 0x05));
    }
    EXPECT_EQ(camera.TelegramCount(), 3);
}

TEST_F(LibusbPlatformTest, InTimeoutCancelsTheRequestAndDiscardsTheLateResponse) {
    EchoTelegramDevice& camera = Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    camera.SetSilent(true);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    std::array<std::uint8_t, 8> command = QueryTelegram();
    std::uint32_t length = command.size();
    UsbPipeStatus status;
    ASSERT_TRUE(platform.BulkTransfer(0x01, command.data(), length, 100, status));

    std::array<std::uint8_t, 512> response{};
    length = response.size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform.BulkTransfer(0x81, response.data(), length, 100, status));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(length, 0u);
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, 0u);  // a timeout is not a vanished device
    // The timed-out request was cancelled at the device before the call returned.
    EXPECT_EQ(m_devices[0]->DiscardCount(), 1);
    EXPECT_EQ(camera.DiscardedResponses(), 1);

    // Nothing is pending any more: the abort sends nothing, and the pipe works on.
    platform.AbortPipe(0x81);
    EXPECT_EQ(m_devices[0]->ClearHaltCount(), 0);
    camera.SetSilent(false);
    command = QueryTelegram();
    length = command.size();
    ASSERT_TRUE(platform.BulkTransfer(0x01, command.data(), length, 200, status));
    length = response.size();
    ASSERT_TRUE(platform.BulkTransfer(0x81, response.data(), length, 200, status));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(response[0], 0x84);
}

TEST_F(LibusbPlatformTest, AbortClearsTheHaltOfAStalledPipeOnly) {
    EchoTelegramDevice& camera = Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    camera.StallNextIn();
    std::array<std::uint8_t, 512> response{};
    std::uint32_t length = response.size();
    UsbPipeStatus status;
    EXPECT_FALSE(platform.BulkTransfer(0x81, response.data(), length, 200, status));
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, 0u);

    platform.AbortPipe(0x81);
    EXPECT_EQ(m_devices[0]->ClearHaltCount(), 1);
    platform.AbortPipe(0x81);  // the halt is cleared once
    EXPECT_EQ(m_devices[0]->ClearHaltCount(), 1);
}

TEST_F(LibusbPlatformTest, VanishedDeviceReportsDeviceGone) {
    EchoTelegramDevice& camera = Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    camera.SetSilent(true);
    std::array<std::uint8_t, 8> command = QueryTelegram();
    std::uint32_t length = command.size();
    UsbPipeStatus status;
    ASSERT_TRUE(platform.BulkTransfer(0x01, command.data(), length, 200, status));

    // The cable is pulled while the IN request waits for the response.
    std::thread pull([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        camera.LeaveBus();
    });
    std::array<std::uint8_t, 512> response{};
    length = response.size();
    const bool ok = platform.BulkTransfer(0x81, response.data(), length, 5000, status);
    pull.join();
    EXPECT_FALSE(ok);
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);

    // Every later transfer on the stale handle says the same; the device has left the set.
    ASSERT_TRUE(m_devices[0]->WaitSettled());
    command = QueryTelegram();
    length = command.size();
    EXPECT_FALSE(platform.BulkTransfer(0x01, command.data(), length, 200, status));
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);
    EXPECT_EQ(platform.CountDevices(), 0);
    platform.Close();
    EXPECT_FALSE(platform.Open());
}

TEST_F(LibusbPlatformTest, DeviceBackWithOtherIdsIsFoundAgain) {
    EchoTelegramDevice& camera = Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    camera.LeaveBus();
    ASSERT_TRUE(m_devices[0]->WaitSettled());
    EXPECT_EQ(platform.CountDevices(), 0);
    camera.JoinBus(0x04B4, 0x00F3);
    ASSERT_TRUE(m_devices[0]->WaitSettled());
    EXPECT_EQ(platform.CountDevices(), 1);
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(platform.VendorId(), 0x04B4);
    EXPECT_EQ(platform.ProductId(), 0x00F3);
    EXPECT_EQ(m_devices[0]->PlugCount(), 2);
}

TEST_F(LibusbPlatformTest, ControlRequestRefusedByTheDeviceFails) {
    Plug(DEFAULT_CAMERA_VID, CAMERA_PID);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    std::array<std::uint8_t, 1> byte{};
    std::uint32_t transferred = 7;
    EXPECT_FALSE(platform.ControlTransfer(UsbDirection::DeviceToHost, 0xA0, 0, 0, byte.data(),
                                          1, transferred));
    EXPECT_EQ(transferred, 0u);
}

TEST_F(LibusbPlatformTest, TransfersWithoutAnOpenDeviceFail) {
    LibusbPlatform platform;
    std::array<std::uint8_t, 8> command = QueryTelegram();
    std::uint32_t length = command.size();
    UsbPipeStatus status;
    EXPECT_FALSE(platform.BulkTransfer(0x01, command.data(), length, 200, status));
    EXPECT_NE(status.osStatus, 0u);
    std::uint32_t transferred = 0;
    EXPECT_FALSE(platform.ControlTransfer(UsbDirection::HostToDevice, 0xA0, 0, 0, nullptr, 0,
                                          transferred));
}

} // namespace
} // namespace qir::test
