/*
 * Pins the byte layout of the packet records: DEVICE_DESC, EntryHeader in its 24-byte format 0
 * size and its full size, FirmwareVersion's value and DeviceBlock. Each test fills fields with
 * distinct values, encodes them, checks bytes at fixed little-endian offsets through Le32At and
 * Le16At, then decodes and compares with what was encoded. Text fields are 16 bytes, and SetText
 * keeps a zero byte in them.
 */
#include "packet/DeviceBlock.h"
#include "packet/DeviceDesc.h"
#include "packet/EntryHeader.h"
#include "packet/FirmwareVersion.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qir {
namespace {

// The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does not
// shift into int's sign bit. The lower three bytes fit in int as they are.
std::uint32_t Le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t Le16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The nine numeric fields get base+1 to base+9 in field order, so the offset loop can expect
// base+i+1 at offset 48+4i.
DEVICE_DESC SampleDevice(std::uint32_t base) {
    DEVICE_DESC d;
    SetText(d.Text1, "text one");
    SetText(d.Name, "FPGA");
    SetText(d.Text2, "text two");
    d.DevNum = base + 1;
    d.DevCode = base + 2;
    d.Reserved = base + 3;
    d.EraseTime = base + 4;
    d.Flags = base + 5;
    d.Options = base + 6;
    d.StartAddr = base + 7;
    d.EndAddr = base + 8;
    d.BaseAddr = base + 9;
    return d;
}

TEST(PacketRecords, DeviceDescFieldsSitAtTheirOffsets) {
    const DEVICE_DESC d = SampleDevice(0x11223300);
    std::vector<std::uint8_t> bytes(DEVICE_DESC::SIZE);
    d.Encode(std::span<std::uint8_t, DEVICE_DESC::SIZE>(bytes.data(), DEVICE_DESC::SIZE));

    // Nine bytes take in the zero after the 8-character text. The text fields start at 0, 16 and
    // 32.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), std::string("text one\0", 9));
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 21), std::string("FPGA\0", 5));
    EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 40), "text two");
    const std::uint32_t fields[] = {48, 52, 56, 60, 64, 68, 72, 76, 80};
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(Le32At(bytes, fields[i]), 0x11223300u + i + 1) << "offset " << fields[i];
    }
    EXPECT_EQ(bytes[48], 0x01); // little-endian: lowest byte first

    const DEVICE_DESC back =
        DEVICE_DESC::Decode(std::span<const std::uint8_t, DEVICE_DESC::SIZE>(bytes.data(), 84));
    EXPECT_EQ(back, d);
    EXPECT_EQ(TextOf(back.Name), "FPGA");
}

TEST(PacketRecords, TextFieldsKeepTheirZeroByte) {
    DEVICE_DESC::Text text;
    // SetText keeps 15 characters plus the zero byte: "a name that is " is those 15.
    SetText(text, "a name that is far too long");
    EXPECT_EQ(TextOf(text), "a name that is ");
    EXPECT_EQ(text[15], '\0');

    // A field without zero byte (from a foreign file) reads as its 16 characters, no more.
    text.fill('x');
    // Without a zero byte TextOf stops at the field's 16 bytes instead of running on.
    EXPECT_EQ(TextOf(text).size(), 16u);
}

TEST(PacketRecords, EntryHeaderLayoutPerFormat) {
    EntryHeader h;
    h.Size = 0x01020304;
    h.LoadOffset = 0x05060708;
    h.Code = 0x038E0000;
    h.FirmwareVersion.Minor = 8;
    h.FirmwareVersion.Major = 1;
    h.FirmwareVersion.Variant = 0x1234;
    h.FirmwareVersion.Carried = {1, 2, 3, 4, 5, 6};
    h.Reserved = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};

    // Fields sit at 0, 4 and 8, the firmware version's Minor, Major and Variant at 12, 13 and 14,
    // its six carried bytes at 16 to 21, and Reserved from 22. The 24-byte form holds only
    // Reserved[0] and Reserved[1], so decoding it leaves Reserved[2] at zero. In the full form
    // Reserved[9] ends at byte 31.
    for (const std::size_t size : {EntryHeader::SIZE_FORMAT0, EntryHeader::SIZE}) {
        SCOPED_TRACE(size);
        // Forty bytes of 0xEE exceed either size, so bytes[size] shows whether Encode wrote past
        // the header.
        std::vector<std::uint8_t> bytes(40, 0xEE); // sentinel bytes after the header
        h.Encode(bytes, size);
        EXPECT_EQ(Le32At(bytes, 0), 0x01020304u);
        EXPECT_EQ(Le32At(bytes, 4), 0x05060708u);
        EXPECT_EQ(Le32At(bytes, 8), 0x038E0000u);
        EXPECT_EQ(bytes[12], 8);
        EXPECT_EQ(bytes[13], 1);
        EXPECT_EQ(Le16At(bytes, 14), 0x1234);
        EXPECT_EQ(bytes[16], 1);
        EXPECT_EQ(bytes[21], 6);
        EXPECT_EQ(bytes[22], 0xA0);
        EXPECT_EQ(bytes[size - 1], size == 24 ? 0xA1 : 0xA9);
        EXPECT_EQ(bytes[size], 0xEE) << "wrote past the header";

        const EntryHeader back = EntryHeader::Decode(bytes, size);
        EXPECT_EQ(back.Size, h.Size);
        EXPECT_EQ(back.FirmwareVersion, h.FirmwareVersion);
        EXPECT_EQ(back.Reserved[1], 0xA1);
        EXPECT_EQ(back.Reserved[2], size == 24 ? 0 : 0xA2);
    }
}

