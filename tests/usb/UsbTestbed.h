#pragma once
// The umockdev testbed of one test: a private sysfs, /dev and uevent channel in which libusb
// finds the emulated devices. Only works inside umockdev-wrapper (the preload library).
//
// Create it before the LibusbPlatform under test and destroy it after: libusb binds its device
// monitor to the testbed when its context is created.
//
// The testbed holds one xHCI host controller with its two root hubs, as Linux registers them:
// the USB 2 hub first (bus 1), then the SuperSpeed hub (bus 2). A physical root port has a port
// on each, linked to each other as "peer"; a device is on one bus or the other by its speed.

#include "sim/UsbDeviceModel.h"

#include <mutex>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace qir::test {

inline constexpr int USB2_BUS = 1;
inline constexpr int SUPERSPEED_BUS = 2;

// The bus a device enumerating at `speed` is on.
constexpr int BusOf(sim::UsbSpeed speed) {
    return speed == sim::UsbSpeed::Super ? SUPERSPEED_BUS : USB2_BUS;
}

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // False when the program does not run under umockdev-wrapper.
    bool InMockEnvironment() const { return m_inMock; }
    UMockdevTestbed* Get() const { return m_testbed; }
    // Where the testbed keeps the emulated /dev and /sys.
    const std::string& RootDir() const { return m_root; }

    // sysfs path of a bus's root hub, below /sys: "/devices/pci0000:00/0000:00:14.0/usb2".
    static std::string RootHubPath(int bus);
    // Adds root port `port` on both buses, each the other's peer. Harmless when it is there.
    void AddRootPort(int port);

private:
    UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    bool m_inMock = false;
    std::mutex m_portMutex;
};

// While it lives, the calling thread opens files as the user at the seat does, who runs the
// tool: a test process running as root gives up its override of file permissions for the
// thread (CAP_DAC_OVERRIDE), so that a node's mode applies to it. Nothing changes otherwise.
class SeatUserAccess {
public:
    SeatUserAccess();
    ~SeatUserAccess();
    SeatUserAccess(const SeatUserAccess&) = delete;
    SeatUserAccess& operator=(const SeatUserAccess&) = delete;

private:
    bool m_dropped = false;
};

// Pins the calling thread (and the threads it starts later) to one CPU and makes its timers
// exact: umockdev's round trips between the program and its ioctl thread are then several times
// faster. The testbed does this when it is created.
void TuneForEmulation();

} // namespace qir::test
