/*
 * Tests EntryWalker, which steps through the entries of a packet whose layout IdentifyPacket has
 * read first. WalkAll drains a walker with Next and records how and where the walk ended and any
 * stop entry, so each test compares one Walk. Exact offsets are checked for a format 2.00 packet,
 * then body padding by format, the fixed lengths of block bodies, and the entry limit. Damaged and
 * cut files must never yield an entry that reaches past the file's end. A cut file read from
 * memory and the same bytes read from a stream must walk alike.
 */
#include "packet/EntryWalker.h"

#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace qir {
namespace {

// The outcome of one full walk. Stop is meaningful only when HasStop is set, and EndPos is the
// walker's Position once Next has returned false.
struct Walk {
    std::vector<PacketEntry> Entries;
    WalkEnd End = WalkEnd::WALKING;
    std::uint64_t EndPos = 0;
    bool HasStop = false;
    PacketEntry Stop;
};

// Calls Next until it fails and collects every entry it delivers, then reads the walker's closing
// state. The walk goes through IdentifyPacket's result, so a damaged header text already decides
// where the entries start.
Walk WalkAll(const PacketSource& source, std::uint32_t limit = MAX_PACKET_ENTRIES) {
    const PacketIdentity id = IdentifyPacket(source);
    EntryWalker walker(source, id, limit);
    Walk w;
    PacketEntry e;
    while (walker.Next(e)) {
        w.Entries.push_back(e);
    }
    w.End = walker.End();
    w.EndPos = walker.Position();
    w.HasStop = walker.HasStopEntry();
    if (w.HasStop) {
        w.Stop = walker.StopEntry();
    }
    // Count covers only the delivered entries. A stop entry, whose header was read but not handed
    // out, is not part of it.
    EXPECT_EQ(walker.Count(), w.Entries.size());
    EXPECT_FALSE(walker.Next(e)) << "a walk that ended must stay ended";
    return w;
}

// Convenience overload that wraps an in-memory file in a PacketSource.
Walk WalkAll(const Bytes& bytes, std::uint32_t limit = MAX_PACKET_ENTRIES) {
    return WalkAll(PacketSource(bytes), limit);
}

TEST(EntryWalker, ExampleLayoutOfAFormat2Packet) {
    const Bytes file = PacketBuilder::Format2(64)
                           .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8101)}))
                           .AddData(0x8101, FillCounter(256))
                           .Build();
    // 7696 = 64 (data offset) + 32 header + 7280 device block + 32 header + 256 data + 32 last
    // entry. The positions below follow from it: 96, 7376, 7408 and 7664.
    ASSERT_EQ(file.size(), 7696u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 34),
              std::string("QIR Binary Update File V2.00 O:64\0", 34));

    const Walk w = WalkAll(file);
    ASSERT_EQ(w.Entries.size(), 2u);
    EXPECT_EQ(w.Entries[0].Kind, EntryKind::DEVICE_BLOCK);
    EXPECT_EQ(w.Entries[0].HeaderPos, 64u);
    EXPECT_EQ(w.Entries[0].BodyPos, 96u);
    EXPECT_EQ(w.Entries[0].BodyLength, 7280u);
    EXPECT_EQ(w.Entries[1].Kind, EntryKind::DATA);
    EXPECT_EQ(w.Entries[1].HeaderPos, 7376u);
    EXPECT_EQ(w.Entries[1].Header.Code, 0x8101u);
    EXPECT_EQ(w.Entries[1].Header.Size, 256u);
    EXPECT_EQ(w.Entries[1].BodyPos, 7408u);
    EXPECT_EQ(w.End, WalkEnd::LAST_ENTRY);
    EXPECT_EQ(w.EndPos, 7664u);
    ASSERT_TRUE(w.HasStop);
    EXPECT_EQ(w.Stop.Header.Code, ENTRY_CODE_LAST);
    // The last entry's Size holds the byte sum of everything from the data offset up to that
    // entry. Here that is bytes 64 to 7663, summed in 32 bits.
    EXPECT_EQ(w.Stop.Header.Size,
              std::accumulate(file.begin() + 64, file.begin() + 7664, std::uint32_t{0}));

    // The device block read through the walker is the one written.
    const PacketSource source(file);
    const PacketIdentity id = IdentifyPacket(source);
    EntryWalker walker(source, id);
    PacketEntry e;
    ASSERT_TRUE(walker.Next(e));
    DeviceBlock block;
    ASSERT_TRUE(walker.ReadDeviceBlock(e, block));
    EXPECT_EQ(block.DeviceCount, 1u);
    EXPECT_EQ(TextOf(block.Devices[0].Name), "FPGA");
    ASSERT_TRUE(walker.Next(e));
    EXPECT_FALSE(walker.ReadDeviceBlock(e, block)) << "a data entry is no device block";
}

