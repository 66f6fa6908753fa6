/*
 * Converts the 10-byte firmware version record in both directions: a minor byte, a major byte, a
 * 16-bit little-endian variant, then six bytes copied as they are. Decode and Encode share one
 * offset table, whose static_assert ties its end to SIZE.
 */
#include "packet/FirmwareVersion.h"

#include "packet/ByteOrder.h"

#include <algorithm>

namespace qir {

namespace {
constexpr std::size_t OFF_MINOR = 0;
constexpr std::size_t OFF_MAJOR = 1;
constexpr std::size_t OFF_VARIANT = 2;
constexpr std::size_t OFF_CARRIED = 4;
static_assert(OFF_CARRIED + std::tuple_size_v<decltype(FirmwareVersion::Carried)> ==
              FirmwareVersion::SIZE);
} // namespace

FirmwareVersion FirmwareVersion::Decode(std::span<const std::uint8_t, SIZE> bytes) {
    FirmwareVersion v;
    // Minor comes before Major on file; a record with major 2 and minor 5 has Value() 205.
    v.Minor = bytes[OFF_MINOR];
    v.Major = bytes[OFF_MAJOR];
    v.Variant = LoadLe16(bytes, OFF_VARIANT);
    std::copy_n(bytes.begin() + OFF_CARRIED, v.Carried.size(), v.Carried.begin());
    return v;
}

void FirmwareVersion::Encode(std::span<std::uint8_t, SIZE> bytes) const {
    bytes[OFF_MINOR] = Minor;
    bytes[OFF_MAJOR] = Major;
    StoreLe16(bytes, OFF_VARIANT, Variant);
    std::copy(Carried.begin(), Carried.end(), bytes.begin() + OFF_CARRIED);
}

} // namespace qir
