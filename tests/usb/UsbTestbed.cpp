#include "tests/usb/UsbTestbed.h"

#include <umockdev.h>

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>

namespace qir::test {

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
}

UsbTestbed::~UsbTestbed() {
    g_object_unref(m_testbed);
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
