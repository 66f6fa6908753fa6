#pragma once
// Writes packet files of every format for tests, samples and ppgtool: device blocks, interface
// blocks and data entries with their filler and the right checksum, and on request the damage
// that readers must detect (wrong checksum, wrong last-entry code, wrong Size, truncation,
// any header text).
//
//     const auto bytes = PacketBuilder::Format2(64)
//                            .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8101)}))
//                            .AddData(0x8101, FillCounter(256))
//                            .Build();

#include "packet/DeviceBlock.h"
#include "packet/DeviceDesc.h"
#include "packet/EntryHeader.h"
#include "packet/FirmwareVersion.h"
#include "packet/InterfaceBlock.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qir {

using Bytes = std::vector<std::uint8_t>;

// One data entry. Size in its header is Data.size() unless SizeField says otherwise (damage: the
// body on file still holds Data and its filler).
struct DataEntry {
    std::uint32_t Code = 0;       // DevCode (format 2.xx) or device table index (0 and 1.xx)
    std::uint32_t LoadOffset = 0; // formats 0 and 1.xx
    FirmwareVersion Version;
    Bytes Data;
    std::optional<std::uint32_t> SizeField;
};

class PacketBuilder {
public:
    // version: 0, 1..108 or 200 and above (major × 100 + minor). A version of 109..199 is
    // written like 1.xx (32-byte headers, data at 32), for tests of readers that refuse it.
    explicit PacketBuilder(std::uint32_t version = 200);
    static PacketBuilder Format0();
    static PacketBuilder Format1(std::uint32_t version = 108);
    static PacketBuilder Format2(std::uint64_t dataOffset = 64, std::uint32_t version = 200);

    // Format 2.xx: where the entries start; the generated header text carries " O:" and it.
    // Other formats: moves the entries without changing the header text (damage). The header
    // area is written out in full, so keep the offset small.
    PacketBuilder& DataOffset(std::uint64_t offset);
    // Replaces the generated header text. It is written from offset 0 with its zero byte and cut
    // at the data offset if it is longer.
    PacketBuilder& HeaderText(std::string text);
    // Value of the bytes between the header text's zero byte and the data offset.
    PacketBuilder& HeaderFiller(std::uint8_t value);
    // Value of the filler bytes that pad data bodies to a multiple of 16.
    PacketBuilder& Filler(std::uint8_t value);

    PacketBuilder& AddDeviceBlock(const DeviceBlock& block);
    PacketBuilder& AddInterfaceBlock(const InterfaceBlock& block = {});
    PacketBuilder& AddData(DataEntry entry);
    PacketBuilder& AddData(std::uint32_t code, Bytes data, const FirmwareVersion& version = {},
                           std::uint32_t loadOffset = 0);
    // An entry exactly as given: the header is written as it stands and body follows it
    // without filler.
    PacketBuilder& AddRawEntry(const EntryHeader& header, Bytes body);

    // Damage.
    PacketBuilder& ChecksumOverride(std::uint32_t checksum); // stored instead of the right one
    PacketBuilder& CorruptChecksum();                        // the right checksum plus one
    PacketBuilder& LastEntryCode(std::uint32_t code);        // instead of 0xFFFFFFFF
    PacketBuilder& TruncateTo(std::size_t length);           // keeps the first length bytes
    PacketBuilder& TruncateBy(std::size_t count);            // drops the last count bytes

    std::uint32_t Version() const { return m_dwVersion; }
    std::uint64_t GetDataOffset() const { return m_qwDataOffset; }
    std::size_t EntryHeaderSize() const;
    // The header text that Build() writes.
    std::string GetHeaderText() const;

    Bytes Build() const;
    // Writes Build() to path; false when the file cannot be written.
    bool WriteTo(const std::filesystem::path& path) const;

private:
    struct Entry {
        EntryHeader Header;
        Bytes Body;
        bool Padded = false; // data entry: filler to a multiple of 16 in formats 1.xx and 2.xx
    };

    std::uint32_t m_dwVersion;
    std::uint64_t m_qwDataOffset;
    std::optional<std::string> m_strHeaderText;
    std::uint8_t m_byHeaderFiller = 0;
    std::uint8_t m_byFiller = 0;
    std::vector<Entry> m_entries;
    std::optional<std::uint32_t> m_dwChecksumOverride;
    bool m_bCorruptChecksum = false;
    std::uint32_t m_dwLastCode;
    std::optional<std::size_t> m_truncateTo;
    std::size_t m_truncateBy = 0;
};

// The header text generated for a version: the magic text alone for 0; for the others the magic
// text, " V" and the version written so that readers get the version number back ("1.08",
// "2.00", "1.050" for 150), and in format 2.xx " O:" and the data offset. Readers find " O:"
// only at position 28, so a 2.xx version whose minor number is 10 or more ("2.010") cannot
// carry a data offset that is read back.
std::string MakeHeaderText(std::uint32_t version, std::optional<std::uint64_t> dataOffset);

// A device record with the given name, code and number; other fields zero.
DEVICE_DESC MakeDevice(std::string_view name, std::uint32_t devCode, std::uint32_t devNum = 0);
// A device block holding the devices (at most 64), DeviceCount set to their number, no serial
// number, variant or camera type constraint, no version limits, and moderate timing values.
DeviceBlock MakeDeviceBlock(std::span<const DEVICE_DESC> devices);
DeviceBlock MakeDeviceBlock(std::initializer_list<DEVICE_DESC> devices);

// Data helpers.
Bytes FillCounter(std::size_t size, std::uint8_t start = 0); // start, start+1, ... modulo 256
Bytes FillPattern(std::size_t size, std::span<const std::uint8_t> pattern); // repeated
Bytes FillRandom(std::size_t size, std::uint32_t seed); // deterministic for a seed

} // namespace qir