// A 17-byte body takes 32 bytes once padded to 16 in both versioned formats, but exactly 17 in
// format 0. The entries start at the header's offset (64), at 32 in format 1.08, and at 23 in
// format 0.
TEST(EntryWalker, DataBodiesArePaddedTo16ExceptInFormat0) {
    struct Case {
        const char* name;
        PacketBuilder builder;
        std::uint64_t bodyLength;
        std::uint64_t firstHeader;
    };
    Case cases[] = {
        {"format 2.00", PacketBuilder::Format2(64), 32, 64},
        {"format 1.08", PacketBuilder::Format1(108), 32, 32},
        {"format 0", PacketBuilder::Format0(), 17, 23},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file =
            c.builder.AddData(5, FillCounter(17)).AddData(6, FillCounter(100)).Build();
        const Walk w = WalkAll(file);
        ASSERT_EQ(w.Entries.size(), 2u);
        EXPECT_EQ(w.Entries[0].HeaderPos, c.firstHeader);
        EXPECT_EQ(w.Entries[0].Header.Size, 17u);
        EXPECT_EQ(w.Entries[0].DataLength(), 17u);
        EXPECT_EQ(w.Entries[0].BodyLength, c.bodyLength);
        EXPECT_EQ(w.Entries[1].HeaderPos, w.Entries[0].BodyPos + c.bodyLength);
        EXPECT_EQ(w.End, WalkEnd::LAST_ENTRY);
        // The walk ends on the last entry's header, so adding one entry header gives the file
        // size.
        EXPECT_EQ(w.EndPos + c.builder.EntryHeaderSize(), file.size());
    }
}

TEST(EntryWalker, BlockBodiesHaveFixedLengths) {
    const Bytes file = PacketBuilder::Format2(64)
                           .AddInterfaceBlock()
                           .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 1)}))
                           .Build();
    const Walk w = WalkAll(file);
    ASSERT_EQ(w.Entries.size(), 2u);
    EXPECT_EQ(w.Entries[0].Kind, EntryKind::INTERFACE_BLOCK);
    EXPECT_EQ(w.Entries[0].BodyLength, 272u);
    EXPECT_EQ(w.Entries[1].Kind, EntryKind::DEVICE_BLOCK);
    // 368 = 64 + 32-byte header + 272-byte interface block.
    EXPECT_EQ(w.Entries[1].HeaderPos, 64u + 32 + 272);
    EXPECT_EQ(w.Entries[1].BodyLength, 7280u);
    EXPECT_EQ(w.End, WalkEnd::LAST_ENTRY);
}

// A small packet of data entries only, with its entries starting at 96 so that damaged copies
// still have the 100 bytes every reader needs.
PacketBuilder SmallPacket() {
    return std::move(PacketBuilder::Format2(96)
                         .AddData(0x8101, FillCounter(64))
                         .AddData(0x8102, FillCounter(20)));
}

// A data header with any Size and no body of its own. With AddRawEntry it makes a file whose
// declared Size disagrees with the bytes that follow.
EntryHeader DataHeader(std::uint32_t size) {
    EntryHeader h;
    h.Size = size;
    h.Code = 0x8101;
    return h;
}

