/*
 * Presents a shared CaptureReplay through the UsbPlatform interface. Presence, opens and both
 * kinds of transfer are passed to the replay, which decides every answer; this object keeps only
 * the device it holds open and the ids of its last successful open. Whether it holds a device open
 * is passed to Present, so a held device stays counted until the replay finds it gone. Several
 * platforms may share one replay, each with its own open state.
 */
#include "sim/ReplayUsbPlatform.h"

#include "camera/CamUpdateFx3.h"

#include <string>

namespace qir::sim {

ReplayUsbPlatform::ReplayUsbPlatform(std::shared_ptr<CaptureReplay> replay)
    : m_replay(std::move(replay)) {}

int ReplayUsbPlatform::CountDevices() {
    return m_replay->Present(m_open.has_value()).count;
}

std::vector<UsbDeviceInfo> ReplayUsbPlatform::ListDevices() {
    const CaptureReplay::Presence present = m_replay->Present(m_open.has_value());
    std::vector<UsbDeviceInfo> devices;
    const ReplayDevice& d = present.device;
    // A capture with no bus number (0) is listed on bus 1, so the port reads "1-1"; bus 3 gives
    // "3-1". Every entry repeats the first present device's port and ids.
    const std::string port = std::to_string(d.address.bus == 0 ? 1 : d.address.bus) + "-1";
    for (int k = 0; k < present.count; ++k)
        devices.push_back({port, d.vendorId, d.productId});
    return devices;
}

bool ReplayUsbPlatform::Open() {
    m_open = m_replay->Open();
    // The ids outlive Close and a later failed open, so VendorId and ProductId still name the last
    // device found.
    if (m_open)
        m_ids = *m_open;
    return m_open.has_value();
}

UsbAddress ReplayUsbPlatform::Address() const {
    return m_open ? m_open->address : UsbAddress{};
}

std::vector<UsbEndpoint> ReplayUsbPlatform::Endpoints() const {
    if (!m_open)
        return {};
    std::vector<UsbEndpoint> endpoints{{0x00, UsbTransferType::Control}};
    // The ROM boot loader answers vendor requests only; the camera's firmware has its pipes.
    if (!IsFx3RomBootLoader(m_open->vendorId, m_open->productId)) {
        endpoints.push_back({BULK_OUT_ENDPOINT, UsbTransferType::Bulk});
        endpoints.push_back({BULK_IN_ENDPOINT, UsbTransferType::Bulk});
    }
    return endpoints;
}

bool ReplayUsbPlatform::BulkTransfer(std::uint8_t endpoint, std::uint8_t* data,
                                     std::uint32_t& length, std::uint32_t timeoutMs,
                                     UsbPipeStatus& status) {
    return m_replay->Bulk(endpoint, data, length, timeoutMs, status);
}

bool ReplayUsbPlatform::ControlTransfer(UsbDirection direction, std::uint8_t bRequest,
                                        std::uint16_t wValue, std::uint16_t wIndex,
                                        std::uint8_t* data, std::uint16_t length,
                                        std::uint32_t& transferred) {
    return m_replay->Control(VendorSetup(direction, bRequest, wValue, wIndex, length), data,
                             transferred);
}

} // namespace qir::sim
