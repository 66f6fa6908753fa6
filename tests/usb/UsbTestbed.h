#pragma once
// The umockdev testbed of one test: a private sysfs, /dev and uevent channel in which libusb
// finds the emulated devices. Only works inside umockdev-wrapper (the preload library).
//
// Create it before the LibusbPlatform under test and destroy it after: libusb binds its device
// monitor to the testbed when its context is created.

#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace qir::test {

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

private:
    UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    bool m_inMock = false;
};

// Pins the calling thread (and the threads it starts later) to one CPU and makes its timers
// exact: umockdev's round trips between the program and its ioctl thread are then several times
// faster. The testbed does this when it is created.
void TuneForEmulation();

} // namespace qir::test
