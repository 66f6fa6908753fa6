#pragma once
// The one walk over the entries of a packet, shared by every packet reader. It yields each
// entry with the positions of its header and body, never hands out a position whose content
// lies outside the packet, and says how the walk ended.

#include "packet/DeviceBlock.h"
#include "packet/EntryHeader.h"
#include "packet/PacketConstants.h"
#include "packet/PacketIdentity.h"
#include "packet/PacketSource.h"

#include <cstdint>
#include <string_view>

namespace qir {

enum class EntryKind {
    DATA,            // firmware data for one device
    INTERFACE_BLOCK, // IFSTRUCT_NUM_FH_EXT
    DEVICE_BLOCK,    // DEVICE_NUM_FH_EXT
    LAST,            // ENTRY_CODE_LAST: the packet checksum, the end of the packet
};

EntryKind KindOfCode(std::uint32_t code);

struct PacketEntry {
    EntryHeader Header;
    EntryKind Kind = EntryKind::DATA;
    std::uint32_t Index = 0;      // 0 for the entry at the data offset
    std::uint64_t HeaderPos = 0;  // file position of the entry header
    std::uint64_t BodyPos = 0;    // first byte after the header
    std::uint64_t BodyLength = 0; // bytes on file, filler included (0 for the last entry)

    std::uint64_t EndPos() const { return BodyPos + BodyLength; }
    // Firmware bytes of a data entry (Size, without filler); the whole body otherwise.
    std::uint64_t DataLength() const { return Kind == EntryKind::DATA ? Header.Size : BodyLength; }
};

// Body length on file of an entry with this header: 272 for an interface block, 7280 for a
// device block, 0 for the last entry, and Size (format 0) or Size rounded up to a multiple of
// 16 (other formats) for data.
std::uint64_t BodyLengthOf(const EntryHeader& header, PacketLayout layout);

enum class WalkEnd {
    WALKING,       // not ended yet
    LAST_ENTRY,    // the last entry was reached; StopEntry() is it
    OUT_OF_FILE,   // an entry header or body does not fit into the packet
    LIMIT_REACHED, // the entry limit was reached; StopEntry() is the header read after it
    NO_LAYOUT,     // the identity has no layout (not identified, or version 109..199)
};

std::string_view WalkEndName(WalkEnd end);

class EntryWalker {
public:
    // Walks from identity.DataOffset. source and identity must outlive the walker. limit is the
    // number of entries (the last entry not counted) that may be walked.
    EntryWalker(const PacketSource& source, const PacketIdentity& identity,
                std::uint32_t limit = MAX_PACKET_ENTRIES);

    // The next entry other than the last entry; false when the walk has ended (see End()).
    // An entry is only yielded when its header and its whole body lie inside the packet.
    bool Next(PacketEntry& entry);

    WalkEnd End() const { return m_end; }
    // Where the next header is read; after the end: where the entry that ended the walk starts.
    std::uint64_t Position() const { return m_qwPos; }
    // Entries yielded so far.
    std::uint32_t Count() const { return m_dwCount; }

    // The limit may change during the walk (a reader raises or lowers it on certain entries).
    std::uint32_t Limit() const { return m_dwLimit; }
    void SetLimit(std::uint32_t limit) { m_dwLimit = limit; }

    // The entry header read last, which ended the walk: the last entry (LAST_ENTRY), the header
    // read at the limit (LIMIT_REACHED) or the header whose body leaves the packet
    // (OUT_OF_FILE). HasStopEntry() is false when no such header could be read.
    bool HasStopEntry() const { return m_bHasStop; }
    const PacketEntry& StopEntry() const { return m_stop; }

    // Reads an entry's body (or its first out.size() bytes) into out; false if out is longer
    // than the body or the read fails.
    bool ReadBody(const PacketEntry& entry, std::span<std::uint8_t> out) const;
    // Reads and decodes the body of a DEVICE_NUM_FH_EXT entry; false for any other entry.
    bool ReadDeviceBlock(const PacketEntry& entry, DeviceBlock& block) const;

private:
    const PacketSource& m_source;
    const PacketIdentity& m_identity;
    std::uint64_t m_qwPos = 0;
    std::uint32_t m_dwCount = 0;
    std::uint32_t m_dwLimit = 0;
    WalkEnd m_end = WalkEnd::WALKING;
    bool m_bHasStop = false;
    PacketEntry m_stop;
};

} // namespace qir
