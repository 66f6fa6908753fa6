// What a host's transfer reports for what the device does on the wire, on both buses: the
// simulated bus, and the libusb adapter over the device emulated at the kernel interface. Both
// drive the same scripted device model; each reports in its own status words.

#include "camera/LibusbPlatform.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "sim/SimUsbPlatform.h"
#include "tests/support/ScriptedUsbDevice.h"
#include "tests/support/TempDir.h"
#include "tests/usb/UsbEmulationFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace qir::test {
namespace {

using sim::UsbModelStatus;
using sim::UsbSpeed;

constexpr std::uint8_t OUT = 0x01;
constexpr std::uint8_t IN = 0x81;
constexpr std::uint16_t CAMERA_PID = 0x0006;

enum class Bus { Simulated, Usbfs };

const char* Name(Bus bus) {
    return bus == Bus::Simulated ? "Simulated" : "Usbfs";
}

// How a failed transfer ended, in the status words of each bus.
enum class Outcome { Done, Stall, TimedOut, Babble };

UsbPipeStatus Expected(Bus bus, Outcome outcome) {
    if (bus == Bus::Simulated) {
        switch (outcome) {
        case Outcome::Done:
            return {};
        case Outcome::Stall:
            return {sim::SIM_OS_STALL, sim::SIM_USB_STATUS_STALL};
        case Outcome::TimedOut:
            return {sim::SIM_OS_TIMEOUT, sim::SIM_USB_STATUS_CANCELED};
        case Outcome::Babble:
            return {sim::SIM_OS_OVERFLOW, sim::SIM_USB_STATUS_BABBLE};
        }
    }
    switch (outcome) {
    case Outcome::Done:
        return {};
    case Outcome::Stall:
        return {LIBUSB_OS_STALL, 0};
    case Outcome::TimedOut:
        return {LIBUSB_OS_TIMEOUT, 0};
    case Outcome::Babble:
        return {LIBUSB_OS_OVERFLOW, 0};
    }
    return {};
}

// One scripted device on the first port of a bus ("2-1" on the SuperSpeed bus, "1-1" on the
// USB 2 bus), and platforms that reach it.
class BusFixture : public UsbEmulationFixture {
protected:
    ~BusFixture() override { m_devices.clear(); } // before the device they emulate

    void Plug(Bus bus, UsbSpeed speed) {
        m_bus = bus;
        m_device = std::make_shared<ScriptedUsbDevice>(DEFAULT_CAMERA_VID, CAMERA_PID, speed);
        if (bus == Bus::Usbfs) {
            m_devices.push_back(std::make_unique<EmulatedUsbDevice>(m_testbed, *m_device, 1));
            ASSERT_TRUE(m_devices.back()->WaitSettled());
        }
    }
    void Reenumerate(UsbSpeed speed) {
        m_device->Reenumerate(speed);
        if (m_bus == Bus::Usbfs) {
            ASSERT_TRUE(Device().WaitSettled());
        }
    }

    // A platform narrowed to `port` (every port when empty).
    std::unique_ptr<UsbPlatform> Platform(const std::string& port = {}) {
        if (m_bus == Bus::Usbfs)
            return std::make_unique<LibusbPlatform>(port);
        auto bus = std::make_unique<sim::SimUsbPlatform>();
        bus->Attach(m_device, "2-1");
        bus->SetPort(port);
        return bus;
    }

    // Milliseconds on the clock the bus's timeouts run on: libusb's run in real time.
    std::uint32_t Now() const {
        if (m_bus == Bus::Simulated)
            return GetTickCount32();
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    // A transfer timeout that lasts 20 ms or more of real time, so that a device asked a few
    // times is asked in time even on a busy machine.
    std::uint32_t TimeoutMs() const { return m_bus == Bus::Simulated ? 2000 : 150; }

    ScopedFastClock m_clock{100};
    Bus m_bus = Bus::Simulated;
    std::shared_ptr<ScriptedUsbDevice> m_device;
};

// ---- speed: the port a device shows up at, and the size of the host's IN requests ----

struct SpeedCase {
    UsbSpeed speed;
    const char* port;
    std::uint32_t packet;
};

constexpr SpeedCase SPEEDS[] = {{UsbSpeed::Super, "2-1", 1024}, {UsbSpeed::High, "1-1", 512}};

class BusSpeed : public BusFixture,
                 public ::testing::WithParamInterface<std::tuple<Bus, UsbSpeed>> {};

TEST_P(BusSpeed, PortAndPacketSizeFollowTheSpeedThroughAReenumeration) {
    const auto [bus, first] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Plug(bus, first));
    for (const UsbSpeed speed :
         {first, first == UsbSpeed::Super ? UsbSpeed::High : UsbSpeed::Super}) {
        const SpeedCase& c = SPEEDS[speed == UsbSpeed::Super ? 0 : 1];
        SCOPED_TRACE(c.port);
        if (speed != first) {
            ASSERT_NO_FATAL_FAILURE(Reenumerate(speed));
        }
        const auto listed = Platform()->ListDevices();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].port, c.port);
        // A set narrowed by either name of the physical port holds the device, wherever it
        // enumerated; another port's set does not.
        for (const char* port : {"2-1", "1-1"})
            EXPECT_EQ(Platform(port)->CountDevices(), 1) << port;
        EXPECT_EQ(Platform("2-2")->CountDevices(), 0);

