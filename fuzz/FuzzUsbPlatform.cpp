/*
 * Fakes one USB camera for the fuzz targets. Open always succeeds and bulk OUT transfers are
 * accepted unread. Each bulk IN transfer consumes one response from the front of the input span,
 * so later calls see only what earlier ones left. A control read returns the start of the last
 * control write.
 */
#include "fuzz/FuzzUsbPlatform.h"

#include "camera/CamUpdateFx3.h"
#include "core/Settings.h"

#include <algorithm>
#include <cstring>

namespace qir::fuzz {
namespace {

// Response words are reduced modulo 515, so 0..512 are byte counts and these two are the only
// failure codes.
constexpr std::uint32_t RESPONSE_DEVICE_GONE = 513;
constexpr std::uint32_t RESPONSE_TIMEOUT = 514;
constexpr std::uint32_t OS_STATUS_FAILED = 0x1F; // any non-zero value

} // namespace

bool FuzzUsbPlatform::Open() {
    m_bOpen = true;
    m_bEverOpened = true;
    return true;
}

// Stays non-zero after Close once Open has ever run, so a closed device is still listed with its
// ids.
std::uint16_t FuzzUsbPlatform::VendorId() const {
    return m_bEverOpened ? CameraVendorId() : 0;
}

std::uint16_t FuzzUsbPlatform::ProductId() const {
    return m_bEverOpened ? CAMERA_APP_PRODUCT_ID : 0;
}

std::vector<UsbEndpoint> FuzzUsbPlatform::Endpoints() const {
    if (!m_bOpen)
        return {};
    return {{0x00, UsbTransferType::Control},
            {BULK_IN_ENDPOINT, UsbTransferType::Bulk},
            {BULK_OUT_ENDPOINT, UsbTransferType::Bulk}};
}

bool FuzzUsbPlatform::BulkTransfer(std::uint8_t endpoint, std::uint8_t* data,
                                   std::uint32_t& length, std::uint32_t, UsbPipeStatus& status) {
    status = {};
    if (!m_bOpen) {
        status = {OS_STATUS_FAILED, USB_STATUS_DEVICE_GONE};
        return false;
    }
    if ((endpoint & 0x80) == 0)
        return true; // every telegram is taken as sent
    // Fewer than two bytes cannot form a word. The rest is dropped so that Exhausted turns true,
    // and the transfer fails with the same status as the timeout word.
    if (m_input.size() < 2) {
        m_input = {};
        status.osStatus = OS_STATUS_FAILED;
        return false;
    }
    // Little-endian word modulo 515: bytes 0x05 0x02 give 517, which becomes 2, so the answer is
    // two bytes.
    const std::uint32_t word = static_cast<std::uint32_t>(m_input[0] | (m_input[1] << 8)) % 515;
    m_input = m_input.subspan(2);
    if (word == RESPONSE_DEVICE_GONE) {
        status = {OS_STATUS_FAILED, USB_STATUS_DEVICE_GONE};
        return false;
    }
    if (word == RESPONSE_TIMEOUT) {
        status.osStatus = OS_STATUS_FAILED;
        return false;
    }
    // A device never sends more than the host asked for.
    const std::size_t n = std::min<std::size_t>({word, length, m_input.size()});
    if (n > 0)
        std::memcpy(data, m_input.data(), n);
    m_input = m_input.subspan(n);
    length = static_cast<std::uint32_t>(n);
    return true;
}

bool FuzzUsbPlatform::ControlTransfer(UsbDirection direction, std::uint8_t, std::uint16_t,
                                      std::uint16_t, std::uint8_t* data, std::uint16_t length,
                                      std::uint32_t& transferred) {
    transferred = 0;
    if (direction == UsbDirection::HostToDevice) {
        m_lastWrite.assign(data, data + (data ? length : 0));
        transferred = static_cast<std::uint32_t>(m_lastWrite.size());
        return true;
    }
    // After an 8-byte write, a 4-byte read gets its first 4 bytes; before any write a read gets
    // nothing.
    const std::size_t n = std::min<std::size_t>(length, m_lastWrite.size());
    if (n > 0)
        std::memcpy(data, m_lastWrite.data(), n);
    transferred = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace qir::fuzz
