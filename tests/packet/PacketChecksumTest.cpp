/*
 * Checks the packet checksum against byte sums recomputed in the test. Check identifies a packet
 * and reads its last entry header, whose Size field carries the stored checksum, then asks
 * ComputePacketChecksum for the computed one. Packets come from PacketBuilder in each format, and
 * the computed sum is compared with a plain sum over the range the format covers, which always
 * ends where the last entry header starts. Further tests show that the format 2 header text area
 * is left out of the sum, that damage makes the two values differ, and that a data offset past the
 * last entry is ERR_PACKET_FORMAT.
 */
#include "packet/PacketChecksum.h"

#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qir {
namespace {

// Adds the bytes of [begin, end) into a uint32_t that starts at zero, so a long range wraps modulo
// 2^32.
std::uint32_t Sum(const Bytes& b, std::size_t begin, std::size_t end) {
    return std::accumulate(b.begin() + static_cast<std::ptrdiff_t>(begin),
                           b.begin() + static_cast<std::ptrdiff_t>(end), std::uint32_t{0});
}

struct Checked {
    Result Status;
    std::uint32_t Stored = 0;
    std::uint32_t Computed = 0;
};

// ComputePacketChecksum runs only after the last entry was read; on an earlier failure Stored and
// Computed stay 0 and Status holds the error.
Checked Check(const Bytes& file) {
    const PacketSource source(file);
    const PacketIdentity id = IdentifyPacket(source);
    Checked c{RESULT_OK};
    EntryHeader last;
    c.Status = ReadLastEntry(source, id, last);
    if (c.Status == RESULT_OK) {
        c.Stored = last.Size;
        c.Status = ComputePacketChecksum(source, id, c.Computed);
    }
    return c;
}

TEST(PacketChecksum, CoveredBytesPerFormat) {
    struct Case {
        const char* name;
        PacketBuilder builder;
        std::size_t begin;
    };
    Case cases[] = {
        {"format 0 covers the header bytes", PacketBuilder::Format0(), 0},
        {"format 1.08 starts at 32", PacketBuilder::Format1(108), 32},
        {"format 2.00 starts at the data offset", PacketBuilder::Format2(80), 80},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.builder.AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x11)}))
                               .AddData(0, FillRandom(333, 5))
                               .Build();
        // The covered range stops before the final entry header. With the 32-byte header of format
        // 1 or 2 the last 32 bytes are left out; format 0 leaves out its 24-byte header.
        const std::size_t last = file.size() - c.builder.EntryHeaderSize();
        const Checked k = Check(file);
        ASSERT_EQ(k.Status, RESULT_OK);
        EXPECT_EQ(k.Computed, Sum(file, c.begin, last));
        EXPECT_EQ(k.Stored, k.Computed);
    }
}

TEST(PacketChecksum, Format2HeaderTextAreaIsNotCovered) {
    auto make = [](std::string text, std::uint8_t fill) {
        return PacketBuilder::Format2(96)
            .HeaderText(std::move(text))
            .HeaderFiller(fill)
            .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x11)}))
            .AddData(0x11, FillCounter(50))
            .Build();
    };
    // The two files differ only in what HeaderText and HeaderFiller set, yet have the same size.
    // An equal stored checksum therefore means the header area before the data offset 96 is not
    // summed, and b's computed value agrees with it.
    const Bytes a = make("QIR Binary Update File V2.00 O:96", 0x00);
    const Bytes b = make("QIR Binary Update File V2.05 O:96 built for the lab", 0xA5);
    ASSERT_NE(a, b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(Check(a).Stored, Check(b).Stored);
    EXPECT_EQ(Check(b).Computed, Check(b).Stored);
}

TEST(PacketChecksum, DamageIsSeen) {
    const Checked wrong =
        Check(PacketBuilder::Format2(64).AddData(1, FillCounter(40)).CorruptChecksum().Build());
    // CorruptChecksum stores one more than the right sum, so the stored and computed values stay
    // one apart.
    EXPECT_EQ(wrong.Stored, wrong.Computed + 1);

    Bytes flipped = PacketBuilder::Format2(64).AddData(1, FillCounter(40)).Build();
    // Byte 100 lies past the data offset 64, so flipping its 0x40 bit moves the computed sum by 64
    // and it no longer matches.
    flipped[100] ^= 0x40;
    const Checked k = Check(flipped);
    EXPECT_NE(k.Stored, k.Computed);
}

TEST(PacketChecksum, NoRangeWhenTheDataOffsetLiesBehindTheLastEntry) {
    const Bytes file = PacketBuilder::Format2(64)
                           .HeaderText("QIR Binary Update File V2.00 O:4000")
                           .AddData(1, FillCounter(40))
                           .Build();
    // The header text puts the data offset at 4000, beyond the last entry of this small file, so
    // there is no range to sum.
    EXPECT_EQ(Check(file).Status, ERR_PACKET_FORMAT);
    EXPECT_EQ(Check(PacketBuilder(150).AddData(1, FillCounter(8)).Build()).Status,
              ERR_PACKET_FORMAT);
}

} // namespace
} // namespace qir
