#pragma once
// A simulated USB device model plugged into the umockdev testbed at the kernel interface: the
// device appears in sysfs and /dev with the model's ids and descriptors, and every usbfs request
// that libusb makes on its node is answered from the model.
//
//   bulk OUT URB      -> model BulkOut at once (after the OUT URBs queued before it)
//   bulk IN URB       -> kept pending; model BulkIn is asked whenever libusb reaps
//   Pending answer    -> the device NAKs: the URB stays pending (the reap sees EAGAIN) and the
//                        model is asked again at the next reap, OUT as IN
//   LostInTimeout     -> the device moved the data, the host never hears of it: the URB stays
//                        pending, not asked about again, until libusb discards it at its timeout
//   Overflow answer   -> the URB completes with -EOVERFLOW (babble)
//   discard of a URB  -> URB completed with -ENOENT (how a timeout ends); the model is not told,
//                        as a device is not: its late answer goes to the next IN URB
//   clear halt        -> CLEAR_FEATURE(ENDPOINT_HALT) to the device, then the host's data toggle
//                        reset (as the kernel's clear halt does)
//   reset endpoint    -> the host's data toggle reset alone; the device hears nothing
//   control request   -> (URB or USBDEVFS_CONTROL) standard requests are the device's USB core's:
//                        GET_STATUS of the device (0: bus-powered, no remote wakeup), interface
//                        and endpoint (its halt), SET/CLEAR_FEATURE(ENDPOINT_HALT); a clear
//                        resets the device's toggle and calls model ClearHalt. Other requests go
//                        to model Control. A request to an endpoint outside interface 0 is
//                        refused with ENOENT, as usbfs does
//
// The device keeps each endpoint's halt and data toggle while it is on the bus: a transfer the
// model stalls halts the endpoint, which then stalls every transfer without asking the model
// until the halt is cleared. Every data packet flips both sides' toggles; when a reset of one
// side alone left them out of step, the receiver drops the next packet as a repeat (an OUT's
// first packet never reaches the model; an IN's first packet is lost to the host).
//
// A watcher thread follows the model's Enumeration()/Generation(): when the model leaves the bus
// the device is removed (URBs in flight complete with -ESHUTDOWN, later requests get ENODEV),
// and when it comes back it is added again under a new device address with its new ids, on the
// bus of its speed (UsbTestbed: SuperSpeed on bus 2, high speed on bus 1), with bulk packets of
// that speed's size.
//
// The usbfs node is a FIFO instead of a plain file so that libusb's poll() tells the truth:
// the FIFO is empty (writable) exactly while a URB is ready to reap, and holds one byte (full at
// one page of capacity) otherwise. While a URB waits on the model, the watcher makes it ready
// once a millisecond so that libusb asks again.

#include "sim/UsbDeviceModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qir::test {

class UsbTestbed;
struct IoctlHandler;

class EmulatedUsbDevice {
public:
    // `port` is the root port the device is plugged into: it shows up as 2-<port> on the
    // SuperSpeed bus or as 1-<port> on the USB 2 bus, by the speed it enumerates at, and moves
    // when it comes back at the other speed. Devices plugged side by side need distinct ports.
    EmulatedUsbDevice(UsbTestbed& testbed, sim::UsbDeviceModel& model, int port = 1);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    // Waits (real time) until the testbed shows the model's current bus state. False if that
    // did not happen within `limit`.
    bool WaitSettled(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // The device's node and sysfs path now (empty while it is off the bus).
    std::string DevNode() const;
    std::string SysPath() const;

    // What the kernel side saw (for assertions).
    int InterfacesClaimed() const; // claims of interface 0 minus releases
    int ClearHaltCount() const;    // CLEAR_FEATURE(ENDPOINT_HALT) requests the device received
    int DiscardCount() const;
    int PlugCount() const;       // times the device was added to the bus
    int LastInUrbLength() const; // buffer length of the last bulk IN URB submitted

    // Every node the device gets from now on (each time it re-enumerates) stays closed to the
    // user for this long after it appears, as before udev has applied the udev rule: an open
    // meanwhile fails with EACCES. For a test process running as root, that holds only while it
    // opens as the user at the seat does (SeatUserAccess). Default 0: open at once.
    void SetNodeAccessDelay(std::chrono::milliseconds delay);

    // A kernel driver bound to interface 0 (now and after every re-plug), as some desktops
    // bind one: a claim is refused until the driver is disconnected.
    void BindKernelDriver(bool bound);
    bool KernelDriverBound() const;
    int KernelDriverDetaches() const;
    int KernelDriverAttaches() const;

    struct Attachment;

private:
    friend struct IoctlHandler;
    void Watch();
    void Sync();
    void Plug(const sim::UsbEnumeration& enumeration, std::uint32_t generation);
    void Unplug();

    UsbTestbed& m_testbed;
    sim::UsbDeviceModel& m_model;
    const int m_port;

    mutable std::mutex m_mutex; // guards everything below; the ioctl thread takes it too
    std::condition_variable m_settled;
    std::vector<std::unique_ptr<Attachment>> m_attachments; // every plug, the last is current
    Attachment* m_current = nullptr;
    std::uint32_t m_seenGeneration = 0;
    bool m_synced = false;
    int m_claimed = 0;
    int m_clearHalts = 0;
    int m_discards = 0;
    int m_plugs = 0;
    int m_lastInUrbLength = 0;
    bool m_bindOnPlug = false;
    std::chrono::milliseconds m_accessDelay{0};
    bool m_kernelDriver = false;
    int m_detaches = 0;
    int m_attaches = 0;

    std::mutex m_plugMutex; // serialises testbed changes (never held with m_mutex by the handler)
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

} // namespace qir::test
