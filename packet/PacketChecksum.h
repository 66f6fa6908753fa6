#pragma once
// The packet checksum: the sum of byte values, modulo 2^32, stored in the Size field of the
// last entry. Format 0 covers every byte from offset 0 up to the last entry; the other formats
// cover the bytes from the data offset up to the last entry, so the header text area is free.

#include "core/ResultCodes.h"
#include "packet/EntryHeader.h"
#include "packet/PacketIdentity.h"
#include "packet/PacketSource.h"

#include <cstdint>

namespace qir {

struct ChecksumRange {
    std::uint64_t Begin = 0; // first byte summed
    std::uint64_t End = 0;   // start of the last entry (not summed)
};

// The bytes the checksum covers in a packet of the given length. False when the identity has
// no layout, or the packet is too short to hold a last entry after the start of the range.
bool ChecksumRangeOf(const PacketIdentity& identity, std::uint64_t length, ChecksumRange& range);

// The stored checksum: reads the header of the last entry (the last EntryHeaderSize bytes).
// ERR_PACKET_FORMAT when there is no layout or no room for it; ERR_FILE_READ when reading fails.
Result ReadLastEntry(const PacketSource& source, const PacketIdentity& identity, EntryHeader& last);

// Computes the checksum over the covered bytes. ERR_PACKET_FORMAT when ChecksumRangeOf fails;
// ERR_FILE_READ when the bytes cannot be read.
Result ComputePacketChecksum(const PacketSource& source, const PacketIdentity& identity,
                             std::uint32_t& sum);

} // namespace qir
