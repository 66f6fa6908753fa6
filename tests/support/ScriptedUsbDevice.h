#pragma once
// A small device model whose bus behaviour a test scripts: the speed it enumerates at, and what
// each bulk transfer meets (taken, NAKed, stalled, babbled, lost as the host gives up). It has
// bulk endpoints 0x81 and 0x01 and knows no control requests. Thread-safe: the emulated bus
// calls it from its own threads.

#include "sim/UsbDeviceModel.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace qir::test {

class ScriptedUsbDevice final : public sim::UsbDeviceModel {
public:
    ScriptedUsbDevice(std::uint16_t vendorId, std::uint16_t productId,
                      sim::UsbSpeed speed = sim::UsbSpeed::Super);

    // Leaves the bus and comes back at `speed` (a new generation).
    void Reenumerate(sim::UsbSpeed speed);

    // The next `times` OUT transfers the device sees end with `status` (-1: every one from
    // now on); afterwards it takes them. Ok and LostInTimeout take the data.
    void QueueOut(sim::UsbModelStatus status, int times = 1);
    // The answer of one IN transfer, after those queued before it. Ok sends `bytes` in packets
    // of the endpoint's size, as much as fits (the rest waits for the next transfer, and a
    // packet that does not fit is a babble); the other statuses end the transfer as they say.
    // Without an answer queued the device NAKs (Pending).
    void QueueIn(sim::UsbModelStatus status, std::vector<std::uint8_t> bytes = {});

    // OUT transfers the device was asked about (NAKed ones again each time) and took.
    int OutAsked() const;
    std::vector<std::vector<std::uint8_t>> OutTaken() const;
    int InAsked() const;
    // Size of the buffer the last IN transfer offered: the host's request.
    std::size_t LastInBufferSize() const;
    int ClearHalts() const;

    std::optional<sim::UsbEnumeration> Enumeration() const override;
    std::uint32_t Generation() const override;
    sim::UsbModelStatus BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
    sim::UsbModelStatus BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                               std::size_t& received) override;
    void ClearHalt(std::uint8_t endpoint) override;
    sim::UsbModelStatus Control(std::uint8_t setupType, std::uint8_t bRequest, std::uint16_t wValue,
                                std::uint16_t wIndex, std::span<std::uint8_t> data,
                                std::size_t& transferred) override;

private:
    struct Step {
        sim::UsbModelStatus status;
        int times; // OUT only; -1: for ever
        std::vector<std::uint8_t> bytes;
    };

    mutable std::mutex m_mutex;
    const std::uint16_t m_vendorId;
    const std::uint16_t m_productId;
    sim::UsbSpeed m_speed;
    std::uint32_t m_generation = 1;
    std::deque<Step> m_out;
    std::deque<Step> m_in;
    int m_outAsked = 0;
    std::vector<std::vector<std::uint8_t>> m_outTaken;
    int m_inAsked = 0;
    std::size_t m_lastInBuffer = 0;
    int m_clearHalts = 0;
};

} // namespace qir::test