TEST(EntryWalker, DamagedPacketsNeverLeadOutsideTheFile) {
    struct Case {
        const char* name;
        Bytes file;
        WalkEnd end;
        std::size_t entries;
        bool hasStop;
    };
    // "cut inside the first header" leaves no header to read, so there is no stop entry. "cut
    // inside the first body" has read the header at 96 to 128, so that header becomes the stop
    // entry. 0xFFFFFFF1 plus 15 for padding is 2^32, which wraps to 0 in 32 bits and must still
    // end the walk rather than give an empty body.
    const Bytes good = SmallPacket().Build(); // 96 + 32+64 + 32+32 + 32 = 288 bytes
    Case cases[] = {
        {"intact", good, WalkEnd::LAST_ENTRY, 2, true},
        {"cut inside the first header", SmallPacket().TruncateTo(110).Build(), WalkEnd::OUT_OF_FILE,
         0, false},
        {"cut inside the first body", SmallPacket().TruncateTo(150).Build(), WalkEnd::OUT_OF_FILE,
         0, true},
        {"cut inside the last entry", SmallPacket().TruncateBy(1).Build(), WalkEnd::OUT_OF_FILE, 2,
         false},
        {"last entry missing", SmallPacket().TruncateBy(32).Build(), WalkEnd::OUT_OF_FILE, 2,
         false},
        {"Size 0xFFFFFFFF",
         PacketBuilder::Format2(96).AddRawEntry(DataHeader(0xFFFFFFFFu), {}).Build(),
         WalkEnd::OUT_OF_FILE, 0, true},
        {"Size that wraps to 0 when padded in 32 bits",
         PacketBuilder::Format2(96).AddRawEntry(DataHeader(0xFFFFFFF1u), {}).Build(),
         WalkEnd::OUT_OF_FILE, 0, true},
        {"Size too small", SmallPacket().AddData(DataEntry{7, 0, {}, FillCounter(64), 16}).Build(),
         WalkEnd::OUT_OF_FILE, 3, true},
        {"Size one too large",
         PacketBuilder::Format2(96).AddData(DataEntry{7, 0, {}, FillCounter(32), 33}).Build(),
         WalkEnd::OUT_OF_FILE, 1, false}, // its padded body runs into the last entry
        {"wrong last-entry code", SmallPacket().LastEntryCode(0x12345678).Build(),
         WalkEnd::OUT_OF_FILE, 2, true},
        {"data offset past the end",
         PacketBuilder::Format2(96).HeaderText("QIR Binary Update File V2.00 O:5000").Build(),
         WalkEnd::OUT_OF_FILE, 0, false},
        {"data offset beyond 64 bits",
         PacketBuilder::Format2(96)
             .HeaderText("QIR Binary Update File V2.00 O:99999999999999999999")
             .Build(),
         WalkEnd::OUT_OF_FILE, 0, false},
        {"version without layout", PacketBuilder(150).AddData(1, FillCounter(8)).Build(),
         WalkEnd::NO_LAYOUT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walk w = WalkAll(c.file);
        EXPECT_EQ(w.End, c.end) << WalkEndName(w.End);
        EXPECT_EQ(w.Entries.size(), c.entries);
        EXPECT_EQ(w.HasStop, c.hasStop);
        // This is the core rule: whatever the damage, no delivered entry extends past the file.
        for (const PacketEntry& e : w.Entries) {
            EXPECT_LE(e.EndPos(), c.file.size());
        }
    }
}

TEST(EntryWalker, EveryTruncationStaysInsideAndStreamAgreesWithMemory) {
    const Bytes full = PacketBuilder::Format2(96)
                           .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x8101)}))
                           .AddData(0x8101, FillCounter(17))
                           .Build();
    // Every cut length from the 100-byte minimum up to the whole file. The stream has no known
    // size up front, so this compares the stream's bounds checks with the in-memory ones.
    for (std::size_t length = 100; length <= full.size(); ++length) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        std::istringstream stream(std::string(cut.begin(), cut.end()));
        const Walk inMemory = WalkAll(cut);
        const Walk inStream = WalkAll(PacketSource(stream));
        ASSERT_EQ(inMemory.End, inStream.End) << length;
        ASSERT_EQ(inMemory.Entries.size(), inStream.Entries.size()) << length;
        ASSERT_EQ(inMemory.EndPos, inStream.EndPos) << length;
        for (const PacketEntry& e : inMemory.Entries) {
            ASSERT_LE(e.EndPos(), length);
        }
        // Only the complete file reaches its last entry; a shorter one ends at its own
        // last 32 bytes only by chance, which these contents never produce.
        ASSERT_EQ(inMemory.End == WalkEnd::LAST_ENTRY, length == full.size()) << length;
    }
}

