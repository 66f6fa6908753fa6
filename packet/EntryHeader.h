#pragma once
// The header in front of every entry of a packet: 24 bytes in format 0, 32 bytes otherwise.

#include "packet/FirmwareVersion.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qir {

struct EntryHeader {
    static constexpr std::size_t SIZE_FORMAT0 = 24;
    static constexpr std::size_t SIZE = 32; // formats 1.xx and 2.xx

    std::uint32_t Size = 0;       // body length without filler; in the last entry: the checksum
    std::uint32_t LoadOffset = 0; // image offset of the body (formats 0 and 1.xx)
    std::uint32_t Code = 0;       // entry kind, or the device of a data entry
    qir::FirmwareVersion FirmwareVersion;
    std::array<std::uint8_t, 10> Reserved{}; // the first 2 bytes in format 0, all 10 otherwise

    // headerSize is SIZE_FORMAT0 or SIZE; bytes must hold at least that many.
    static EntryHeader Decode(std::span<const std::uint8_t> bytes, std::size_t headerSize);
    void Encode(std::span<std::uint8_t> bytes, std::size_t headerSize) const;

    bool operator==(const EntryHeader&) const = default;
};

} // namespace qir
