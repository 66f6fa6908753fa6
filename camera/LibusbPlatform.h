#pragma once
// The production USB platform: libusb-1.0. The device set is every device with the camera's
// vendor id (core/Settings.h) plus the FX3 ROM boot loader 04B4:00F3, ordered by bus and port
// so that "device 0" stays the same device while the set does not change.
//
// All transfers are synchronous. libusb's own timeouts run in real time, not on the tick
// clock; a timed-out transfer is cancelled and reaped by libusb before the call returns.
// This header keeps libusb out of its users: only LibusbPlatform.cpp includes libusb.h.

#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

namespace qir {

// The osStatus of the failures a caller may tell apart: libusb's own error codes, seen as
// unsigned, as BulkTransfer reports every failure.
inline constexpr std::uint32_t LIBUSB_OS_TIMEOUT = static_cast<std::uint32_t>(-7);
inline constexpr std::uint32_t LIBUSB_OS_OVERFLOW = static_cast<std::uint32_t>(-8); // babble
inline constexpr std::uint32_t LIBUSB_OS_STALL = static_cast<std::uint32_t>(-9);

class LibusbPlatform final : public UsbPlatform {
public:
    // Creates the platform's own libusb context. When that fails the platform sees no devices.
    // With a port ("2-1.4"), the device set is narrowed to the devices on that port.
    explicit LibusbPlatform(std::string port = {});
    ~LibusbPlatform() override;
    LibusbPlatform(const LibusbPlatform&) = delete;
    LibusbPlatform& operator=(const LibusbPlatform&) = delete;

    void SetLog(CProgLog* log) override { m_pLog = LogOrDiscard(log); }
    int CountDevices() override;
    std::vector<UsbDeviceInfo> ListDevices() override;
    // Opens device 0 of the set. A node that refuses the user (LIBUSB_ERROR_ACCESS), as one does
    // until udev has applied its rule after the device appeared, is tried again every 50 ms for
    // up to 2 s of the tick clock; only then is the permission problem logged, with the hint.
    bool Open() override;
    bool IsOpen() const override { return m_handle != nullptr; }
    std::uint16_t VendorId() const override { return m_vendorId; }
    std::uint16_t ProductId() const override { return m_productId; }
    std::vector<UsbEndpoint> Endpoints() const override;
    UsbAddress Address() const override;
    void Close() override;
    bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                      std::uint32_t timeoutMs, UsbPipeStatus& status) override;
    void AbortPipe(std::uint8_t endpoint) override;
    bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint8_t* data, std::uint16_t length,
                         std::uint32_t& transferred) override;

private:
    void LogFailure(const char* what, int error) const;

    CProgLog* m_pLog = &CProgLog::Discard();
    std::string m_port;
    int m_initError = 0;
    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::vector<UsbEndpoint> m_endpoints;
    // wMaxPacketSize of each endpoint (by slot): an IN transfer is made a whole number of
    // packets long, so that a device sending more than asked cannot overflow it.
    std::array<std::uint16_t, 32> m_maxPacket{};
    std::vector<std::uint8_t> m_inBuffer;
    // Endpoints (by number and direction) whose last transfer ended in a stall; AbortPipe
    // clears the halt of those only.
    std::array<bool, 32> m_stalled{};
};

} // namespace qir
