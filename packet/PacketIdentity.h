#pragma once
// Identifies a packet from its first 100 bytes: magic text, format version, data offset and the
// size of its entry headers. Every packet reader starts here.

#include "core/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qir {

class PacketSource;

enum class PacketLayout {
    NONE,    // not identified, or a version (109..199) for which no layout exists
    FORMAT0, // version 0
    FORMAT1, // versions 1..108
    FORMAT2, // versions 200 and above
};

struct PacketIdentity {
    // 0 when the magic text was found, even for a version without layout (check Layout);
    // ERR_FILE_READ for fewer than 100 bytes; ERR_PACKET_FORMAT for a missing magic text or
    // version or offset digits that are not a number.
    Result Status = ERR_FILE_READ;
    PacketLayout Layout = PacketLayout::NONE;
    std::uint32_t Version = 0;       // major × 100 + minor
    std::uint64_t DataOffset = 0;    // first entry header
    std::size_t EntryHeaderSize = 0; // 24 (format 0) or 32; 0 without layout
    std::string_view FormatName;     // name in log texts; empty without layout
    std::string HeaderText;          // up to the first zero byte of the first 100 bytes

    bool HasLayout() const { return Status == RESULT_OK && Layout != PacketLayout::NONE; }
    bool IsFormat2() const { return HasLayout() && Layout == PacketLayout::FORMAT2; }
};

// Looks at the first 100 bytes of head (more are ignored, fewer give ERR_FILE_READ).
//
// The version fields are read as the format defines: major from position 24 and minor from
// position 27, each over at most two characters of the header text, leading white space
// skipped, digits read up to the first non-digit. A field that holds no digit at all after its
// white space (letters, a blank pair, or the text ending there) is not a number, and the packet
// is refused with ERR_PACKET_FORMAT. The data offset after " O:" is read the same way over at
// most 20 characters; a value beyond 2^64 - 1 is kept as 2^64 - 1 (it lies outside any file).
PacketIdentity IdentifyPacket(std::span<const std::uint8_t> head);
PacketIdentity IdentifyPacket(const PacketSource& source);

// Name of a format in log texts ("format version 0", ...); empty for NONE.
std::string_view FormatNameOf(PacketLayout layout);

} // namespace qir
