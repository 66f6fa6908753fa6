// The libusb adapter against the simulated camera emulated at the kernel interface: every call
// below goes through libusb and usbfs requests into the emulated device.

#include "camera/LibusbPlatform.h"
#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "tests/support/TempDir.h"
#include "tests/usb/EchoTelegramDevice.h"
#include "tests/usb/UsbEmulationFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace qir::test {
namespace {

using sim::SimCamera;
using sim::SimFault;
using sim::SimFaultKind;
using sim::SimMode;

constexpr std::uint16_t CAMERA_PID = 0x0006;
constexpr std::uint8_t OUT = 0x01;
constexpr std::uint8_t IN = 0x81;

SimFault Fault(SimFaultKind kind) {
    SimFault fault;
    fault.kind = kind;
    return fault;
}

// The boot loader query 0x0F04 as the transport sends it: 5 bytes, padded to 8.
std::array<std::uint8_t, 8> QueryTelegram() {
    return {0x04, 0x0F, 0x05, 0x00, 0x18};
}

class LibusbPlatformTest : public UsbEmulationFixture {
protected:
    bool Send(LibusbPlatform& platform, UsbPipeStatus& status, std::uint32_t timeoutMs = 200) {
        std::array<std::uint8_t, 8> command = QueryTelegram();
        std::uint32_t length = command.size();
        const bool ok = platform.BulkTransfer(OUT, command.data(), length, timeoutMs, status);
        if (ok) {
            EXPECT_EQ(length, command.size());
        }
        return ok;
    }
    bool Receive(LibusbPlatform& platform, UsbPipeStatus& status, std::uint32_t timeoutMs = 200) {
        m_received = 512;
        m_response.fill(0);
        return platform.BulkTransfer(IN, m_response.data(), m_received, timeoutMs, status);
    }

