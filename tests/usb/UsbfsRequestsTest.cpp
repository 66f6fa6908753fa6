// The emulated device's standard requests, seen through the requests a program makes on the
// usbfs node itself: the halt and data-toggle state of its endpoints as a device keeps them,
// and the host's side of the toggle as the kernel keeps it.

#include "core/Settings.h"
#include "tests/support/ScriptedUsbDevice.h"
#include "tests/usb/UsbEmulationFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace qir::test {
namespace {

using sim::UsbModelStatus;

constexpr std::uint8_t OUT = 0x01;
constexpr std::uint8_t IN = 0x81;
constexpr std::uint8_t GET_STATUS = 0;
constexpr std::uint8_t CLEAR_FEATURE = 1;
constexpr std::uint8_t SET_FEATURE = 3;
constexpr std::uint8_t TO_DEVICE = 0x80;   // device-to-host, recipient device
constexpr std::uint8_t TO_ENDPOINT = 0x02; // host-to-device, recipient endpoint

using Bytes = std::vector<std::uint8_t>;

// A program using usbfs without libusb: it opens the node, claims interface 0 and makes
// requests. Results are the ioctl's result or -errno.
class UsbfsClient {
public:
    explicit UsbfsClient(const std::string& node) : m_fd(open(node.c_str(), O_RDWR | O_CLOEXEC)) {
        unsigned int interface = 0;
        if (m_fd >= 0 && ioctl(m_fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~UsbfsClient() {
        if (m_fd >= 0)
            close(m_fd);
    }
    UsbfsClient(const UsbfsClient&) = delete;
    UsbfsClient& operator=(const UsbfsClient&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    int Control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                Bytes& data) {
        usbdevfs_ctrltransfer c{
            type, request,    value, index, static_cast<std::uint16_t>(data.size()),
            1000, data.data()};
        return Ioctl(USBDEVFS_CONTROL, &c);
    }
    // Bit 0 of an endpoint's GET_STATUS answer, or -errno.
    int Halted(std::uint8_t endpoint) {
        Bytes status(2, 0xEE);
        const int r = Control(0x80 | TO_ENDPOINT, GET_STATUS, 0, endpoint, status);
        return r == 2 ? status[0] : (r < 0 ? r : -EPROTO);
    }
    int ClearHalt(unsigned int endpoint) { return Ioctl(USBDEVFS_CLEAR_HALT, &endpoint); }
    int ResetEndpoint(unsigned int endpoint) { return Ioctl(USBDEVFS_RESETEP, &endpoint); }

    // One bulk URB, submitted and reaped: the URB's status; `data` keeps what came in.
    int Bulk(std::uint8_t endpoint, Bytes& data) {
        usbdevfs_urb urb{};
        urb.type = USBDEVFS_URB_TYPE_BULK;
        urb.endpoint = endpoint;
        urb.buffer = data.data();
        urb.buffer_length = static_cast<int>(data.size());
        if (const int r = Ioctl(USBDEVFS_SUBMITURB, &urb); r < 0)
            return r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (;;) {
            void* reaped = nullptr;
            const int r = Ioctl(USBDEVFS_REAPURBNDELAY, &reaped);
            if (r == 0) {
                data.resize(static_cast<std::size_t>(urb.actual_length));
                return urb.status;
            }
            if (r != -EAGAIN)
                return r;
            if (std::chrono::steady_clock::now() > deadline) {
                Ioctl(USBDEVFS_DISCARDURB, &urb);
                Ioctl(USBDEVFS_REAPURBNDELAY, &reaped);
                return -ETIMEDOUT;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    int Ioctl(unsigned long request, void* arg) {
        const int r = ioctl(m_fd, request, arg);
        return r < 0 ? -errno : r;
    }

    int m_fd = -1;
};

class UsbfsRequests : public UsbEmulationFixture {
protected:
    ScriptedUsbDevice& PlugScripted() {
        return Plug(std::make_unique<ScriptedUsbDevice>(DEFAULT_CAMERA_VID, 0x0006));
    }
};

TEST_F(UsbfsRequests, EndpointIsHaltedFromItsStallUntilTheHostClearsIt) {
    ScriptedUsbDevice& device = PlugScripted();
    UsbfsClient c(Device().DevNode());
    ASSERT_TRUE(c.IsOpen());
    EXPECT_EQ(c.Halted(IN), 0);

    device.QueueIn(UsbModelStatus::Stall);
    Bytes in(1024);
    EXPECT_EQ(c.Bulk(IN, in), -EPIPE);
    EXPECT_EQ(c.Halted(IN), 1);
    EXPECT_EQ(c.Halted(OUT), 0);
    // The halted endpoint stalls by itself; the firmware's answer waits behind the halt.
    device.QueueIn(UsbModelStatus::Ok, {1, 2, 3});
    in.assign(1024, 0);
    EXPECT_EQ(c.Bulk(IN, in), -EPIPE);
    EXPECT_EQ(device.InAsked(), 1);

    EXPECT_EQ(c.ClearHalt(IN), 0);
    EXPECT_EQ(c.Halted(IN), 0);
    EXPECT_EQ(device.ClearHalts(), 1);
    EXPECT_EQ(Device().ClearHaltCount(), 1);
    in.assign(1024, 0);
    EXPECT_EQ(c.Bulk(IN, in), 0);
    EXPECT_EQ(in, (Bytes{1, 2, 3}));
}

TEST_F(UsbfsRequests, StandardRequestsAnswerFromTheDevicesState) {
    ScriptedUsbDevice& device = PlugScripted();
    UsbfsClient c(Device().DevNode());
    ASSERT_TRUE(c.IsOpen());
    // Bus-powered, no remote wakeup.
    Bytes status(2, 0xEE);
    EXPECT_EQ(c.Control(TO_DEVICE, GET_STATUS, 0, 0, status), 2);
    EXPECT_EQ(status, (Bytes{0, 0}));

    // The host may halt an endpoint itself and clear it with the plain request.
    Bytes none;
    EXPECT_EQ(c.Control(TO_ENDPOINT, SET_FEATURE, 0, OUT, none), 0);
    EXPECT_EQ(c.Halted(OUT), 1);
    Bytes telegram(8, 0x42);
    EXPECT_EQ(c.Bulk(OUT, telegram), -EPIPE);
    EXPECT_EQ(device.OutAsked(), 0);
    EXPECT_EQ(c.Control(TO_ENDPOINT, CLEAR_FEATURE, 0, OUT, none), 0);
    EXPECT_EQ(c.Halted(OUT), 0);
    EXPECT_EQ(device.ClearHalts(), 1);
    EXPECT_EQ(c.Bulk(OUT, telegram), 0);
    EXPECT_EQ(device.OutTaken().size(), 1u);

    // The kernel refuses requests that name no endpoint of the claimed interface.
    EXPECT_EQ(c.Halted(0x82), -ENOENT);
    EXPECT_EQ(c.ClearHalt(0x82), -ENOENT);
    EXPECT_EQ(c.ResetEndpoint(0x02), -ENOENT);
}

// The data toggle: every packet both sides accept flips both. The clear-halt request resets
// the device's toggle and the kernel's; resetting the endpoint resets the host's alone, and a
// plain CLEAR_FEATURE the device's alone. Out of step, the receiver takes the next packet for a
// repeat of the last one and drops it, after which the two are in step again.
struct ToggleCase {
    const char* name;
    std::uint8_t endpoint;
    int packetsBefore; // one-packet transfers made before the action
    int (*action)(UsbfsClient&, std::uint8_t endpoint);
    bool nextArrives;
};

void PrintTo(const ToggleCase& c, std::ostream* os) {
    *os << c.name;
}

int Nothing(UsbfsClient&, std::uint8_t) {
    return 0;
}
int ClearHalt(UsbfsClient& c, std::uint8_t endpoint) {
    return c.ClearHalt(endpoint);
}
int ResetEndpoint(UsbfsClient& c, std::uint8_t endpoint) {
    return c.ResetEndpoint(endpoint);
}
int ClearFeatureRequest(UsbfsClient& c, std::uint8_t endpoint) {
    Bytes none;
    return c.Control(TO_ENDPOINT, CLEAR_FEATURE, 0, endpoint, none);
}

class UsbfsToggle : public UsbfsRequests, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(UsbfsToggle, NextTransferArrivesOnlyWhileBothSidesAreInStep) {
    const ToggleCase& t = GetParam();
    ScriptedUsbDevice& device = PlugScripted();
    UsbfsClient c(Device().DevNode());
    ASSERT_TRUE(c.IsOpen());
    const Bytes next(8, 0x11);
    const Bytes after(8, 0x22);
    auto exchange = [&](const Bytes& payload) {
        Bytes data = payload;
        if (t.endpoint == OUT)
            return c.Bulk(OUT, data);
        device.QueueIn(UsbModelStatus::Ok, payload);
        data.assign(1024, 0);
        return c.Bulk(IN, data);
    };
    for (int i = 0; i < t.packetsBefore; ++i)
        ASSERT_EQ(exchange(Bytes(8, 0x55)), 0);
    ASSERT_EQ(t.action(c, t.endpoint), 0);

    if (t.endpoint == OUT) {
        // The device acknowledges a dropped packet: the host's transfer succeeds either way.
        EXPECT_EQ(exchange(next), 0);
        EXPECT_EQ(exchange(after), 0);
        const auto taken = device.OutTaken();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back(), after);
        EXPECT_EQ(taken.size(),
                  static_cast<std::size_t>(t.packetsBefore + (t.nextArrives ? 2 : 1)));
        if (t.nextArrives) {
            EXPECT_EQ(taken[taken.size() - 2], next);
        }
    } else {
        device.QueueIn(UsbModelStatus::Ok, next);
        device.QueueIn(UsbModelStatus::Ok, after);
        Bytes data(1024);
        EXPECT_EQ(c.Bulk(IN, data), 0);
        EXPECT_EQ(data, t.nextArrives ? next : after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, UsbfsToggle,
    ::testing::Values(ToggleCase{"OutUntouched", OUT, 1, Nothing, true},
                      ToggleCase{"OutClearHalt", OUT, 1, ClearHalt, true},
                      ToggleCase{"OutResetAfterOnePacket", OUT, 1, ResetEndpoint, false},
                      ToggleCase{"OutResetAfterTwoPackets", OUT, 2, ResetEndpoint, true},
                      ToggleCase{"OutClearFeatureRequest", OUT, 1, ClearFeatureRequest, false},
                      ToggleCase{"InClearHalt", IN, 1, ClearHalt, true},
                      ToggleCase{"InResetAfterOnePacket", IN, 1, ResetEndpoint, false}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace qir::test
