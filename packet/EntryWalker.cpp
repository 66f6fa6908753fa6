/*
 * Walks the entries of a packet one header at a time, classifying each by its code and working out
 * how far its body reaches on file. Next reads a header at the current position and keeps it as
 * the possible stop entry. It then checks in turn for the last entry, the entry limit and a body
 * leaving the file, and only then yields the entry and moves past its body. Once a check ends the
 * walk, the end reason stays set and every later call returns false without reading.
 */
#include "packet/EntryWalker.h"

#include "packet/InterfaceBlock.h"

#include <array>

namespace qir {

EntryKind KindOfCode(std::uint32_t code) {
    // Only three codes are special; every other value, 0 included, is a data entry.
    switch (code) {
    case ENTRY_CODE_LAST:
        return EntryKind::LAST;
    case IFSTRUCT_NUM_FH_EXT:
        return EntryKind::INTERFACE_BLOCK;
    case DEVICE_NUM_FH_EXT:
        return EntryKind::DEVICE_BLOCK;
    default:
        return EntryKind::DATA;
    }
}

std::uint64_t BodyLengthOf(const EntryHeader& header, PacketLayout layout) {
    switch (KindOfCode(header.Code)) {
    case EntryKind::LAST:
        return 0;
    case EntryKind::INTERFACE_BLOCK:
        return InterfaceBlock::SIZE;
    case EntryKind::DEVICE_BLOCK:
        return DeviceBlock::SIZE;
    case EntryKind::DATA:
        break;
    }
    // 64-bit arithmetic: a Size near 2^32 must not wrap around when padded.
    const std::uint64_t size = header.Size;
    if (layout == PacketLayout::FORMAT0) {
        return size;
    }
    // Size 1000 gives (1000 + 15) / 16 * 16 = 1008, while 1008 stays 1008. Size 0xFFFFFFFF gives
    // 0x100000000, which needs the 64-bit value.
    return (size + DATA_BODY_ALIGNMENT - 1) / DATA_BODY_ALIGNMENT * DATA_BODY_ALIGNMENT;
}

std::string_view WalkEndName(WalkEnd end) {
    switch (end) {
    case WalkEnd::WALKING:
        return "walking";
    case WalkEnd::LAST_ENTRY:
        return "last entry reached";
    case WalkEnd::OUT_OF_FILE:
        return "ran out of file";
    case WalkEnd::LIMIT_REACHED:
        return "entry limit reached";
    case WalkEnd::NO_LAYOUT:
        return "no layout for this format";
    }
    return "unknown";
}

EntryWalker::EntryWalker(const PacketSource& source, const PacketIdentity& identity,
                         std::uint32_t limit)
    : m_source(source), m_identity(identity), m_qwPos(identity.DataOffset), m_dwLimit(limit) {
    // A walker without a layout has ended from the start, so Next never reads with a header size
    // of 0.
    if (!identity.HasLayout()) {
        m_end = WalkEnd::NO_LAYOUT;
    }
}

bool EntryWalker::Next(PacketEntry& entry) {
    if (m_end != WalkEnd::WALKING) {
        return false;
    }
    const std::size_t headerSize = m_identity.EntryHeaderSize;
    // The buffer has room for the larger header, but only headerSize bytes are read into it. The
    // rest stays zero and is not decoded in format 0.
    std::array<std::uint8_t, EntryHeader::SIZE> raw{};
    if (!m_source.ReadAt(m_qwPos, std::span(raw.data(), headerSize))) {
        m_end = WalkEnd::OUT_OF_FILE;
        return false;
    }

    PacketEntry next;
    next.Header = EntryHeader::Decode(raw, headerSize);
    next.Kind = KindOfCode(next.Header.Code);
    next.Index = m_dwCount;
    next.HeaderPos = m_qwPos;
    next.BodyPos = m_qwPos + headerSize; // cannot wrap: the header lies inside the packet
    next.BodyLength = BodyLengthOf(next.Header, m_identity.Layout);
    // The header is kept as the stop entry before the checks, so whichever check ends the walk,
    // StopEntry() shows it. The flag is cleared again only when the entry is yielded.
    m_stop = next;
    m_bHasStop = true;

    // The last entry is tested before the limit, so a checksum entry met exactly at the limit ends
    // the walk as LAST_ENTRY.
    if (next.Kind == EntryKind::LAST) {
        m_end = WalkEnd::LAST_ENTRY;
        return false;
    }
    // With the default limit of 32, entries with Index 0..31 are yielded, and the 33rd header read
    // ends the walk. A limit of 0 yields nothing but still leaves a stop entry.
    if (m_dwCount >= m_dwLimit) {
        m_end = WalkEnd::LIMIT_REACHED;
        return false;
    }
    if (!m_source.Contains(next.BodyPos, next.BodyLength)) {
        m_end = WalkEnd::OUT_OF_FILE;
        return false;
    }
    m_bHasStop = false;
    // The position advances only here, so after an end Position() still points at the header that
    // ended the walk.
    m_qwPos = next.EndPos();
    ++m_dwCount;
    entry = next;
    return true;
}

bool EntryWalker::ReadBody(const PacketEntry& entry, std::span<std::uint8_t> out) const {
    // The length test comes first, so out may be a shorter prefix of the body, and an out longer
    // than the body causes no read at all.
    return out.size() <= entry.BodyLength && m_source.ReadAt(entry.BodyPos, out);
}

bool EntryWalker::ReadDeviceBlock(const PacketEntry& entry, DeviceBlock& block) const {
    if (entry.Kind != EntryKind::DEVICE_BLOCK) {
        return false;
    }
    // DeviceBlock::SIZE is also the body length that BodyLengthOf gives this kind, so the whole
    // body is read.
    std::array<std::uint8_t, DeviceBlock::SIZE> raw{};
    if (!ReadBody(entry, raw)) {
        return false;
    }
    block = DeviceBlock::Decode(raw);
    return true;
}

} // namespace qir
