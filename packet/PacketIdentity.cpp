/*
 * Identifies a packet from the text at the front of its first 100 bytes. IdentifyPacket cuts that
 * text at the first zero byte, checks the magic, and reads an optional " V" version as major and
 * minor from fixed positions. It then maps the version to a layout and sets the data offset and
 * entry header size for it; format 2 can replace the offset with a decimal number after " O:". The
 * source overload only reads the 100 bytes and passes them on.
 */
#include "packet/PacketIdentity.h"

#include "packet/EntryHeader.h"
#include "packet/PacketConstants.h"
#include "packet/PacketSource.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace qir {

namespace {

// The magic fills positions 0..21, so " V" sits at 22. For example, "V02.0 O:4096" gives major 2
// from 24..25 and minor 0 from 27. The minor window 27..28 overlaps the " O:" mark at 28, and its
// digits stop at that space. The result is version 200 with offset 4096.
constexpr std::size_t POS_V_MARK = 22; // " V"
constexpr std::size_t POS_MAJOR = 24;
constexpr std::size_t POS_MINOR = 27;
constexpr std::size_t POS_O_MARK = 28; // " O:"
constexpr std::size_t VERSION_DIGITS = 2;
constexpr std::size_t OFFSET_DIGITS = 20;
// The first minor position is 27, so the text needs at least 28 characters before a version is
// read.
constexpr std::size_t MIN_VERSIONED_TEXT = 28;
constexpr std::string_view V_MARK = " V";
constexpr std::string_view O_MARK = " O:";

bool IsSpace(char c) {
    // The same six characters that std::isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads an unsigned decimal number from at most width characters of text at pos. nullopt when
// no digit follows the leading white space inside that window.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::size_t pos,
                                         std::size_t width) {
    if (pos >= text.size()) {
        return std::nullopt;
    }
    // substr clips the window at the text end, so a field near the end of a short text reads fewer
    // characters.
    const std::string_view window = text.substr(pos, width);
    std::size_t i = 0;
    while (i < window.size() && IsSpace(window[i])) {
        ++i;
    }
    if (i == window.size() || window[i] < '0' || window[i] > '9') {
        return std::nullopt;
    }
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; i < window.size() && window[i] >= '0' && window[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(window[i] - '0');
        // Saturates instead of wrapping: value > (MAX - digit) / 10 means value * 10 + digit would
        // pass MAX. For example, twenty nines give MAX, and MAX then stays MAX.
        value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
    }
    return value;
}

PacketLayout LayoutOf(std::uint32_t version) {
    if (version == 0) {
        return PacketLayout::FORMAT0;
    }
    // "V01.08" gives 108, which is format 1; "V01.09" gives 109, which falls through to NONE.
    if (version <= 108) {
        return PacketLayout::FORMAT1;
    }
    if (version >= 200) {
        return PacketLayout::FORMAT2;
    }
    return PacketLayout::NONE;
}

} // namespace

std::string_view FormatNameOf(PacketLayout layout) {
    switch (layout) {
    case PacketLayout::FORMAT0:
        return "format version 0";
    case PacketLayout::FORMAT1:
        return "format version 1.08 or smaller";
    case PacketLayout::FORMAT2:
        return "format version 2.0";
    case PacketLayout::NONE:
        break;
    }
    return {};
}

PacketIdentity IdentifyPacket(std::span<const std::uint8_t> head) {
    PacketIdentity id;
    // Fewer than 100 bytes is treated like a failed read, the same status as a default identity.
    if (head.size() < PACKET_HEADER_READ_SIZE) {
        id.Status = ERR_FILE_READ;
        return id;
    }
    head = head.first(PACKET_HEADER_READ_SIZE);
    const auto zero = std::find(head.begin(), head.end(), std::uint8_t{0});
    // HeaderText owns the characters; text is only a view into it and must not outlive id.
    id.HeaderText.assign(head.begin(), zero);
    const std::string_view text = id.HeaderText;

    if (!text.starts_with(PACKET_MAGIC)) {
        id.Status = ERR_PACKET_FORMAT;
        return id;
    }

    // Without " V", or with a text shorter than 28 characters, Version stays 0 and the packet is
    // format 0.
    if (text.size() >= MIN_VERSIONED_TEXT && text.substr(POS_V_MARK, V_MARK.size()) == V_MARK) {
        const auto major = ParseNumber(text, POS_MAJOR, VERSION_DIGITS);
        const auto minor = ParseNumber(text, POS_MINOR, VERSION_DIGITS);
        if (!major || !minor) {
            id.Status = ERR_PACKET_FORMAT;
            return id;
        }
        // Two digits each, so the value stays far below 2^32.
        id.Version = static_cast<std::uint32_t>(*major * 100 + *minor);
    }

    id.Layout = LayoutOf(id.Version);
    id.FormatName = FormatNameOf(id.Layout);
    switch (id.Layout) {
    case PacketLayout::FORMAT0:
        id.DataOffset = FORMAT0_DATA_OFFSET;
        id.EntryHeaderSize = EntryHeader::SIZE_FORMAT0;
        break;
    case PacketLayout::FORMAT1:
        id.DataOffset = FORMAT1_DATA_OFFSET;
        id.EntryHeaderSize = EntryHeader::SIZE;
        break;
    case PacketLayout::FORMAT2:
        // Format 2 starts from the format 0 offset of 23 unless " O:" follows the minor digit.
        id.DataOffset = FORMAT0_DATA_OFFSET;
        id.EntryHeaderSize = EntryHeader::SIZE;
        if (text.size() > POS_O_MARK && text.substr(POS_O_MARK, O_MARK.size()) == O_MARK) {
            const auto offset = ParseNumber(text, POS_O_MARK + O_MARK.size(), OFFSET_DIGITS);
            if (!offset) {
                id.Status = ERR_PACKET_FORMAT;
                // The layout fields are reset so the identity matches the header's rule of 0 and
                // empty without a layout; Version keeps the parsed value.
                id.Layout = PacketLayout::NONE;
                id.FormatName = {};
                id.EntryHeaderSize = 0;
                return id;
            }
            id.DataOffset = *offset;
        }
        break;
    case PacketLayout::NONE:
        break;
    }
    // NONE also gets RESULT_OK here, because the magic was found; only HasLayout() tells a
    // 109..199 version apart.
    id.Status = RESULT_OK;
    return id;
}

PacketIdentity IdentifyPacket(const PacketSource& source) {
    std::array<std::uint8_t, PACKET_HEADER_READ_SIZE> head{};
    if (!source.ReadAt(0, head)) {
        // A failed read returns the default identity, whose Status is ERR_FILE_READ.
        return PacketIdentity{};
    }
    return IdentifyPacket(head);
}

} // namespace qir
