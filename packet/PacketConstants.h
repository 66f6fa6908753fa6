#pragma once
// Fixed values of the packet file format (.ppg).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qir {

// Every packet starts with this text; a combined packet is split where it appears again.
inline constexpr std::string_view PACKET_MAGIC = "QIR Binary Update File";
inline constexpr std::size_t PACKET_MAGIC_LENGTH = 22;
static_assert(PACKET_MAGIC.size() == PACKET_MAGIC_LENGTH);

// Readers look at this many bytes before anything else; a shorter file cannot be read.
inline constexpr std::size_t PACKET_HEADER_READ_SIZE = 100;

// Entry codes. Any other code is a data entry for one device.
inline constexpr std::uint32_t ENTRY_CODE_LAST = 0xFFFFFFFFu;
inline constexpr std::uint32_t IFSTRUCT_NUM_FH_EXT = 0x038F0000u;
inline constexpr std::uint32_t DEVICE_NUM_FH_EXT = 0x038E0000u;

// Format 0 keeps its data right after the bare magic text and its zero byte.
inline constexpr std::uint64_t FORMAT0_DATA_OFFSET = 23;
inline constexpr std::uint64_t FORMAT1_DATA_OFFSET = 32;

// Body lengths of data entries in formats 1.xx and 2.xx are padded to this multiple.
inline constexpr std::uint64_t DATA_BODY_ALIGNMENT = 16;

// No reader walks more entries than this (the size of the engine's table of contents).
inline constexpr std::uint32_t MAX_PACKET_ENTRIES = 32;

// Largest file a packet can be. A packet holds at most MAX_PACKET_ENTRIES entries, one per
// device of the engine's 32 places, and its header text area ends at the data offset; counting
// each entry with its header and a body of at most MAX_PACKET_ENTRY_BODY (a firmware image of
// 32 MiB with its filler, larger than the device block) and a data offset of at most
// MAX_PACKET_DATA_OFFSET gives the limit. A larger file is refused before it is read.
inline constexpr std::uint64_t MAX_PACKET_DATA_OFFSET = 1024 * 1024;
inline constexpr std::uint64_t MAX_PACKET_ENTRY_BODY = 32 * 1024 * 1024;
inline constexpr std::uint64_t MAX_PACKET_FILE_SIZE =
    MAX_PACKET_DATA_OFFSET + MAX_PACKET_ENTRIES * (32 + MAX_PACKET_ENTRY_BODY);
// A combined packet: two packets, the second at the next multiple of 16.
inline constexpr std::uint64_t MAX_COMBINED_PACKET_FILE_SIZE = 2 * MAX_PACKET_FILE_SIZE + 16;

// Constraint fields holding these values impose no constraint.
inline constexpr std::uint16_t NO_LIMIT_16 = 0xFFFF;
inline constexpr std::uint32_t NO_LIMIT_32 = 0xFFFFFFFFu;

} // namespace qir
