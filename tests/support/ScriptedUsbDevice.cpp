/*
 * A bulk-only device model driven by a script that tests queue. Tests queue OUT and IN steps; the
 * bus threads call BulkOut and BulkIn, which consume those queues from the front. Tests then read
 * back the counters and the captured OUT data. Every method except Control takes the one mutex, so
 * scripting, bus calls and queries may come from different threads. Reenumerate changes the speed
 * that Enumeration reports and raises Generation. Enumeration always reports control endpoint 0x00
 * and bulk endpoints 0x81 (IN) and 0x01 (OUT).
 */
#include "tests/support/ScriptedUsbDevice.h"

#include <algorithm>

namespace qir::test {

using sim::UsbModelStatus;

ScriptedUsbDevice::ScriptedUsbDevice(std::uint16_t vendorId, std::uint16_t productId,
                                     sim::UsbSpeed speed)
    : m_vendorId(vendorId), m_productId(productId), m_speed(speed) {}

void ScriptedUsbDevice::Reenumerate(sim::UsbSpeed speed) {
    std::lock_guard lock(m_mutex);
    m_speed = speed;
    // The generation starts at 1, so the first reenumeration reports 2.
    ++m_generation;
}

void ScriptedUsbDevice::QueueOut(UsbModelStatus status, int times) {
    std::lock_guard lock(m_mutex);
    m_out.push_back({status, times, {}});
}

void ScriptedUsbDevice::QueueIn(UsbModelStatus status, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    // An IN step is never repeated. An Ok step leaves the queue only once all its bytes have been
    // sent, possibly over several transfers.
    m_in.push_back({status, 1, std::move(bytes)});
}

int ScriptedUsbDevice::OutAsked() const {
    std::lock_guard lock(m_mutex);
    return m_outAsked;
}

std::vector<std::vector<std::uint8_t>> ScriptedUsbDevice::OutTaken() const {
    std::lock_guard lock(m_mutex);
    return m_outTaken;
}

int ScriptedUsbDevice::InAsked() const {
    std::lock_guard lock(m_mutex);
    return m_inAsked;
}

std::size_t ScriptedUsbDevice::LastInBufferSize() const {
    std::lock_guard lock(m_mutex);
    return m_lastInBuffer;
}

int ScriptedUsbDevice::ClearHalts() const {
    std::lock_guard lock(m_mutex);
    return m_clearHalts;
}

std::optional<sim::UsbEnumeration> ScriptedUsbDevice::Enumeration() const {
    std::lock_guard lock(m_mutex);
    return sim::UsbEnumeration{m_vendorId,
                               m_productId,
                               {{0x00, UsbTransferType::Control},
                                {0x81, UsbTransferType::Bulk},
                                {0x01, UsbTransferType::Bulk}},
                               m_speed};
}

std::uint32_t ScriptedUsbDevice::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

UsbModelStatus ScriptedUsbDevice::BulkOut(std::uint8_t endpoint,
                                          std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    // A wrong endpoint stalls before anything is counted, so OutAsked counts only transfers to
    // 0x01.
    if (endpoint != 0x01)
        return UsbModelStatus::Stall;
    ++m_outAsked;
    UsbModelStatus status = UsbModelStatus::Ok;
    // With an empty script every OUT is taken with Ok. A step with times -1 never reaches zero and
    // stays at the front for ever. With times 2 it answers two transfers and is then popped.
    if (!m_out.empty()) {
        Step& step = m_out.front();
        status = step.status;
        if (step.times > 0 && --step.times == 0)
            m_out.pop_front();
    }
    // LostInTimeout records the data as taken, because the device got it even though the host gave
    // up on the transfer.
    if (status == UsbModelStatus::Ok || status == UsbModelStatus::LostInTimeout)
        m_outTaken.emplace_back(data.begin(), data.end());
    return status;
}

UsbModelStatus ScriptedUsbDevice::BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                         std::size_t& received) {
    std::lock_guard lock(m_mutex);
    received = 0;
    if (endpoint != 0x81)
        return UsbModelStatus::Stall;
    ++m_inAsked;
    // This is recorded before the NAK check, so tests also see the host's requested size on
    // transfers that find no answer queued.
    m_lastInBuffer = buffer.size();
    if (m_in.empty())
        return UsbModelStatus::Pending;
    Step& step = m_in.front();
    // A non-Ok step ends just this one transfer with received left at 0, and is consumed by it.
    if (step.status != UsbModelStatus::Ok) {
        const UsbModelStatus status = step.status;
        m_in.pop_front();
        return status;
    }
    // Packets of the endpoint's size until a short one or a full buffer.
    const std::size_t packet = sim::BulkMaxPacketSize(m_speed);
    std::vector<std::uint8_t>& bytes = step.bytes;
    std::size_t sent = 0;
    UsbModelStatus status = UsbModelStatus::Ok;
    // Example with a packet size of 512, 1300 queued bytes and a 1024-byte buffer: two full
    // packets copy 1024 bytes and the loop stops at the full buffer. The other 276 bytes stay
    // queued for the next transfer, which sends them as one short packet.
    while (sent < bytes.size() && sent < buffer.size()) {
        const std::size_t chunk = std::min(packet, bytes.size() - sent);
        // With a 600-byte buffer instead, the second 512-byte packet does not fit. The status
        // becomes Overflow, received stays 512, and sent rises to 1024, so the lost packet is
        // removed from the queue as well.
        if (chunk > buffer.size() - sent) {
            status = UsbModelStatus::Overflow; // the packet is lost with the transfer
            sent += chunk;
            break;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(sent), chunk,
                    buffer.begin() + static_cast<std::ptrdiff_t>(sent));
        sent += chunk;
        received = sent;
        // A short packet ends the transfer. Queued bytes that are an exact multiple of the packet
        // size end only at a full buffer or when they run out.
        if (chunk < packet)
            break;
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sent));
    // An Ok step with no bytes skips the loop and is popped here, answering Ok with zero bytes
    // received.
    if (bytes.empty())
        m_in.pop_front();
    return status;
}

void ScriptedUsbDevice::ClearHalt(std::uint8_t) {
    std::lock_guard lock(m_mutex);
    // Halts are counted on any endpoint; nothing in the script changes.
    ++m_clearHalts;
}

UsbModelStatus ScriptedUsbDevice::Control(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t,
                                          std::span<std::uint8_t>, std::size_t& transferred) {
    // No control request is known: each one stalls with nothing transferred. No state is touched,
    // so no lock is taken.
    transferred = 0;
    return UsbModelStatus::Stall;
}

} // namespace qir::test