        // An answer longer than the read: the host asks for a whole packet, takes what it
        // asked for, and the device's packet fits.
        auto platform = Platform(c.port);
        ASSERT_TRUE(platform->Open());
        m_device->QueueIn(UsbModelStatus::Ok, std::vector<std::uint8_t>(100, 0x5A));
        std::vector<std::uint8_t> answer(20);
        std::uint32_t length = static_cast<std::uint32_t>(answer.size());
        UsbPipeStatus status;
        ASSERT_TRUE(platform->BulkTransfer(IN, answer.data(), length, 1000, status));
        EXPECT_EQ(length, 20u);
        EXPECT_EQ(answer, std::vector<std::uint8_t>(20, 0x5A));
        EXPECT_EQ(m_device->LastInBufferSize(), c.packet);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, BusSpeed,
                         ::testing::Combine(::testing::Values(Bus::Simulated, Bus::Usbfs),
                                            ::testing::Values(UsbSpeed::Super, UsbSpeed::High)),
                         [](const auto& param) {
                             return std::string(Name(std::get<0>(param.param))) +
                                    (std::get<1>(param.param) == UsbSpeed::Super ? "SuperSpeed"
                                                                                 : "HighSpeed");
                         });

// The emulation names the device as the kernel does: its node on its bus's directory, its sysfs
// device below its bus's root hub with the speed and its port, whose peer is the other bus's
// port of the same physical port.
TEST_F(BusFixture, EmulatedDeviceSitsOnTheBusOfItsSpeedBesideItsPeerPort) {
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(Plug(Bus::Usbfs, UsbSpeed::Super));
    const fs::path sys = m_testbed.RootDir() + "/sys";
    for (const auto& [speed, bus, peerBus, rate] :
         {std::tuple{UsbSpeed::Super, 2, 1, "5000"}, std::tuple{UsbSpeed::High, 1, 2, "480"}}) {
        if (speed == UsbSpeed::High) {
            ASSERT_NO_FATAL_FAILURE(Reenumerate(speed));
        }
        const std::string b = std::to_string(bus);
        const std::string peer = std::to_string(peerBus);
        EXPECT_EQ(Device().DevNode().rfind("/dev/bus/usb/00" + b + "/", 0), 0u)
            << Device().DevNode();
        const fs::path device = sys / "bus/usb/devices" / (b + "-1");
        ASSERT_TRUE(fs::exists(device)) << device;
        EXPECT_EQ(ReadWholeFile(device / "speed"), std::string(rate) + "\n");
        EXPECT_EQ(ReadWholeFile(device / "busnum"), b + "\n");
        const fs::path port = fs::canonical(device / "port");
        EXPECT_EQ(port, fs::canonical(sys / "bus/usb/devices" / ("usb" + b)) /
                            (b + "-0:1.0/usb" + b + "-port1"));
        EXPECT_EQ(fs::canonical(port / "peer"),
                  fs::canonical(sys / "bus/usb/devices" / ("usb" + peer)) /
                      (peer + "-0:1.0/usb" + peer + "-port1"));
        EXPECT_EQ(fs::canonical(port / "peer" / "peer"), port);
        EXPECT_FALSE(fs::exists(sys / "bus/usb/devices" / (peer + "-1")));
    }
}

// ---- transfer outcomes: what the device does, what the host's transfer reports ----

