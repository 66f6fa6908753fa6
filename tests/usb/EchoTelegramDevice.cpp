/*
 * Models a telegram device: each telegram of at least five bytes written to OUT endpoint 0x01 is
 * echoed back once on IN endpoint 0x81, with the first byte's top bit set and the last byte
 * replaced by the 8-bit sum of all bytes before it. BulkOut builds and stores that response under
 * the mutex, and BulkIn hands it out and empties it. StallNextIn halts the IN endpoint until
 * ClearHalt(0x81).
 */
#include "tests/usb/EchoTelegramDevice.h"

#include <algorithm>

namespace qir::test {

using sim::UsbModelStatus;

EchoTelegramDevice::EchoTelegramDevice(std::uint16_t vendorId, std::uint16_t productId)
    : m_vendorId(vendorId), m_productId(productId) {}

std::optional<sim::UsbEnumeration> EchoTelegramDevice::Enumeration() const {
    return sim::UsbEnumeration{m_vendorId,
                               m_productId,
                               {{0x00, UsbTransferType::Control},
                                {0x81, UsbTransferType::Bulk},
                                {0x01, UsbTransferType::Bulk}}};
}

// A fixed generation means the emulation plugs the device once and never replugs it.
std::uint32_t EchoTelegramDevice::Generation() const {
    return 1;
} // never leaves the bus

UsbModelStatus EchoTelegramDevice::BulkOut(std::uint8_t endpoint,
                                           std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (endpoint != 0x01 || data.size() < 5)
        return UsbModelStatus::Stall;
    // The length comes from bytes 2–3, little-endian, and is capped at the data received. For
    // example, 8 bytes whose header says 300 give a length of 8.
    const std::size_t length = std::min<std::size_t>(data[2] | (data[3] << 8), data.size());
    ++m_telegrams;
    // A telegram shorter than five bytes is counted but gets no response, and any earlier unread
    // response stays.
    if (length < 5)
        return UsbModelStatus::Ok;
    // This overwrites any response the host has not read yet.
    m_response.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    m_response[0] |= 0x80;
    std::uint8_t sum = 0;
    // Example: 01 00 05 00 xx becomes 81 00 05 00 86.
    for (std::size_t i = 0; i + 1 < length; ++i)
        sum = static_cast<std::uint8_t>(sum + m_response[i]);
    m_response[length - 1] = sum;
    return UsbModelStatus::Ok;
}

UsbModelStatus EchoTelegramDevice::BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                          std::size_t& received) {
    std::lock_guard lock(m_mutex);
    received = 0;
    if (endpoint != 0x81)
        return UsbModelStatus::Stall;
    // A halted endpoint stalls every request until the host clears the halt.
    if (m_inHalted)
        return UsbModelStatus::Stall;
    if (m_response.empty())
        return UsbModelStatus::Pending;
    // A short buffer gets only the start of the response, and the rest is lost when the response
    // is cleared.
    received = std::min(buffer.size(), m_response.size());
    std::copy_n(m_response.begin(), received, buffer.begin());
    m_response.clear();
    return UsbModelStatus::Ok;
}

void EchoTelegramDevice::ClearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    if (endpoint == 0x81)
        m_inHalted = false;
}

// It knows no vendor requests; the standard ones are the bus's (the emulation answers them).
UsbModelStatus EchoTelegramDevice::Control(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t,
                                           std::span<std::uint8_t>, std::size_t& transferred) {
    transferred = 0;
    return UsbModelStatus::Stall;
}

void EchoTelegramDevice::StallNextIn() {
    std::lock_guard lock(m_mutex);
    m_inHalted = true;
}

int EchoTelegramDevice::TelegramCount() const {
    std::lock_guard lock(m_mutex);
    return m_telegrams;
}

} // namespace qir::test
