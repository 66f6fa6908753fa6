#pragma once
// The USB platform seam over a capture's replay (CaptureReplay): the programs talk to the
// camera that the capture recorded. The device set holds what the replay says is present; its
// one port is named after the captured bus ("B-1"), since a capture does not name ports.

#include "camera/UsbPlatform.h"
#include "sim/CaptureReplay.h"

#include <memory>
#include <optional>

namespace qir::sim {

class ReplayUsbPlatform final : public UsbPlatform {
public:
    explicit ReplayUsbPlatform(std::shared_ptr<CaptureReplay> replay);

    void SetLog(CProgLog* log) override { m_replay->SetLog(log); }
    int CountDevices() override;
    std::vector<UsbDeviceInfo> ListDevices() override;
    bool Open() override;
    bool IsOpen() const override { return m_open.has_value(); }
    std::uint16_t VendorId() const override { return m_ids.vendorId; }
    std::uint16_t ProductId() const override { return m_ids.productId; }
    UsbAddress Address() const override;
    std::vector<UsbEndpoint> Endpoints() const override;
    void Close() override { m_open.reset(); }
    bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                      std::uint32_t timeoutMs, UsbPipeStatus& status) override;
    // A host-side cancel: the device never sees it.
    void AbortPipe(std::uint8_t endpoint) override { (void)endpoint; }
    bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint8_t* data, std::uint16_t length,
                         std::uint32_t& transferred) override;

private:
    std::shared_ptr<CaptureReplay> m_replay;
    std::optional<ReplayDevice> m_open;
    ReplayDevice m_ids; // of the last successful open
};

} // namespace qir::sim