    std::array<std::uint8_t, 512> m_response{};
    std::uint32_t m_received = 0;
};

struct BusDevice {
    std::uint16_t vendorId;
    std::uint16_t productId;
    SimMode mode;
};

struct CountCase {
    const char* name;
    std::vector<BusDevice> devices;
    int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceSetTest : public LibusbPlatformTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(DeviceSetTest, CountsTheCameraVendorAndTheFx3BootLoaderOnly) {
    for (const BusDevice& d : GetParam().devices) {
        sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
        config.vendorId = d.vendorId;
        config.productId = d.productId;
        config.startMode = d.mode;
        PlugCamera(config);
    }
    LibusbPlatform platform;
    EXPECT_EQ(platform.CountDevices(), GetParam().expected);
}

constexpr BusDevice CAMERA{DEFAULT_CAMERA_VID, CAMERA_PID, SimMode::Application};
constexpr BusDevice CAMERA_OTHER_PID{DEFAULT_CAMERA_VID, 0x0007, SimMode::Application};
constexpr BusDevice FX3_LOADER{DEFAULT_CAMERA_VID, CAMERA_PID, SimMode::Fx3RomBootloader};
constexpr BusDevice HUB{0x1D6B, 0x0003, SimMode::Application};
constexpr BusDevice OTHER_CYPRESS{0x04B4, 0x00F1, SimMode::Application};

INSTANTIATE_TEST_SUITE_P(
    Bus, DeviceSetTest,
    ::testing::Values(CountCase{"Empty", {}, 0}, CountCase{"OneCamera", {CAMERA}, 1},
                      CountCase{"TwoCameras", {CAMERA, CAMERA_OTHER_PID}, 2},
                      CountCase{"FX3BootLoaderAlone", {FX3_LOADER}, 1},
                      CountCase{"CameraAndFX3BootLoader", {CAMERA, FX3_LOADER}, 2},
                      CountCase{"OtherDevicesOnly", {HUB, OTHER_CYPRESS}, 0},
                      CountCase{"CameraAmongOthers", {HUB, CAMERA, OTHER_CYPRESS}, 1}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

TEST_F(LibusbPlatformTest, OpenClaimsInterfaceZeroAndReadsIdsAndEndpoints) {
    PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    EXPECT_TRUE(platform.IsOpen());
    EXPECT_EQ(Device().InterfacesClaimed(), 1);
    EXPECT_EQ(platform.VendorId(), DEFAULT_CAMERA_VID);
    EXPECT_EQ(platform.ProductId(), CAMERA_PID);
    const std::vector<UsbEndpoint> endpoints = platform.Endpoints();
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0].address, 0x00);
    EXPECT_EQ(endpoints[0].type, UsbTransferType::Control);
    for (std::size_t i = 1; i < endpoints.size(); ++i)
        EXPECT_EQ(endpoints[i].type, UsbTransferType::Bulk);
    EXPECT_TRUE((endpoints[1].address == IN && endpoints[2].address == OUT) ||
                (endpoints[1].address == OUT && endpoints[2].address == IN));

    platform.Close();
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_TRUE(platform.Endpoints().empty());
    EXPECT_EQ(Device().InterfacesClaimed(), 0);
    EXPECT_EQ(platform.ProductId(), CAMERA_PID); // the ids of the last open stay readable
}

TEST_F(LibusbPlatformTest, OpenFailsWithoutADeviceOfTheSet) {
    sim::SimCameraConfig hub = sim::DefaultSimCameraConfig();
    hub.vendorId = 0x1D6B;
    PlugCamera(hub);
    LibusbPlatform platform;
    EXPECT_FALSE(platform.Open());
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_TRUE(platform.Endpoints().empty());
    EXPECT_EQ(platform.VendorId(), 0);
}

TEST_F(LibusbPlatformTest, OpenAgainClosesTheOpenDeviceFirst) {
    PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(Device().InterfacesClaimed(), 1);
}

TEST_F(LibusbPlatformTest, TelegramExchangeOnTheBulkPipes) {
    SimCamera& camera = PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    for (int round = 0; round < 3; ++round) {
        UsbPipeStatus status{1, 1};
        ASSERT_TRUE(Send(platform, status));
        EXPECT_EQ(status.osStatus, 0u);
        EXPECT_EQ(status.usbStatus, 0u);
        ASSERT_TRUE(Receive(platform, status));
        // A success response to 0x0F04 whose checksum fits its length field.
        ASSERT_GE(m_received, 5u);
        EXPECT_EQ(m_response[0], 0x84);
        EXPECT_EQ(m_response[1], 0x0F);
        const std::uint32_t length = m_response[2] | (m_response[3] << 8);
        ASSERT_EQ(length, m_received);
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i + 1 < length; ++i)
            sum = static_cast<std::uint8_t>(sum + m_response[i]);
        EXPECT_EQ(m_response[length - 1], sum);
    }
    // The camera got the padded telegram byte for byte.
    const auto telegrams = camera.ReceivedTelegrams();
    ASSERT_EQ(telegrams.size(), 3u);
    const std::array<std::uint8_t, 8> sent = QueryTelegram();
    EXPECT_EQ(telegrams[0].raw, std::vector<std::uint8_t>(sent.begin(), sent.end()));
}

TEST_F(LibusbPlatformTest, InTimeoutCancelsTheRequestOnTheHostOnly) {
    SimCamera& camera = PlugCamera();
    SimFault late = Fault(SimFaultKind::LateResponse);
    late.delayMs = 300;
    camera.InjectFault(late);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    UsbPipeStatus status;
    ASSERT_TRUE(Send(platform, status));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Receive(platform, status, 100));
    // libusb's timeouts run in real time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(m_received, 0u);
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, 0u); // a timeout is not a vanished device
    // The timed-out request was taken back by the kernel before the call returned.
    EXPECT_EQ(Device().DiscardCount(), 1);

    // Nothing is pending any more: the abort sends nothing to the device.
    platform.AbortPipe(IN);
    EXPECT_EQ(Device().ClearHaltCount(), 0);
    EXPECT_EQ(camera.ClearHaltCount(), 0u);
    // The camera finished the command anyway: its answer is what the next read gets.
    ASSERT_TRUE(Receive(platform, status, 1000));
    EXPECT_EQ(m_response[0], 0x84);
    EXPECT_EQ(camera.TelegramCount(), 1u);
}

// The simulated camera never stalls its bulk pipes; the echo device can.
TEST_F(LibusbPlatformTest, AbortClearsTheHaltOfAStalledPipeOnly) {
    auto& echo = Plug(std::make_unique<EchoTelegramDevice>(DEFAULT_CAMERA_VID, CAMERA_PID));
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    echo.StallNextIn();
    UsbPipeStatus status;
    EXPECT_FALSE(Receive(platform, status));
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, 0u);
    platform.AbortPipe(OUT); // not stalled: nothing sent
    EXPECT_EQ(Device().ClearHaltCount(), 0);
    platform.AbortPipe(IN);
    EXPECT_EQ(Device().ClearHaltCount(), 1);
    platform.AbortPipe(IN); // the halt is cleared once
    EXPECT_EQ(Device().ClearHaltCount(), 1);

    ASSERT_TRUE(Send(platform, status));
    ASSERT_TRUE(Receive(platform, status));
    EXPECT_EQ(m_received, 5u);
    EXPECT_EQ(echo.TelegramCount(), 1);
}

