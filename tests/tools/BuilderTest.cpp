/*
 * Unit tests of the packet tools. PacketBuilder header texts must identify as the version they
 * were built for. Its damage options must change only the bytes they name, and its two filler
 * values must land at fixed offsets. The FX3 boot image and the packet combiner are checked byte
 * by byte against layouts computed by hand. Words are read back little-endian through Le32 at
 * offsets counted from the start or the end of the file.
 */
#include "packet/EntryWalker.h"
#include "packet/PacketChecksum.h"
#include "tools/Fx3Image.h"
#include "tools/PacketBuilder.h"
#include "tools/PacketCombine.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

// The top byte is widened to uint32_t before its shift by 24, so the result is an unsigned 32-bit
// little-endian word.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(PacketBuilder, GeneratedHeaderTextsReadBackAsTheirVersion) {
    struct Case {
        std::uint32_t version;
        PacketLayout layout;
        std::uint64_t dataOffset;
    };
    // Versions 150 and 199 identify with layout NONE, so their DataOffset goes unchecked. The
    // layouts FORMAT0, FORMAT1 and FORMAT2 expect data offsets 23, 32 and 64.
    const Case cases[] = {
        {0, PacketLayout::FORMAT0, 23},   {105, PacketLayout::FORMAT1, 32},
        {108, PacketLayout::FORMAT1, 32}, {150, PacketLayout::NONE, 0},
        {199, PacketLayout::NONE, 0},     {200, PacketLayout::FORMAT2, 64},
        {205, PacketLayout::FORMAT2, 64}, {1203, PacketLayout::FORMAT2, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const PacketBuilder builder(c.version);
        // AddData runs on a copy because builder is const. The untouched builder still supplies
        // the header text for failure messages.
        const Bytes file = PacketBuilder(builder).AddData(1, FillCounter(80)).Build();
        const PacketIdentity id = IdentifyPacket(file);
        ASSERT_EQ(id.Status, RESULT_OK) << builder.GetHeaderText();
        EXPECT_EQ(id.Version, c.version) << builder.GetHeaderText();
        EXPECT_EQ(id.Layout, c.layout);
        if (id.HasLayout()) {
            EXPECT_EQ(id.DataOffset, c.dataOffset);
        }
    }
}

TEST(PacketBuilder, DamageOptions) {
    const auto base = [] { return PacketBuilder::Format2(64).AddData(1, FillCounter(40)); };
    const Bytes good = base().Build();
    const PacketIdentity id = IdentifyPacket(good);

    EntryHeader last;
    std::uint32_t sum = 0;
    ASSERT_EQ(ReadLastEntry(PacketSource(good), id, last), RESULT_OK);
    ASSERT_EQ(ComputePacketChecksum(PacketSource(good), id, sum), RESULT_OK);
    // In an intact format-2 packet, the last entry's Size field holds the packet checksum.
    EXPECT_EQ(last.Size, sum);
    EXPECT_EQ(last.Code, ENTRY_CODE_LAST);

    const Bytes overridden = base().ChecksumOverride(0xDEADBEEF).Build();
    // The last entry's Size word, holding the checksum, sits 32 bytes before the file end; its
    // Code is read 24 bytes before the end.
    EXPECT_EQ(Le32(overridden, overridden.size() - 32), 0xDEADBEEFu);

    const Bytes wrongCode = base().LastEntryCode(0).Build();
    // LastEntryCode changes only the code: the checksum stored beside it still matches the data.
    EXPECT_EQ(Le32(wrongCode, wrongCode.size() - 24), 0u);
    EXPECT_EQ(Le32(wrongCode, wrongCode.size() - 32), sum) << "checksum stays right";

    // TruncateBy drops bytes from the end and TruncateTo keeps a prefix; the bytes left equal the
    // intact packet.
    EXPECT_EQ(base().TruncateBy(5).Build(), Bytes(good.begin(), good.end() - 5));
    EXPECT_EQ(base().TruncateTo(100).Build(), Bytes(good.begin(), good.begin() + 100));

    // A wrong Size keeps the data and its filler on file and the checksum over them right.
    const Bytes wrongSize =
        PacketBuilder::Format2(64).AddData(DataEntry{1, 0, {}, FillCounter(40), 1000}).Build();
    // 40 data bytes plus filler give the same length as the good packet. The Size field of the
    // first entry, at the data offset 64, reads the 1000 given.
    EXPECT_EQ(wrongSize.size(), good.size());
    EXPECT_EQ(Le32(wrongSize, 64), 1000u);
    ASSERT_EQ(ComputePacketChecksum(PacketSource(wrongSize), id, sum), RESULT_OK);
    EXPECT_EQ(Le32(wrongSize, wrongSize.size() - 32), sum);
}

