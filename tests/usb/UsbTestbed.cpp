#include "tests/usb/UsbTestbed.h"

#include "tests/usb/UsbDescriptors.h"

#include <umockdev.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace qir::test {
namespace {

// The host controller, an xHCI on the PCI bus.
const char* const CONTROLLER = "/devices/pci0000:00/0000:00:14.0";

// A root hub as the kernel shows it: device 1 of its bus, with the hub's descriptors.
std::string RootHubDescription(int bus) {
    const sim::UsbSpeed speed = bus == SUPERSPEED_BUS ? sim::UsbSpeed::Super : sim::UsbSpeed::High;
    char text[512];
    std::snprintf(text, sizeof text,
                  "P: %s\n"
                  "N: bus/usb/%03d/001\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/%03d/001\n"
                  "E: BUSNUM=%03d\nE: DEVNUM=001\n"
                  "A: busnum=%d\\n\nA: devnum=1\\n\nA: idVendor=1d6b\\n\n"
                  "A: idProduct=%04x\\n\nA: bConfigurationValue=1\\n\n"
                  "A: bNumConfigurations=1\\n\nA: speed=%s\\n\n",
                  UsbTestbed::RootHubPath(bus).c_str(), bus, bus, bus, bus,
                  bus == SUPERSPEED_BUS ? 3 : 2, bus == SUPERSPEED_BUS ? "5000" : "480");
    return std::string(text) + "H: descriptors=" + HexBytes(RootHubDescriptors(speed)) + "\n";
}

} // namespace

UsbTestbed::UsbTestbed() {
    // Before the testbed starts its ioctl thread, which inherits both settings.
    TuneForEmulation();
    m_testbed = umockdev_testbed_new();
    // Asked only now: the answer is cached on the first call, which must see the testbed.
    m_inMock = umockdev_in_mock_environment();
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    // libusb decides once per process whether sysfs is usable, by this directory; it must be
    // there even while no device is plugged in.
    std::filesystem::create_directories(m_root + "/sys/bus/usb/devices");
    for (const int bus : {USB2_BUS, SUPERSPEED_BUS}) {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_testbed, RootHubDescription(bus).c_str(), &error)) {
            std::fprintf(stderr, "emulated usb: root hub: %s\n", error->message);
            g_clear_error(&error);
        }
    }
}

std::string UsbTestbed::RootHubPath(int bus) {
    return CONTROLLER + std::string("/usb") + std::to_string(bus);
}

void UsbTestbed::AddRootPort(int port) {
    namespace fs = std::filesystem;
    std::lock_guard lock(m_portMutex);
    // A root hub's ports hang below its interface: usb2/2-0:1.0/usb2-port1.
    auto portPath = [&](int bus) {
        const std::string b = std::to_string(bus);
        return "usb" + b + "/" + b + "-0:1.0/usb" + b + "-port" + std::to_string(port);
    };
    const fs::path controller = m_root + "/sys" + CONTROLLER;
    for (const int bus : {USB2_BUS, SUPERSPEED_BUS}) {
        const fs::path dir = controller / portPath(bus);
        std::error_code error;
        fs::create_directories(dir, error);
        const fs::path peer = dir / "peer";
        if (!fs::is_symlink(fs::symlink_status(peer, error)))
            fs::create_directory_symlink(fs::path("../../..") /
                                             portPath(bus == USB2_BUS ? SUPERSPEED_BUS : USB2_BUS),
                                         peer, error);
    }
}

UsbTestbed::~UsbTestbed() {
    g_object_unref(m_testbed);
}

namespace {

// The calling thread's capability sets (the permitted and inheritable sets are kept as they are).
bool ThreadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

constexpr std::uint32_t DAC_OVERRIDE = 1u << CAP_DAC_OVERRIDE;

} // namespace

SeatUserAccess::SeatUserAccess() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!ThreadCapabilities(data, false) || (data[0].effective & DAC_OVERRIDE) == 0)
        return;
    data[0].effective &= ~DAC_OVERRIDE;
    m_dropped = ThreadCapabilities(data, true);
}

SeatUserAccess::~SeatUserAccess() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (m_dropped && ThreadCapabilities(data, false)) {
        data[0].effective |= DAC_OVERRIDE;
        ThreadCapabilities(data, true);
    }
}

void TuneForEmulation() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        // Test programs running side by side spread over the allowed CPUs.
        int pick = static_cast<int>(getpid()) % CPU_COUNT(&cpus);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &cpus) && pick-- == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof(one), &one);
                break;
            }
        }
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace qir::test
