/*
 * Finds the stored packet checksum and computes the one to compare with it. Both depend on the
 * identity: the last entry is the final EntryHeaderSize bytes of the file, and the summed range
 * ends where that entry starts. The stored value is the Size field of the header that
 * ReadLastEntry returns.
 */
#include "packet/PacketChecksum.h"

#include <array>

namespace qir {

bool ChecksumRangeOf(const PacketIdentity& identity, std::uint64_t length, ChecksumRange& range) {
    if (!identity.HasLayout() || length < identity.EntryHeaderSize) {
        return false;
    }
    // Format 0 sums the header bytes 0..22 too, which makes its range start at 0.
    const std::uint64_t begin = identity.Layout == PacketLayout::FORMAT0 ? 0 : identity.DataOffset;
    // A format 2 packet of 1000 bytes with data offset 23 sums bytes 23..967, and the last entry
    // starts at 1000 - 32 = 968.
    const std::uint64_t end = length - identity.EntryHeaderSize;
    // An offset taken from " O:" can lie past the end. If begin equals end, the range is empty and
    // the sum is 0.
    if (begin > end) {
        return false;
    }
    range = {begin, end};
    return true;
}

Result ReadLastEntry(const PacketSource& source, const PacketIdentity& identity,
                     EntryHeader& last) {
    if (!identity.HasLayout() || source.Length() < identity.EntryHeaderSize) {
        return ERR_PACKET_FORMAT;
    }
    std::array<std::uint8_t, EntryHeader::SIZE> raw{};
    const std::span<std::uint8_t> bytes(raw.data(), identity.EntryHeaderSize);
    if (!source.ReadAt(source.Length() - identity.EntryHeaderSize, bytes)) {
        return ERR_FILE_READ;
    }
    last = EntryHeader::Decode(bytes, identity.EntryHeaderSize);
    return RESULT_OK;
}

Result ComputePacketChecksum(const PacketSource& source, const PacketIdentity& identity,
                             std::uint32_t& sum) {
    ChecksumRange range;
    if (!ChecksumRangeOf(identity, source.Length(), range)) {
        return ERR_PACKET_FORMAT;
    }
    // Starts from 0 because SumRange adds to the value it is given.
    std::uint32_t total = 0;
    if (!source.SumRange(range.Begin, range.End - range.Begin, total)) {
        return ERR_FILE_READ;
    }
    // sum is written only on success.
    sum = total;
    return RESULT_OK;
}

} // namespace qir
