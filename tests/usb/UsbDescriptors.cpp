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

struct Endpoint {
    std::uint8_t address;
    UsbTransferType type;
    std::uint16_t maxPacket;
    std::uint8_t interval;
};

// Device descriptor, then configuration 1 with one interface of class `interfaceClass` and its
// endpoints. A SuperSpeed device (bcdUSB 3.00, 512-byte control packets given as 2^9) follows
// every endpoint with its SuperSpeed endpoint companion; a high-speed one (bcdUSB 2.00) has
// 64-byte control packets.
std::vector<std::uint8_t> Descriptors(sim::UsbSpeed speed, std::uint8_t deviceClass,
                                      std::uint8_t deviceProtocol, std::uint16_t vendorId,
                                      std::uint16_t productId, std::uint8_t interfaceClass,
                                      const std::vector<Endpoint>& endpoints) {
    const bool super = speed == sim::UsbSpeed::Super;
    std::vector<std::uint8_t> out;
    Append(out, {18, 0x01});
    PutWord(out, super ? 0x0300 : 0x0200);
    Append(out, {deviceClass, 0x00, deviceProtocol, static_cast<std::uint8_t>(super ? 9 : 64)});
    PutWord(out, vendorId);
    PutWord(out, productId);
    PutWord(out, 0x0100);
    Append(out, {0, 0, 0, 1});

    const std::size_t endpointLength = super ? 7 + 6 : 7;
    const auto total = static_cast<std::uint16_t>(9 + 9 + endpointLength * endpoints.size());
    Append(out, {9, 0x02});
    PutWord(out, total);
    Append(out, {1, 1, 0, 0x80, 50});
    Append(out,
           {9, 0x04, 0, 0, static_cast<std::uint8_t>(endpoints.size()), interfaceClass, 0, 0, 0});
    for (const Endpoint& ep : endpoints) {
        Append(out, {7, 0x05, ep.address, static_cast<std::uint8_t>(ep.type)});
        PutWord(out, ep.maxPacket);
        out.push_back(ep.interval);
        if (super) {
            // No bursts; a periodic endpoint reserves one packet per interval.
            Append(out, {6, 0x30, 0, 0});
            PutWord(out, ep.type == UsbTransferType::Bulk ? 0 : ep.maxPacket);
        }
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> DeviceDescriptors(const sim::UsbEnumeration& enumeration) {
    std::vector<Endpoint> endpoints;
    for (std::size_t i = 1; i < enumeration.endpoints.size(); ++i) {
        const UsbEndpoint& ep = enumeration.endpoints[i];
        const bool bulk = ep.type == UsbTransferType::Bulk;
        endpoints.push_back(
            {ep.address, ep.type,
             bulk ? sim::BulkMaxPacketSize(enumeration.speed) : static_cast<std::uint16_t>(64),
             static_cast<std::uint8_t>(bulk ? 0 : 1)});
    }
    return Descriptors(enumeration.speed, 0x00, 0x00, enumeration.vendorId, enumeration.productId,
                       0xFF, endpoints);
}

std::vector<std::uint8_t> RootHubDescriptors(sim::UsbSpeed speed) {
    const bool super = speed == sim::UsbSpeed::Super;
    return Descriptors(speed, 0x09, super ? 3 : 1, 0x1D6B, super ? 0x0003 : 0x0002, 0x09,
                       {{0x81, UsbTransferType::Interrupt, 4, 12}});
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
