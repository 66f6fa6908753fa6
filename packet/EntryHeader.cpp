/*
 * Reads and writes the header in front of each packet entry, which is 24 bytes in format 0 and 32
 * otherwise. Both sizes share the first 22 bytes: three little-endian 32-bit numbers and a 10-byte
 * firmware version. Only the reserved tail differs, 2 bytes against 10, and ReservedBytes picks
 * that count from headerSize.
 */
#include "packet/EntryHeader.h"

#include "packet/ByteOrder.h"

#include <algorithm>
#include <cassert>

namespace qir {

namespace {
constexpr std::size_t OFF_SIZE = 0;
constexpr std::size_t OFF_LOAD_OFFSET = 4;
constexpr std::size_t OFF_CODE = 8;
constexpr std::size_t OFF_VERSION = 12;
// The reserved tail starts at 12 + 10 = 22.
constexpr std::size_t OFF_RESERVED = OFF_VERSION + FirmwareVersion::SIZE;
constexpr std::size_t RESERVED_FORMAT0 = 2;
static_assert(OFF_RESERVED + RESERVED_FORMAT0 == EntryHeader::SIZE_FORMAT0);
static_assert(OFF_RESERVED + std::tuple_size_v<decltype(EntryHeader::Reserved)> ==
              EntryHeader::SIZE);

std::size_t ReservedBytes(std::size_t headerSize) {
    // Any size other than 24 counts as 32; only the asserts in Decode and Encode keep other values
    // out.
    return headerSize == EntryHeader::SIZE_FORMAT0 ? RESERVED_FORMAT0
                                                   : EntryHeader::SIZE - OFF_RESERVED;
}
} // namespace

EntryHeader EntryHeader::Decode(std::span<const std::uint8_t> bytes, std::size_t headerSize) {
    assert(headerSize == SIZE_FORMAT0 || headerSize == SIZE);
    assert(bytes.size() >= headerSize);
    EntryHeader h;
    h.Size = LoadLe32(bytes, OFF_SIZE);
    h.LoadOffset = LoadLe32(bytes, OFF_LOAD_OFFSET);
    h.Code = LoadLe32(bytes, OFF_CODE);
    h.FirmwareVersion =
        qir::FirmwareVersion::Decode(bytes.subspan<OFF_VERSION, FirmwareVersion::SIZE>());
    // In format 0 only Reserved[0] and Reserved[1] are filled. The other 8 bytes stay zero from
    // initialisation, and Encode does not write them back.
    std::copy_n(bytes.begin() + OFF_RESERVED, ReservedBytes(headerSize), h.Reserved.begin());
    return h;
}

void EntryHeader::Encode(std::span<std::uint8_t> bytes, std::size_t headerSize) const {
    assert(headerSize == SIZE_FORMAT0 || headerSize == SIZE);
    assert(bytes.size() >= headerSize);
    StoreLe32(bytes, OFF_SIZE, Size);
    StoreLe32(bytes, OFF_LOAD_OFFSET, LoadOffset);
    StoreLe32(bytes, OFF_CODE, Code);
    FirmwareVersion.Encode(bytes.subspan<OFF_VERSION, qir::FirmwareVersion::SIZE>());
    std::copy_n(Reserved.begin(), ReservedBytes(headerSize), bytes.begin() + OFF_RESERVED);
}

} // namespace qir
