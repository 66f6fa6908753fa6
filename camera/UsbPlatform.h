#pragma once
// The USB platform seam: the one place where the camera's USB hardware is reached.
//
// CCamUpdate_fx3 owns one UsbPlatform and does all its USB work through it. Two implementations
// exist: the libusb adapter (production) and the simulated camera's bus (tests and the demo).
// Tracing, fault injection and emulation attach here and nowhere else.
//
// The platform works on the camera's device set: every device with the camera maker's vendor
// id plus the FX3 ROM boot loader (04B4:00F3). At most one device of the set is open at a time;
// the operations below act on it. A UsbPlatform is used by one thread at a time.
//
// A platform may be narrowed to one physical port ("2-1.4": bus, then the port of each hub on
// the way, as sysfs names it). The camera keeps its port when it restarts into a boot loader
// and comes back, so the narrowed set follows one camera through a whole update while other
// cameras sit on other ports.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qir {

class CProgLog;

enum class UsbTransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct UsbEndpoint {
    std::uint8_t address = 0; // bit 7 set: IN
    UsbTransferType type = UsbTransferType::Control;
};

// Status of a failed transfer: the operating-system status and the USB status. Both are 0 after
// a successful transfer.
struct UsbPipeStatus {
    std::uint32_t osStatus = 0;
    std::uint32_t usbStatus = 0;
};

// USB status of a transfer that failed because the device is gone (unplugged, or left the bus
// to re-enumerate). No other failure reports it.
inline constexpr std::uint32_t USB_STATUS_DEVICE_GONE = 0xC0007000u;

enum class UsbDirection : std::uint8_t { HostToDevice, DeviceToHost };

// One present device of the set, for listing.
struct UsbDeviceInfo {
    std::string port; // "BUS-PORT[.PORT...]"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Whether `port` is written as BUS-PORT[.PORT...] with decimal numbers (bus 1..255, ports
// 1..255, at most 7 ports deep, as USB allows).
bool ValidUsbPort(std::string_view port);

// The name of the same physical port on the host's other root hub (a USB 3 port and its USB 2
// companion, linked as "peer" in sysfs below `sysfs`): "1-1.4" for "2-1.4" on a usual xHCI
// controller. A device that enumerates at another speed, as the FX3 ROM boot loader does at high
// speed, shows up under that name. Empty when the port has no peer or cannot be read.
std::string UsbPeerPort(std::string_view port, const std::string& sysfs = "/sys");

// Where a device sits: its bus number and its address on that bus, as the host numbers them
// (both 0 when unknown).
struct UsbAddress {
    std::uint16_t bus = 0;
    std::uint8_t device = 0;
};

// The 8 setup bytes of a vendor control request to the device (bmRequestType 0xC0 or 0x40), as
// they go on the wire.
inline std::array<std::uint8_t, 8> VendorSetup(UsbDirection direction, std::uint8_t bRequest,
                                               std::uint16_t wValue, std::uint16_t wIndex,
                                               std::uint16_t length) {
    return {static_cast<std::uint8_t>(direction == UsbDirection::DeviceToHost ? 0xC0 : 0x40),
            bRequest,
            static_cast<std::uint8_t>(wValue),
            static_cast<std::uint8_t>(wValue >> 8),
            static_cast<std::uint8_t>(wIndex),
            static_cast<std::uint8_t>(wIndex >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

// Timeout of every vendor control transfer.
inline constexpr std::uint32_t USB_CONTROL_TIMEOUT_MS = 10000;

class UsbPlatform {
public:
    virtual ~UsbPlatform() = default;

    // Where the platform writes why an open or a set-up failed (optional; may be null).
    virtual void SetLog(CProgLog* log) { (void)log; }

    // 1. Number of devices of the device set present now. Returns promptly (enumeration only).
    virtual int CountDevices() = 0;
    // The present devices of the set, device 0 first.
    virtual std::vector<UsbDeviceInfo> ListDevices() = 0;

    // 2. Opens device 0 of the set, closing the open device first. Returns true on success;
    //    afterwards VendorId, ProductId and Endpoints describe the opened device. On failure
    //    nothing is open. Returns promptly.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // Ids read at the last successful open (0 before any).
    virtual std::uint16_t VendorId() const = 0;
    virtual std::uint16_t ProductId() const = 0;
    // Bus and address of the open device (for captures); zeros when unknown or none is open.
    virtual UsbAddress Address() const { return {}; }
    // Endpoints of the open device's active interface; index 0 is the control endpoint.
    // Empty when nothing is open.
    virtual std::vector<UsbEndpoint> Endpoints() const = 0;

    // 3. Closes the open device (no effect when none is). Pipes of that open become invalid.
    virtual void Close() = 0;

    // 4. Bulk transfer on the endpoint `endpoint` of the open device (bit 7 set: IN).
    //    OUT: sends `length` bytes. IN: `length` is the maximum and receives the count read.
    //    Blocks until the transfer completes or `timeoutMs` have passed on the tick clock; a
    //    timed-out transfer is cancelled before this returns and counts as failed.
    //    Returns true on success (status zeroed). On failure fills `status`: a non-zero
    //    osStatus, and usbStatus USB_STATUS_DEVICE_GONE when the device has vanished.
    virtual bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                              std::uint32_t timeoutMs, UsbPipeStatus& status) = 0;

    // 5. Cancels every pending transfer on the endpoint and returns once they are cancelled,
    //    so that a late response is discarded. Harmless when nothing is pending.
    virtual void AbortPipe(std::uint8_t endpoint) = 0;

    // 6. Vendor control transfer on endpoint 0, recipient device, with a timeout of
    //    USB_CONTROL_TIMEOUT_MS. For DeviceToHost `length` is the maximum; `transferred`
    //    receives the count moved. Returns true on success.
    virtual bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest,
                                 std::uint16_t wValue, std::uint16_t wIndex, std::uint8_t* data,
                                 std::uint16_t length, std::uint32_t& transferred) = 0;
};

// Makes the USB platform of a new camera object: the libusb adapter for the real camera, or a
// bus with the simulated camera. The manager never knows which. May return nullptr (no bus).
using UsbPlatformFactory = std::function<std::unique_ptr<UsbPlatform>()>;
// The same platform narrowed to one USB port.
using PortPlatformFactory = std::function<std::unique_ptr<UsbPlatform>(const std::string& port)>;

} // namespace qir