TEST(PacketBuilder, FillerAndHeaderFillerValues) {
    const Bytes file = PacketBuilder::Format2(64)
                           .HeaderFiller(0xAA)
                           .Filler(0x55)
                           .AddData(1, FillCounter(17))
                           .Build();
    // The header text ends with its zero at 33. Bytes 34 to 63, up to the data offset of 64, take
    // the header filler.
    EXPECT_EQ(file[33], 0) << "the header text keeps its zero byte";
    EXPECT_EQ(file[34], 0xAA);
    EXPECT_EQ(file[63], 0xAA);
    // Data starts at 96, after the 32-byte entry header at 64. FillCounter(17) puts 16 at index
    // 16, and the data filler pads the 17 bytes up to 32.
    EXPECT_EQ(file[96 + 16], 16);
    EXPECT_EQ(file[96 + 17], 0x55);
    EXPECT_EQ(file[96 + 31], 0x55);
}

TEST(Fx3Image, SectionsEntryAddressAndChecksum) {
    Fx3ImageSpec spec;
    spec.Sections.push_back({0x40000000, {1, 0, 0, 0, 2, 0, 0, 0}});
    spec.Sections.push_back({0x40008000, {0x10, 0x20, 0x30}}); // padded to one word
    spec.EntryAddress = 0x40000010;
    const Bytes image = BuildFx3Image(spec);

    // 4 header bytes; for each section 8 bytes of length and address plus its data padded to whole
    // words; an end record of length 0 and the entry address; then a 4-byte checksum. That adds up
    // to 44 bytes.
    ASSERT_EQ(image.size(), 4u + (8 + 8) + (8 + 4) + 4 + 4 + 4);
    EXPECT_EQ(image[0], 'C');
    EXPECT_EQ(image[1], 'Y');
    EXPECT_EQ(image[2], 0x1C);
    EXPECT_EQ(image[3], 0xB0);
    // The first section is 8 bytes, so 2 words; the second is 3 bytes padded to 1 word, read at
    // 20.
    EXPECT_EQ(Le32(image, 4), 2u); // length in words
    EXPECT_EQ(Le32(image, 8), 0x40000000u);
    EXPECT_EQ(Le32(image, 20), 1u);
    EXPECT_EQ(Le32(image, 24), 0x40008000u);
    EXPECT_EQ(Le32(image, 28), 0x00302010u);
    EXPECT_EQ(Le32(image, 32), 0u); // end of the sections
    EXPECT_EQ(Le32(image, 36), 0x40000010u);
    // The checksum is the 32-bit sum of every section's data words: 1 and 2 from the first section
    // and 0x00302010 from the padded second.
    EXPECT_EQ(Le32(image, 40), 1u + 2u + 0x00302010u);
}

TEST(PacketCombine, SecondPacketAtTheNextMultipleOf16NotBefore32) {
    // The offset is the first packet's length rounded up to a multiple of 16, but never below 32.
    // So 20 gives 32, 33 gives 48, 7696 stays and 7697 gives 7712.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 32}, {20, 32}, {32, 32}, {33, 48}, {100, 112}, {7696, 7696}, {7697, 7712}};
    for (const auto& [length, offset] : cases) {
        EXPECT_EQ(SecondPacketOffset(length), offset) << length;
    }
    // The 33-byte first packet is padded with zeros from 33 to 47. The 5-byte second packet at 48
    // makes 53 bytes.
    const Bytes combined = CombinePackets(Bytes(33, 0x11), Bytes(5, 0x22));
    ASSERT_EQ(combined.size(), 53u);
    EXPECT_EQ(combined[32], 0x11);
    EXPECT_EQ(combined[33], 0);
    EXPECT_EQ(combined[47], 0);
    EXPECT_EQ(combined[48], 0x22);
}

} // namespace
} // namespace qir