TEST(PacketRecords, FirmwareVersionValue) {
    FirmwareVersion v;
    v.Major = 2;
    v.Minor = 10;
    EXPECT_EQ(v.Value(), 210);
}

// The layout checked below has 11 uint32 fields at 0 to 43 and 16 four-byte CamTypes from 44.
// Reserved1 starts at 108, 64 DEVICE_DESC records of 84 bytes start at 620, and 32 twelve-byte
// VersionRanges start at 5996 (620 + 64·84). Reserved2 starts at 6380, so Reserved2[899] lands at
// 7279.
TEST(PacketRecords, DeviceBlockFieldsSitAtTheirOffsets) {
    DeviceBlock b;
    b.DeviceCount = 2;
    b.SerialNumber = 12345;
    b.CameraVariant = 7;
    b.RebootWait = 3;
    b.ReconnectTimeout = 40;
    b.SelectTimeout = 1001;
    b.DeselectTimeout = 1002;
    b.FlashWriteTimeout = 2001;
    b.FlashReadTimeout = 2002;
    b.EepromWriteTimeout = 501;
    b.EepromReadTimeout = 502;
    b.CamTypes[0] = {0x0101, 0xFFFF};
    b.CamTypes[15] = {0x0202, 0x0003};
    b.Reserved1[0] = 0x5A;
    b.Devices[0] = SampleDevice(0x100);
    b.Devices[63] = SampleDevice(0x6300);
    // The six 16-bit range fields run from UpgradeMin at +0 to VariantMax at +10.
    b.VersionRanges[0] = {100, 200, 0xFFFF, 0xFFFF, 1, 2};
    b.VersionRanges[31].VariantMax = 0x4321;
    b.Reserved2[899] = 0xC3;

    std::vector<std::uint8_t> bytes(DeviceBlock::SIZE);
    b.Encode(std::span<std::uint8_t, DeviceBlock::SIZE>(bytes.data(), DeviceBlock::SIZE));

    const std::uint32_t scalars[] = {2, 12345, 7, 3, 40, 1001, 1002, 2001, 2002, 501, 502};
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(Le32At(bytes, i * 4), scalars[i]) << "field " << i;
    }
    EXPECT_EQ(Le16At(bytes, 44), 0x0101);
    EXPECT_EQ(Le16At(bytes, 46), 0xFFFF);
    EXPECT_EQ(Le16At(bytes, 44 + 15 * 4), 0x0202);
    EXPECT_EQ(Le16At(bytes, 44 + 15 * 4 + 2), 0x0003);
    EXPECT_EQ(bytes[108], 0x5A);
    EXPECT_EQ(std::string(bytes.begin() + 620 + 16, bytes.begin() + 620 + 20), "FPGA");
    EXPECT_EQ(Le32At(bytes, 620 + 52), 0x102u);            // Devices[0].DevCode
    // Device 63 starts at 620 + 63·84 = 5912; BaseAddr is its ninth field at +80 and holds base+9.
    EXPECT_EQ(Le32At(bytes, 620 + 63 * 84 + 80), 0x6309u); // Devices[63].BaseAddr
    EXPECT_EQ(Le16At(bytes, 5996), 100);                   // VersionRanges[0].UpgradeMin
    EXPECT_EQ(Le16At(bytes, 5996 + 10), 2);                // VersionRanges[0].VariantMax
    EXPECT_EQ(Le16At(bytes, 5996 + 31 * 12 + 10), 0x4321); // VersionRanges[31].VariantMax
    EXPECT_EQ(bytes[7279], 0xC3);

    const DeviceBlock back = DeviceBlock::Decode(
        std::span<const std::uint8_t, DeviceBlock::SIZE>(bytes.data(), DeviceBlock::SIZE));
    EXPECT_EQ(back, b);
}

} // namespace
} // namespace qir