TEST_F(LibusbPlatformTest, DevicePulledDuringAnInTransferIsReportedGone) {
    SimCamera& camera = PlugCamera();
    camera.InjectFault(Fault(SimFaultKind::NoResponse));
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    UsbPipeStatus status;
    ASSERT_TRUE(Send(platform, status));

    std::thread pull([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        camera.Unplug();
    });
    const bool ok = Receive(platform, status, 5000);
    pull.join();
    EXPECT_FALSE(ok);
    EXPECT_NE(status.osStatus, 0u);
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);

    // Later transfers on the stale handle say the same; the device has left the set.
    ASSERT_TRUE(Device().WaitSettled());
    EXPECT_FALSE(Send(platform, status));
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);
    EXPECT_EQ(platform.CountDevices(), 0);
    EXPECT_FALSE(platform.Open());
}

TEST_F(LibusbPlatformTest, DeviceThatDroppedOffBeforeTheResponseIsReportedGone) {
    SimCamera& camera = PlugCamera();
    camera.InjectFault(Fault(SimFaultKind::DropOffBus));
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    UsbPipeStatus status;
    ASSERT_TRUE(Send(platform, status));
    EXPECT_FALSE(Receive(platform, status));
    EXPECT_EQ(status.usbStatus, USB_STATUS_DEVICE_GONE);
}

TEST_F(LibusbPlatformTest, DeviceBackOnTheBusIsFoundUnderItsNewAddress) {
    SimCamera& camera = PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());

    camera.Unplug();
    ASSERT_TRUE(Device().WaitSettled());
    EXPECT_EQ(platform.CountDevices(), 0);
    camera.Plug();
    ASSERT_TRUE(Device().WaitSettled());
    EXPECT_EQ(platform.CountDevices(), 1);
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(platform.ProductId(), CAMERA_PID);
    EXPECT_EQ(Device().PlugCount(), 2);
    UsbPipeStatus status;
    ASSERT_TRUE(Send(platform, status));
    ASSERT_TRUE(Receive(platform, status));
}

TEST_F(LibusbPlatformTest, VendorRequestsReachTheFx3BootLoader) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.startMode = SimMode::Fx3RomBootloader;
    SimCamera& camera = PlugCamera(config);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(platform.VendorId(), 0x04B4);
    EXPECT_EQ(platform.ProductId(), 0x00F3);
    EXPECT_EQ(platform.Endpoints().size(), 1u); // the ROM loader has the control endpoint only

    std::array<std::uint8_t, 16> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint32_t transferred = 0;
    ASSERT_TRUE(platform.ControlTransfer(UsbDirection::HostToDevice, 0xA0, 0x0100, 0x4000,
                                         data.data(), data.size(), transferred));
    EXPECT_EQ(transferred, data.size());
    EXPECT_EQ(camera.Fx3Ram(0x40000100, data.size()),
              std::vector<std::uint8_t>(data.begin(), data.end()));

    std::array<std::uint8_t, 16> back{};
    ASSERT_TRUE(platform.ControlTransfer(UsbDirection::DeviceToHost, 0xA0, 0x0100, 0x4000,
                                         back.data(), back.size(), transferred));
    EXPECT_EQ(transferred, back.size());
    EXPECT_EQ(back, data);
    const auto requests = camera.ControlRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].setupType, 0x40);
    EXPECT_EQ(requests[1].setupType, 0xC0);
}

TEST_F(LibusbPlatformTest, VendorRequestRefusedByTheApplicationFails) {
    PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    std::array<std::uint8_t, 1> byte{};
    std::uint32_t transferred = 7;
    EXPECT_FALSE(platform.ControlTransfer(UsbDirection::DeviceToHost, 0xA0, 0, 0, byte.data(), 1,
                                          transferred));
    EXPECT_EQ(transferred, 0u);
}

