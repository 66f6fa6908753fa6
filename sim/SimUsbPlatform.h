#pragma once
// The simulated USB bus: an implementation of the USB platform seam over one or more device
// models (normally SimCamera). The camera's device set is every device with the camera vendor
// id plus the FX3 ROM boot loader 04B4:00F3; device 0 is the first such device attached.
// Bulk IN waits on the tick clock until the model has a response or the timeout passes. One
// handle at a time holds a device, as the host's claim of its interface allows.
//
// Each physical port has two names, as on a Linux host with an xHCI controller: the port on the
// SuperSpeed bus and its peer on the USB 2 bus. The controller registers its USB 2 root hub
// first, so the peer of SuperSpeed port "B-P" is "(B-1)-P". A device shows up under the name of
// the bus it enumerated on: a high-speed one (a ROM boot loader, a USB 2 cable) under the USB 2
// name, and a set narrowed to one port (by either of its names, as the host finds the companion
// through sysfs) holds the devices that are there now.

#include "camera/UsbPlatform.h"
#include "sim/UsbDeviceModel.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qir::sim {

// Operating-system status words of failed transfers (errno values).
inline constexpr std::uint32_t SIM_OS_TIMEOUT = 110;  // ETIMEDOUT
inline constexpr std::uint32_t SIM_OS_NO_DEVICE = 19; // ENODEV
inline constexpr std::uint32_t SIM_OS_STALL = 32;     // EPIPE
inline constexpr std::uint32_t SIM_OS_NOT_OPEN = 9;   // EBADF
inline constexpr std::uint32_t SIM_OS_OVERFLOW = 75;  // EOVERFLOW: the device babbled
// USB status words besides USB_STATUS_DEVICE_GONE.
inline constexpr std::uint32_t SIM_USB_STATUS_CANCELED = 0xC0010000u;
inline constexpr std::uint32_t SIM_USB_STATUS_STALL = 0xC0000004u;
inline constexpr std::uint32_t SIM_USB_STATUS_BABBLE = 0xC0000012u;

class SimUsbPlatform final : public UsbPlatform {
public:
    SimUsbPlatform() = default;
    explicit SimUsbPlatform(std::shared_ptr<UsbDeviceModel> device);
    ~SimUsbPlatform() override;
    SimUsbPlatform(const SimUsbPlatform&) = delete;
    SimUsbPlatform& operator=(const SimUsbPlatform&) = delete;

    // Plugs a device into a physical port: `port` is its name on the SuperSpeed bus ("2-1", as
    // sysfs names it), `usb2Port` its name on the USB 2 bus (default: the same port path on the
    // bus numbered one lower; on bus 1 the same name). The order of plugging decides which one
    // is device 0.
    void Attach(std::shared_ptr<UsbDeviceModel> device, std::string port = "2-1",
                std::string usb2Port = {});
    // Narrows the device set to the devices that are on one port now (empty: every port).
    void SetPort(std::string port);
    // How often a waiting bulk transfer asks the model again, in ticks.
    void SetPollInterval(std::uint32_t ms) { m_pollMs = ms == 0 ? 1 : ms; }

    int CountDevices() override;
    std::vector<UsbDeviceInfo> ListDevices() override;
    bool Open() override;
    bool IsOpen() const override;
    std::uint16_t VendorId() const override;
    std::uint16_t ProductId() const override;
    std::vector<UsbEndpoint> Endpoints() const override;
    UsbAddress Address() const override;
    void Close() override;
    bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                      std::uint32_t timeoutMs, UsbPipeStatus& status) override;
    void AbortPipe(std::uint8_t endpoint) override;
    bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint8_t* data, std::uint16_t length,
                         std::uint32_t& transferred) override;

    // Bulk and control transfers made on this bus (tests count them).
    std::uint32_t BulkTransferCount() const;
    std::uint32_t AbortCount() const;

private:
    struct Plugged {
        std::shared_ptr<UsbDeviceModel> device;
        std::string port;     // on the SuperSpeed bus
        std::string usb2Port; // on the USB 2 bus
    };
    // A device of the set as it enumerates now, and the port it shows up at.
    struct Present {
        std::shared_ptr<UsbDeviceModel> device;
        std::string port;
        UsbEnumeration enumeration;
        std::uint32_t generation = 0;
    };
    // The devices of the set present now on the chosen port (on any port without one).
    std::vector<Present> DeviceSet() const;
    // The open device while it is the same one that was opened.
    UsbDeviceModel* Current() const;
    // Ends a bulk transfer that the model did not complete; `start` is when it began.
    bool Failed(std::uint8_t endpoint, UsbModelStatus s, std::uint32_t start,
                std::uint32_t timeoutMs, UsbPipeStatus& status);

    mutable std::mutex m_mutex; // guards the device list and the counters
    std::vector<Plugged> m_devices;
    std::string m_port;
    std::shared_ptr<UsbDeviceModel> m_open;
    std::uint32_t m_openGeneration = 0;
    UsbAddress m_address;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::vector<UsbEndpoint> m_endpoints;
    std::uint32_t m_pollMs = 1;
    std::uint32_t m_bulkCount = 0;
    std::uint32_t m_abortCount = 0;
    std::array<bool, 32> m_stalled{};            // endpoints whose last transfer stalled
    std::array<std::uint16_t, 32> m_maxPacket{}; // wMaxPacketSize of the open device's endpoints
    std::vector<std::uint8_t> m_inBuffer;        // room for whole packets of a shorter IN
};

// The USB 2 name of a SuperSpeed port: the same port path on the bus numbered one lower (an
// xHCI registers its USB 2 root hub first). Bus 1 has no lower bus: the name is kept.
std::string Usb2Peer(const std::string& port);

// Whether a device with these ids belongs to the camera's device set.
bool InCameraDeviceSet(std::uint16_t vendorId, std::uint16_t productId);

} // namespace qir::sim
