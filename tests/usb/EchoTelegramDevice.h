#pragma once
// A tiny device model for the emulated bus: a telegram device on bulk endpoints 0x01/0x81 that
// answers every telegram with the same telegram marked as a success response (code | 0x0080,
// checksum recomputed), and can stall its IN pipe, which the simulated camera never does. It
// knows no vendor requests.

#include "sim/UsbDeviceModel.h"

#include <mutex>

namespace qir::test {

class EchoTelegramDevice final : public sim::UsbDeviceModel {
public:
    EchoTelegramDevice(std::uint16_t vendorId, std::uint16_t productId);

    std::optional<sim::UsbEnumeration> Enumeration() const override;
    std::uint32_t Generation() const override;
    sim::UsbModelStatus BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
    sim::UsbModelStatus BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                               std::size_t& received) override;
    void ClearHalt(std::uint8_t endpoint) override;
    sim::UsbModelStatus Control(std::uint8_t setupType, std::uint8_t bRequest, std::uint16_t wValue,
                                std::uint16_t wIndex, std::span<std::uint8_t> data,
                                std::size_t& transferred) override;

    // The IN endpoint halts: it stalls every request until its halt is cleared.
    void StallNextIn();
    // Telegrams received so far.
    int TelegramCount() const;

private:
    mutable std::mutex m_mutex;
    const std::uint16_t m_vendorId;
    const std::uint16_t m_productId;
    bool m_inHalted = false;
    std::vector<std::uint8_t> m_response;
    int m_telegrams = 0;
};

} // namespace qir::test