TEST_F(LibusbPlatformTest, TransfersWithoutAnOpenDeviceFail) {
    LibusbPlatform platform;
    UsbPipeStatus status;
    EXPECT_FALSE(Send(platform, status));
    EXPECT_NE(status.osStatus, 0u);
    std::uint32_t transferred = 0;
    EXPECT_FALSE(
        platform.ControlTransfer(UsbDirection::HostToDevice, 0xA0, 0, 0, nullptr, 0, transferred));
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// A halt left on the IN endpoint by an earlier open (a program that ended without clearing
// it) would refuse every answer; the next open clears it.
TEST_F(LibusbPlatformTest, OpenClearsAHaltLeftByAnEarlierOpen) {
    auto& echo = Plug(std::make_unique<EchoTelegramDevice>(DEFAULT_CAMERA_VID, CAMERA_PID));
    UsbPipeStatus status;
    {
        LibusbPlatform first;
        ASSERT_TRUE(first.Open());
        echo.StallNextIn();
        EXPECT_FALSE(Receive(first, status));
    } // closed without aborting the pipe
    EXPECT_EQ(Device().ClearHaltCount(), 0);

    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(Device().ClearHaltCount(), 1);
    ASSERT_TRUE(Send(platform, status));
    ASSERT_TRUE(Receive(platform, status));
    EXPECT_EQ(m_received, 5u);

    // A clean endpoint is left alone at the next open.
    platform.Close();
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(Device().ClearHaltCount(), 1);
}

TEST_F(LibusbPlatformTest, KernelDriverIsDetachedForTheClaimAndAttachedAgainAfter) {
    PlugCamera();
    Device().BindKernelDriver(true);
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(Device().KernelDriverDetaches(), 1);
    EXPECT_FALSE(Device().KernelDriverBound());
    EXPECT_EQ(Device().InterfacesClaimed(), 1);
    platform.Close();
    EXPECT_EQ(Device().InterfacesClaimed(), 0);
    EXPECT_TRUE(Device().KernelDriverBound());
    EXPECT_EQ(Device().KernelDriverAttaches(), 1);
}

// The camera's bulk endpoints take 1024-byte packets: an answer read into 512 bytes is asked
// for as one whole packet, so a device that sends more than asked cannot overflow the read.
TEST_F(LibusbPlatformTest, InTransfersAreWholePackets) {
    PlugCamera();
    LibusbPlatform platform;
    ASSERT_TRUE(platform.Open());
    UsbPipeStatus status;
    ASSERT_TRUE(Send(platform, status));
    ASSERT_TRUE(Receive(platform, status));
    EXPECT_EQ(Device().LastInUrbLength(), 1024);
    EXPECT_EQ(m_received, 9u); // the 0x0F04 answer, as long as it is
    EXPECT_EQ(m_response[0], 0x84);
}

// udev gives the user at the seat access to a new node a moment after the kernel made it, as for
// a camera that has just re-enumerated: the open waits for it, and nothing about a missing udev
// rule is logged.
TEST_F(LibusbPlatformTest, OpenWaitsUntilUdevGaveAccessToTheNewNode) {
    constexpr auto DELAY = std::chrono::milliseconds(200);
    SimCamera& camera = PlugCamera();
    TempDir dir;
    CProgLog log(dir / "qir.programmer.log");
    LibusbPlatform platform;
    platform.SetLog(&log);
    SeatUserAccess user;
    ASSERT_TRUE(platform.Open());
    platform.Close();

    Device().SetNodeAccessDelay(DELAY);
    camera.Unplug();
    ASSERT_TRUE(Device().WaitSettled());
    const auto plugged = std::chrono::steady_clock::now();
    camera.Plug();
    ASSERT_TRUE(Device().WaitSettled());
    ASSERT_TRUE(platform.Open());
    EXPECT_GE(std::chrono::steady_clock::now() - plugged, DELAY);
    EXPECT_EQ(Device().InterfacesClaimed(), 1);
    const std::string text = ReadWholeFile(log.FileName());
    EXPECT_NE(text.find("LibusbPlatform open: no access to the device node yet, waiting up to "
                        "2000 ms for udev to grant it"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("LIBUSB_ERROR_ACCESS"), std::string::npos) << text;
    EXPECT_EQ(text.find("udev rule"), std::string::npos) << text;
}

// The clock the simulated camera and the open's wait read, installed before the emulated
// devices whose watcher threads read it and removed after them.
struct FastClockFirst {
    ScopedFastClock m_clock{100};
};

class LibusbPlatformFastClockTest : private FastClockFirst, public LibusbPlatformTest {};

// A node that stays closed to the user (no udev rule for the camera) is given up after 2 s of
// the tick clock, and only then is the permission problem logged, with what to do about it.
TEST_F(LibusbPlatformFastClockTest, NodeThatStaysClosedIsReportedWithTheUdevHint) {
    SimCamera& camera = PlugCamera();
    TempDir dir;
    CProgLog log(dir / "qir.programmer.log");
    LibusbPlatform platform;
    platform.SetLog(&log);
    SeatUserAccess user;
    Device().SetNodeAccessDelay(std::chrono::hours(1));
    camera.Unplug();
    ASSERT_TRUE(Device().WaitSettled());
    camera.Plug();
    ASSERT_TRUE(Device().WaitSettled());

    const std::uint32_t t0 = GetTickCount32();
    EXPECT_FALSE(platform.Open());
    EXPECT_GE(TicksSince(t0), 2000u);
    EXPECT_EQ(Device().InterfacesClaimed(), 0);
    const std::string text = ReadWholeFile(log.FileName());
    const auto waiting = text.find("LibusbPlatform open: no access to the device node yet");
    const auto failed = text.find("LibusbPlatform open failed with LIBUSB_ERROR_ACCESS: no "
                                  "permission to open the camera; install the udev rule "
                                  "70-qir-camera.rules");
    ASSERT_NE(waiting, std::string::npos) << text;
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(waiting, failed);
    // One report, not one per attempt.
    EXPECT_EQ(text.find("open failed", text.find("open failed") + 1), std::string::npos) << text;
}

} // namespace
} // namespace qir::test
