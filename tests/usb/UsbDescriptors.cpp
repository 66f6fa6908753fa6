#include "tests/usb/UsbDescriptors.h"

#include <initializer_list>

namespace qir::test {
namespace {

// Byte by byte: GCC 12 at -O3 reports a vector insert of a short list as an overflow.
void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes)
        out.push_back(b);
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

std::vector<std::uint8_t> DeviceDescriptors(const sim::UsbEnumeration& enumeration) {
    std::vector<std::uint8_t> out;
    // Device descriptor of a SuperSpeed device (bcdUSB 3.00, 512-byte control packets).
    Append(out, {18, 0x01});
    PutWord(out, 0x0300);
    Append(out, {0x00, 0x00, 0x00, 9});
    PutWord(out, enumeration.vendorId);
    PutWord(out, enumeration.productId);
    PutWord(out, 0x0100);
    Append(out, {0, 0, 0, 1});

    const std::size_t endpointCount =
        enumeration.endpoints.empty() ? 0 : enumeration.endpoints.size() - 1;
    const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * endpointCount);
    Append(out, {9, 0x02});
    PutWord(out, total);
    Append(out, {1, 1, 0, 0x80, 50});
    Append(out, {9, 0x04, 0, 0, static_cast<std::uint8_t>(endpointCount), 0xFF, 0, 0, 0});
    for (std::size_t i = 1; i < enumeration.endpoints.size(); ++i) {
        const UsbEndpoint& ep = enumeration.endpoints[i];
        Append(out, {7, 0x05, ep.address, static_cast<std::uint8_t>(ep.type)});
        PutWord(out, ep.type == UsbTransferType::Bulk ? 1024 : 64);
        out.push_back(0);
    }
    return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

} // namespace qir::test
