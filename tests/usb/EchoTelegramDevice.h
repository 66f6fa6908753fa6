#pragma once
// A tiny device model for the emulated bus: a telegram device on bulk endpoints 0x01/0x81 that
// answers every telegram with the same telegram marked as a success response (code | 0x0080,
// checksum recomputed). Its faults are switched by the test: keep silent, stall the next IN,
// leave the bus, come back with other ids. It knows no vendor requests.

#include "sim/UsbDeviceModel.h"

#include <mutex>

namespace qir::test {

class EchoTelegramDevice final : public sim::UsbDeviceModel {
public:
    EchoTelegramDevice(std::uint16_t vendorId, std::uint16_t productId);

    std::optional<sim::UsbEnumeration> Enumeration() const override;
    std::uint32_t Generation() const override;
    sim::UsbModelStatus BulkOut(std::uint8_t endpoint,
                                std::span<const std::uint8_t> data) override;
    sim::UsbModelStatus BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                               std::size_t& received) override;
    void DiscardIn(std::uint8_t endpoint) override;
    sim::UsbModelStatus Control(std::uint8_t setupType, std::uint8_t bRequest,
                                std::uint16_t wValue, std::uint16_t wIndex,
                                std::span<std::uint8_t> data, std::size_t& transferred) override;

    // Telegrams are taken but never answered.
    void SetSilent(bool silent);
    // The next IN request is refused with a stall.
    void StallNextIn();
    void LeaveBus();
    void JoinBus(std::uint16_t vendorId, std::uint16_t productId);

    // Telegrams received so far (after stripping the padding), and responses discarded.
    int TelegramCount() const;
    int DiscardedResponses() const;

private:
    mutable std::mutex m_mutex;
    std::uint16_t m_vendorId;
    std::uint16_t m_productId;
    bool m_onBus = true;
    std::uint32_t m_generation = 1;
    bool m_silent = false;
    bool m_stallNextIn = false;
    std::vector<std::uint8_t> m_response;
    int m_telegrams = 0;
    int m_discarded = 0;
};

} // namespace qir::test