TEST(EntryWalker, StopsAtTheLimitWithTheNextHeaderRead) {
    // Forty data entries with empty bodies, each one just a 32-byte header.
    PacketBuilder builder = PacketBuilder::Format2(64);
    for (std::uint32_t i = 0; i < 40; ++i) {
        builder.AddData(0x100 + i, {});
    }
    const Bytes file = builder.Build();

    // With a limit of 32, entries 0 to 31 are delivered. Entry 32 (code 0x120) has its header read
    // and becomes the stop entry, so the position is 64 + 32 * 32 = 1088, where that header
    // starts.
    const Walk limited = WalkAll(file, 32);
    EXPECT_EQ(limited.End, WalkEnd::LIMIT_REACHED);
    EXPECT_EQ(limited.Entries.size(), 32u);
    ASSERT_TRUE(limited.HasStop);
    EXPECT_EQ(limited.Stop.Header.Code, 0x100u + 32);
    EXPECT_EQ(limited.Stop.Index, 32u);
    EXPECT_EQ(limited.EndPos, 64u + 32 * 32);

    // A limit equal to the entry count still reaches LAST_ENTRY.
    const Walk all = WalkAll(file, 40);
    EXPECT_EQ(all.End, WalkEnd::LAST_ENTRY) << "the last entry is not counted against the limit";
    EXPECT_EQ(all.Entries.size(), 40u);
}

TEST(EntryWalker, LimitCanChangeDuringTheWalk) {
    const Bytes file =
        PacketBuilder::Format2(64)
            .AddInterfaceBlock()
            .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 1), MakeDevice("B", 2)}))
            .AddData(1, FillCounter(16))
            .AddData(2, FillCounter(16))
            .Build();
    const PacketSource source(file);
    const PacketIdentity id = IdentifyPacket(source);
    EntryWalker walker(source, id);
    PacketEntry e;
    // When the device block arrives, two entries have been delivered. Setting the limit to 3 lets
    // the first data entry through and makes the second data entry's header (code 2) the stop
    // entry.
    while (walker.Next(e)) {
        if (e.Kind == EntryKind::DEVICE_BLOCK) {
            walker.SetLimit(3); // DeviceCount + 1, as the consistency check does
        }
    }
    EXPECT_EQ(walker.End(), WalkEnd::LIMIT_REACHED);
    EXPECT_EQ(walker.Count(), 3u);
    EXPECT_EQ(walker.StopEntry().Header.Code, 2u);
}

TEST(EntryWalker, ReadBodyStaysInsideTheEntry) {
    // FillCounter(20, 1) gives bytes counting from 1 to 20. The body is padded to 32, so body[20]
    // is padding.
    const Bytes file = PacketBuilder::Format2(64).AddData(9, FillCounter(20, 1)).Build();
    const PacketSource source(file);
    const PacketIdentity id = IdentifyPacket(source);
    EntryWalker walker(source, id);
    PacketEntry e;
    ASSERT_TRUE(walker.Next(e));
    std::vector<std::uint8_t> body(e.BodyLength);
    ASSERT_TRUE(walker.ReadBody(e, body));
    EXPECT_EQ(body[0], 1);
    EXPECT_EQ(body[19], 20);
    EXPECT_EQ(body[20], 0) << "filler";
    // A buffer one byte longer than BodyLength would read beyond the entry, so ReadBody refuses
    // it.
    body.push_back(0);
    EXPECT_FALSE(walker.ReadBody(e, body));
}

} // namespace
} // namespace qir
