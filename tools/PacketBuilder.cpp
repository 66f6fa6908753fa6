/*
 * Builds packet files in memory: setters record format, layout and damage choices, the Add methods
 * queue entries in call order, and Build lays everything out from that stored state without
 * changing it. Build fills a header area up to the data offset with the header text, appends each
 * entry's header, sized by format, and its body, with data bodies padded to 16 bytes outside
 * format 0. It then sums the bytes from the data offset, or from 0 in format 0, and appends a last
 * entry whose Size holds that sum. Truncation is applied last, so the checksum always reflects the
 * full content.
 */
#include "tools/PacketBuilder.h"

#include "packet/ByteOrder.h"
#include "packet/PacketConstants.h"
#include "packet/PacketSource.h"

#include <algorithm>
#include <fstream>

namespace qir {

namespace {

bool IsFormat2(std::uint32_t version) {
    // Versions 1..199 therefore all count as format 1.xx, and 0 is handled apart by its callers.
    return version >= 200;
}

std::uint64_t DefaultDataOffset(std::uint32_t version) {
    if (version == 0) {
        return FORMAT0_DATA_OFFSET;
    }
    // Format 2.xx starts its entries at 64 unless DataOffset changes it.
    return IsFormat2(version) ? 64 : FORMAT1_DATA_OFFSET;
}

std::size_t Padded16(std::size_t n) {
    // Rounds up to the 16-byte body alignment: 17 becomes 32, and 32 stays 32.
    return (n + DATA_BODY_ALIGNMENT - 1) / DATA_BODY_ALIGNMENT * DATA_BODY_ALIGNMENT;
}

} // namespace

std::string MakeHeaderText(std::uint32_t version, std::optional<std::uint64_t> dataOffset) {
    std::string text(PACKET_MAGIC);
    if (version == 0) {
        return text;
    }
    // Readers take the major number from positions 24-25 and the minor number from positions
    // 27-28, so the usual "1.08" reads as 108 and a minor number of 10 or more needs "1.050".
    const std::uint32_t major = version / 100;
    // Version 108 gives major 1 and minor 8, written "1.08"; 200 gives "2.00".
    const std::uint32_t minor = version % 100;
    text += " V" + std::to_string(major) + ".";
    if (major < 10) {
        text += "0";
    }
    text += std::to_string(minor);
    // GetHeaderText always passes the stored offset, so the generated 2.xx text always ends with "
    // O:" and that offset.
    if (IsFormat2(version) && dataOffset) {
        text += " O:" + std::to_string(*dataOffset);
    }
    return text;
}

// Every version gets the last-entry code ENTRY_CODE_LAST until LastEntryCode replaces it.
PacketBuilder::PacketBuilder(std::uint32_t version)
    : m_dwVersion(version), m_qwDataOffset(DefaultDataOffset(version)),
      m_dwLastCode(ENTRY_CODE_LAST) {}

PacketBuilder PacketBuilder::Format0() {
    return PacketBuilder(0);
}

PacketBuilder PacketBuilder::Format1(std::uint32_t version) {
    return PacketBuilder(version);
}

PacketBuilder PacketBuilder::Format2(std::uint64_t dataOffset, std::uint32_t version) {
    PacketBuilder b(version);
    b.DataOffset(dataOffset);
    return b;
}

PacketBuilder& PacketBuilder::DataOffset(std::uint64_t offset) {
    m_qwDataOffset = offset;
    return *this;
}

PacketBuilder& PacketBuilder::HeaderText(std::string text) {
    m_strHeaderText = std::move(text);
    return *this;
}

PacketBuilder& PacketBuilder::HeaderFiller(std::uint8_t value) {
    m_byHeaderFiller = value;
    return *this;
}

PacketBuilder& PacketBuilder::Filler(std::uint8_t value) {
    m_byFiller = value;
    return *this;
}

PacketBuilder& PacketBuilder::AddDeviceBlock(const DeviceBlock& block) {
    Entry e;
    e.Header.Code = DEVICE_NUM_FH_EXT;
    e.Header.Size = DeviceBlock::SIZE; // not read by anyone; the natural value
    e.Body.resize(DeviceBlock::SIZE);
    // The body is sized to DeviceBlock::SIZE first so Encode has a span of exactly that size to
    // fill.
    block.Encode(std::span<std::uint8_t, DeviceBlock::SIZE>(e.Body.data(), DeviceBlock::SIZE));
    m_entries.push_back(std::move(e));
    return *this;
}

PacketBuilder& PacketBuilder::AddInterfaceBlock(const InterfaceBlock& block) {
    Entry e;
    e.Header.Code = IFSTRUCT_NUM_FH_EXT;
    e.Header.Size = InterfaceBlock::SIZE;
    e.Body.assign(block.Bytes.begin(), block.Bytes.end());
    m_entries.push_back(std::move(e));
    return *this;
}

PacketBuilder& PacketBuilder::AddData(DataEntry entry) {
    Entry e;
    e.Header.Code = entry.Code;
    e.Header.LoadOffset = entry.LoadOffset;
    e.Header.FirmwareVersion = entry.Version;
    // SizeField changes only the header value; the body still holds all of Data.
    e.Header.Size = entry.SizeField.value_or(static_cast<std::uint32_t>(entry.Data.size()));
    e.Body = std::move(entry.Data);
    // Only entries added through AddData get filler; device, interface and raw entries are written
    // unpadded.
    e.Padded = true;
    m_entries.push_back(std::move(e));
    return *this;
}

PacketBuilder& PacketBuilder::AddData(std::uint32_t code, Bytes data,
                                      const FirmwareVersion& version, std::uint32_t loadOffset) {
    return AddData(DataEntry{code, loadOffset, version, std::move(data), std::nullopt});
}

PacketBuilder& PacketBuilder::AddRawEntry(const EntryHeader& header, Bytes body) {
    m_entries.push_back(Entry{header, std::move(body), false});
    return *this;
}

PacketBuilder& PacketBuilder::ChecksumOverride(std::uint32_t checksum) {
    m_dwChecksumOverride = checksum;
    return *this;
}

PacketBuilder& PacketBuilder::CorruptChecksum() {
    m_bCorruptChecksum = true;
    return *this;
}

PacketBuilder& PacketBuilder::LastEntryCode(std::uint32_t code) {
    m_dwLastCode = code;
    return *this;
}

PacketBuilder& PacketBuilder::TruncateTo(std::size_t length) {
    m_truncateTo = length;
    return *this;
}

PacketBuilder& PacketBuilder::TruncateBy(std::size_t count) {
    m_truncateBy = count;
    return *this;
}

std::size_t PacketBuilder::EntryHeaderSize() const {
    // Format 0 entry headers have their own size; every other version uses EntryHeader::SIZE.
    return m_dwVersion == 0 ? EntryHeader::SIZE_FORMAT0 : EntryHeader::SIZE;
}

std::string PacketBuilder::GetHeaderText() const {
    // Text set with HeaderText wins over the generated text.
    if (m_strHeaderText) {
        return *m_strHeaderText;
    }
    return MakeHeaderText(m_dwVersion, m_qwDataOffset);
}

Bytes PacketBuilder::Build() const {
    const std::size_t headerSize = EntryHeaderSize();
    const bool padData = m_dwVersion != 0;

    // The header area is the full data offset in bytes, filled with the header filler; a large
    // offset allocates that many bytes.
    Bytes out(static_cast<std::size_t>(m_qwDataOffset), m_byHeaderFiller);
    const std::string text = GetHeaderText();
    // Text longer than the area is cut, and its zero byte is written only when room is left: with
    // offset 64 and a 70-character text, 64 bytes are written and no zero.
    const std::size_t textBytes = std::min(text.size(), out.size());
    std::copy_n(text.begin(), textBytes, out.begin());
    if (textBytes < out.size()) {
        out[textBytes] = 0;
    }

    for (const Entry& e : m_entries) {
        const std::size_t at = out.size();
        out.resize(at + headerSize);
        e.Header.Encode(std::span(out).subspan(at), headerSize);
        out.insert(out.end(), e.Body.begin(), e.Body.end());
        // Only grows the entry: a 20-byte body becomes 32 bytes, with 12 filler bytes after it.
        if (e.Padded && padData) {
            out.resize(at + headerSize + Padded16(e.Body.size()), m_byFiller);
        }
    }

    // Format 0 covers the header bytes too; the others start at the data offset.
    const std::size_t begin =
        m_dwVersion == 0 ? 0 : std::min(out.size(), std::size_t(m_qwDataOffset));
    // The sum is taken before the last entry header is added, so it never covers its own field.
    std::uint32_t checksum = SumBytes(std::span(out).subspan(begin));
    if (m_bCorruptChecksum) {
        checksum += 1;
    }
    EntryHeader last;
    last.Code = m_dwLastCode;
    // An override is stored as given, so CorruptChecksum has no effect once ChecksumOverride is
    // set.
    last.Size = m_dwChecksumOverride.value_or(checksum);
    const std::size_t at = out.size();
    out.resize(at + headerSize);
    last.Encode(std::span(out).subspan(at), headerSize);

    // TruncateTo applies before TruncateBy: 100 bytes with TruncateTo(80) and TruncateBy(10) keep
    // 70, and a count larger than the length leaves no bytes.
    std::size_t keep = out.size();
    if (m_truncateTo) {
        keep = std::min(keep, *m_truncateTo);
    }
    keep -= std::min(keep, m_truncateBy);
    out.resize(keep);
    return out;
}

bool PacketBuilder::WriteTo(const std::filesystem::path& path) const {
    const Bytes bytes = Build();
    // trunc replaces any existing file, so a shorter packet leaves none of its old bytes behind.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    // A failed open, write or close leaves the stream failed, so each of these returns false.
    return static_cast<bool>(file);
}

DEVICE_DESC MakeDevice(std::string_view name, std::uint32_t devCode, std::uint32_t devNum) {
    DEVICE_DESC d;
    SetText(d.Name, name);
    d.DevCode = devCode;
    d.DevNum = devNum;
    return d;
}

DeviceBlock MakeDeviceBlock(std::span<const DEVICE_DESC> devices) {
    DeviceBlock b;
    // Devices beyond MAX_DEVICES are dropped, and DeviceCount counts only the devices copied.
    const std::size_t n = std::min(devices.size(), DeviceBlock::MAX_DEVICES);
    b.DeviceCount = static_cast<std::uint32_t>(n);
    std::copy_n(devices.begin(), n, b.Devices.begin());
    b.RebootWait = 2;
    b.ReconnectTimeout = 30;
    b.SelectTimeout = 1000;
    b.DeselectTimeout = 1000;
    b.FlashWriteTimeout = 2000;
    b.FlashReadTimeout = 2000;
    b.EepromWriteTimeout = 500;
    b.EepromReadTimeout = 500;
    return b;
}

DeviceBlock MakeDeviceBlock(std::initializer_list<DEVICE_DESC> devices) {
    return MakeDeviceBlock(std::span<const DEVICE_DESC>(devices.begin(), devices.size()));
}

Bytes FillCounter(std::size_t size, std::uint8_t start) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast wraps modulo 256: start 250 at i = 10 gives 4.
        out[i] = static_cast<std::uint8_t>(start + i);
    }
    return out;
}

Bytes FillPattern(std::size_t size, std::span<const std::uint8_t> pattern) {
    Bytes out(size, 0);
    // An empty pattern leaves all bytes zero.
    if (!pattern.empty()) {
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = pattern[i % pattern.size()];
        }
    }
    return out;
}

Bytes FillRandom(std::size_t size, std::uint32_t seed) {
    // xorshift32: the same bytes for the same seed on every machine.
    std::uint32_t state = seed != 0 ? seed : 0x9E3779B9u;
    Bytes out(size);
    for (std::uint8_t& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each output byte is the top byte of the state after one step.
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

} // namespace qir