struct OutcomeCase {
    const char* name;
    std::uint8_t endpoint;
    void (*script)(ScriptedUsbDevice&);
    Outcome outcome;
    bool waitsOutTheTimeout; // else it ends at once
    int asked;               // times the device was asked about it; -1: again and again
    int outTaken;            // OUT transfers the device took
    std::uint32_t received;  // IN bytes the host got
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::uint8_t> ANSWER(20, 0xA5);

const OutcomeCase OUTCOMES[] = {
    {"OutTaken", OUT, [](ScriptedUsbDevice&) {}, Outcome::Done, false, 1, 1, 0},
    {"OutNakedThenTaken", OUT, [](ScriptedUsbDevice& d) { d.QueueOut(UsbModelStatus::Pending, 3); },
     Outcome::Done, false, 4, 1, 0},
    {"OutNakedUntilTheTimeout", OUT,
     [](ScriptedUsbDevice& d) { d.QueueOut(UsbModelStatus::Pending, -1); }, Outcome::TimedOut, true,
     -1, 0, 0},
    {"OutTakenButLostInTheTimeout", OUT,
     [](ScriptedUsbDevice& d) { d.QueueOut(UsbModelStatus::LostInTimeout); }, Outcome::TimedOut,
     true, 1, 1, 0},
    {"OutStalled", OUT, [](ScriptedUsbDevice& d) { d.QueueOut(UsbModelStatus::Stall); },
     Outcome::Stall, false, 1, 0, 0},
    {"InAnswered", IN, [](ScriptedUsbDevice& d) { d.QueueIn(UsbModelStatus::Ok, ANSWER); },
     Outcome::Done, false, 1, 0, 20},
    {"InNakedUntilTheTimeout", IN, [](ScriptedUsbDevice&) {}, Outcome::TimedOut, true, -1, 0, 0},
    {"InSentButLostInTheTimeout", IN,
     [](ScriptedUsbDevice& d) { d.QueueIn(UsbModelStatus::LostInTimeout); }, Outcome::TimedOut,
     true, 1, 0, 0},
    {"InBabble", IN, [](ScriptedUsbDevice& d) { d.QueueIn(UsbModelStatus::Overflow); },
     Outcome::Babble, false, 1, 0, 0},
    {"InStalled", IN, [](ScriptedUsbDevice& d) { d.QueueIn(UsbModelStatus::Stall); },
     Outcome::Stall, false, 1, 0, 0},
};

class BusOutcome : public BusFixture,
                   public ::testing::WithParamInterface<std::tuple<Bus, OutcomeCase>> {};

TEST_P(BusOutcome, TransferReportsWhatTheDeviceDid) {
    const auto& [bus, c] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Plug(bus, UsbSpeed::Super));
    auto platform = Platform();
    ASSERT_TRUE(platform->Open());
    c.script(*m_device);

    const std::uint32_t timeoutMs = TimeoutMs();
    std::vector<std::uint8_t> data(c.endpoint == OUT ? 8 : 512, 0x11);
    std::uint32_t length = static_cast<std::uint32_t>(data.size());
    UsbPipeStatus status{1, 1};
    const std::uint32_t start = Now();
    const bool ok = platform->BulkTransfer(c.endpoint, data.data(), length, timeoutMs, status);
    const std::uint32_t elapsed = Now() - start;

    EXPECT_EQ(ok, c.outcome == Outcome::Done);
    const UsbPipeStatus expected = Expected(bus, c.outcome);
    EXPECT_EQ(status.osStatus, expected.osStatus);
    EXPECT_EQ(status.usbStatus, expected.usbStatus);
    if (c.waitsOutTheTimeout) {
        EXPECT_GE(elapsed, timeoutMs);
    } else {
        EXPECT_LT(elapsed, timeoutMs);
    }
    EXPECT_EQ(m_device->OutTaken().size(), static_cast<std::size_t>(c.outTaken));
    if (c.endpoint == OUT) {
        EXPECT_EQ(length, ok ? data.size() : 0u);
    } else {
        EXPECT_EQ(length, c.received);
    }
    if (c.received != 0) {
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + c.received), ANSWER);
    }
    // The host asks again while the device NAKs, and never once the device moved the data.
    const int asked = c.endpoint == OUT ? m_device->OutAsked() : m_device->InAsked();
    if (c.asked < 0) {
        EXPECT_GE(asked, 2);
    } else {
        EXPECT_EQ(asked, c.asked);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, BusOutcome,
                         ::testing::Combine(::testing::Values(Bus::Simulated, Bus::Usbfs),
                                            ::testing::ValuesIn(OUTCOMES)),
                         [](const auto& param) {
                             return std::string(Name(std::get<0>(param.param))) +
                                    std::get<1>(param.param).name;
                         });

} // namespace
} // namespace qir::test
