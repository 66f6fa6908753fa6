#pragma once
// The simulated camera as a USB device: what any host-side bus sees of it. The in-process
// simulated bus (SimUsbPlatform) and the kernel-level emulation of the libusb tests both drive
// the same model through this interface, so both talk to one camera model.
//
// Every call returns at once; a response the device has not produced yet is Pending. The model
// is thread-safe: its calls may come from any thread.

#include "camera/UsbPlatform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qir::sim {

enum class UsbModelStatus : std::uint8_t {
    Ok,
    Pending,       // IN: no response ready yet; OUT: the device NAKs (busy, its queue is full).
                   // The host asks again until its timeout
    Stall,         // the device refused the request
    Gone,          // the device is not on the bus
    Timeout,       // control only: the device never completes the request; the host gives up
    Overflow,      // IN: the device sent a packet larger than the room left in the host's buffer
                   // (babble); the packet is gone
    LostInTimeout, // the data moved on the device's side (an OUT the device took, an IN answer
                   // it sent), but the host's transfer ends as timed out all the same
};

// The speed the device runs at. A SuperSpeed device sits on the host's USB 3 bus; a high-speed
// one on the USB 2 bus of the same physical port (Linux names it as another bus with the same
// port path and links the two ports as each other's "peer").
enum class UsbSpeed : std::uint8_t { High, Super };

// wMaxPacketSize of a bulk endpoint at a speed.
constexpr std::uint16_t BulkMaxPacketSize(UsbSpeed speed) {
    return speed == UsbSpeed::Super ? 1024 : 512;
}

struct UsbEnumeration {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<UsbEndpoint> endpoints; // index 0: control endpoint
    UsbSpeed speed = UsbSpeed::Super;
};

class UsbDeviceModel {
public:
    virtual ~UsbDeviceModel() = default;

    // How the device enumerates now; nullopt while it is off the bus (during a reboot).
    virtual std::optional<UsbEnumeration> Enumeration() const = 0;
    // Changes every time the device leaves or rejoins the bus, so that a host can tell that the
    // device it opened is gone even if one with the same ids is back.
    virtual std::uint32_t Generation() const = 0;

    virtual UsbModelStatus BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) = 0;
    // One IN transfer into a buffer of buffer.size() bytes: the device sends packets of its
    // endpoint's wMaxPacketSize until a short (or zero-length) packet or the buffer is full, as
    // on the wire; whatever of its answers the transfer does not take stays for the next one.
    virtual UsbModelStatus BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                  std::size_t& received) = 0;
    // The tick at which the next answer on the IN endpoint is (or was) ready, if one is queued.
    // A simulated bus that polls in coarse steps uses it to tell whether the answer arrived
    // before its transfer timed out; models without timing leave it unknown.
    virtual std::optional<std::uint32_t> InReadyAt(std::uint8_t endpoint) const {
        (void)endpoint;
        return std::nullopt;
    }
    // The host cleared the endpoint's halt (CLEAR_FEATURE ENDPOINT_HALT): the one request a
    // host sends the device about an endpoint. A host-side cancel of a transfer is not seen by
    // the device at all, so a late answer stays queued across it.
    virtual void ClearHalt(std::uint8_t endpoint) = 0;
    // Vendor control transfer; `setupType` is bmRequestType (bit 7: device-to-host).
    virtual UsbModelStatus Control(std::uint8_t setupType, std::uint8_t bRequest,
                                   std::uint16_t wValue, std::uint16_t wIndex,
                                   std::span<std::uint8_t> data, std::size_t& transferred) = 0;
};

} // namespace qir::sim
