// CheckPacketFile without a camera: formats, last entry, both checksum passes, the entry limit,
// the table of contents and the DevCode match, seen through results, PacketToc and the log.
#include "PacketFixture.h"

#include "packet/ByteSum.h"
#include "packet/PacketConstants.h"

#include <gmock/gmock.h>

#include <optional>

namespace qir::test {
namespace {

using ::testing::ElementsAre;

// Gives the plain tests their own suite name; each test uses the fixture's engine, Write and Log,
// and the fixture's engine is never given a camera.
class CheckPacketFile : public PacketFixture {};

// The intact packet is accepted even with CHECK_OPTION_V2_ONLY, because it is a format 2.0 file.
TEST_F(CheckPacketFile, AcceptsAnIntactPacketAndRecordsWhereTheDataLies) {
    const auto path = Write(BasePacket());
    ASSERT_EQ(engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY), RESULT_OK);
    EXPECT_TRUE(engine.IsPacketChecked());

    // The table of contents is indexed by entry order in the file. Slot 0 belongs to the device
    // block, and each data entry fills the next slot.
    const PacketToc& toc = engine.GetPacketToc();
    EXPECT_EQ(toc[0].DevCode, 0u); // the device block's slot stays empty
    EXPECT_EQ(toc[0].DataPos, 0u);
    EXPECT_EQ(toc[1].DevCode, 0x8203u);
    // The first payload's position is the sum of everything that precedes it: 64 bytes, a 32-byte
    // entry header, the 7280-byte device block and the data entry's own 32-byte header.
    EXPECT_EQ(toc[1].DataPos, 64u + 32 + 7280 + 32);
    EXPECT_EQ(toc[1].DataSize, 300u);
    EXPECT_EQ(toc[1].FirmwareVersion, (FirmwareVersion{5, 2, 3, {}}));
    EXPECT_EQ(toc[1].LoadOffset, 0u);
    EXPECT_EQ(toc[2].DevCode, 0x8303u);
    EXPECT_EQ(toc[2].DataPos, toc[1].DataPos + 304 + 32); // 300 bytes padded to 304
    EXPECT_EQ(toc[2].DataSize, 100u);
    EXPECT_EQ(toc[3].DataPos, 0u);

    // ElementsAre needs exactly these three lines in this order, so any extra log line fails the
    // test.
    EXPECT_THAT(Log(), ElementsAre("CheckPacketFile open file " + path.string() + " done",
                                   "CheckPacketFile file with format version 2.0",
                                   "CheckPacketFile device DEVICE_NUM_FH_EXT found"));
}

// Opening the file fails before anything is read, so the log holds only the failure line.
TEST_F(CheckPacketFile, MissingFileIsAnOpenFailure) {
    const auto path = dir / "missing.ppg";
    EXPECT_EQ(engine.CheckPacketFile(path, 0), ERR_FILE_OPEN);
    EXPECT_THAT(Log(), ElementsAre("ERROR CheckPacketFile open file " + path.string() + " failed"));
}

// One row of the format table: a packet, the check options, the expected result, and the log lines
// that must follow the open entry.
struct FormatCase {
    const char* name;
    PacketBuilder builder;
    std::uint32_t options;
    Result result;
    std::vector<std::string> log; // after the open entry
};

// Prints only the name, so a failing parameter is reported by its case name rather than as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.name;
}

// A format 0 or 1.xx packet whose data entries name devices 0 and 1 of the table.
PacketBuilder OldFormat(PacketBuilder b) {
    // The second entry is 17 bytes long, and its fourth argument 0x100 comes back as LoadOffset in
    // the old-format tests below.
    b.AddData(0, FillCounter(40)).AddData(1, FillCounter(17), {}, 0x100);
    return b;
}

// The two V2-only refusals log different wording for format 0 and 1.xx. Format 150 is refused as a
// wrong last entry without any version line. A file cut to 99 bytes is a read failure, and changed
// header text is an unknown format.
std::vector<FormatCase> FormatCases() {
    return {
        {"Format0",
         OldFormat(PacketBuilder::Format0()),
         0,
         RESULT_OK,
         {"CheckPacketFile file with format version 0"}},
        {"Format0V2Only",
         OldFormat(PacketBuilder::Format0()),
         CHECK_OPTION_V2_ONLY,
         ERR_PACKET_TOO_OLD,
         {"CheckPacketFile file with format version 0",
          "ERROR CheckPacketFile only version 2.xx Files allowed"}},
        {"Format105",
         OldFormat(PacketBuilder::Format1(105)),
         0,
         RESULT_OK,
         {"CheckPacketFile file with format version 1.08 or smaller"}},
        {"Format105V2Only",
         OldFormat(PacketBuilder::Format1(105)),
         CHECK_OPTION_V2_ONLY,
         ERR_PACKET_TOO_OLD,
         {"CheckPacketFile file with format version 1.08 or smaller",
          "ERROR CheckPacketFile only 2.xx Files allowed"}},
        {"Format150",
         OldFormat(PacketBuilder(150)),
         0,
         ERR_PACKET_FORMAT,
         {"ERROR Wrong last entry found in Packet file"}},
        {"Format150V2Only",
         OldFormat(PacketBuilder(150)),
         CHECK_OPTION_V2_ONLY,
         ERR_PACKET_FORMAT,
         {"ERROR Wrong last entry found in Packet file"}},
        {"WrongLastEntry",
         BasePacket().LastEntryCode(0),
         0,
         ERR_PACKET_FORMAT,
         {"CheckPacketFile file with format version 2.0",
          "ERROR Wrong last entry found in Packet file"}},
        {"WrongChecksum",
         BasePacket().CorruptChecksum(),
         0,
         ERR_PACKET_CHECKSUM,
         {"CheckPacketFile file with format version 2.0",
          "ERROR Wrong checksum found in Packet file"}},
        {"TooShort",
         BasePacket().TruncateTo(99),
         0,
         ERR_FILE_READ,
         {"ERROR CheckPacketFile read file failed"}},
        {"BadMagic",
         BasePacket().HeaderText("QIR binary Update File V2.00 O:64"),
         0,
         ERR_PACKET_FORMAT,
         {"ERROR CheckPacketFile unknown format found"}},
    };
}

// Parameterized over FormatCase, with one instance per row of FormatCases().
class CheckPacketFileFormats : public PacketFixture,
                               public ::testing::WithParamInterface<FormatCase> {};

// Each case expects the whole log: the open entry first, then the case's own lines.
TEST_P(CheckPacketFileFormats, ResultAndLog) {
    const FormatCase& c = GetParam();
    // The table is set before the check, because old-format entries name devices by their position
    // in this table.
    engine.SetDeviceTable(std::vector{MakeDevice("A", 0x8203), MakeDevice("B", 0x8303)}.data(), 2);
    const auto path = Write(c.builder);
    EXPECT_EQ(engine.CheckPacketFile(path, c.options), c.result);
    // The checked state follows the result, so every refusal must leave IsPacketChecked false.
    EXPECT_EQ(engine.IsPacketChecked(), c.result == RESULT_OK);
    std::vector<std::string> expected{"CheckPacketFile open file " + path.string() + " done"};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(Log(), expected);
}

INSTANTIATE_TEST_SUITE_P(All, CheckPacketFileFormats, ::testing::ValuesIn(FormatCases()),
                         CaseName());

// Entries fill slots in file order, whatever table position they name. Here position 1 comes first
// and lands in slot 0 with 0x8303 and its load offset.
TEST_F(CheckPacketFile, OldFormatsNameTheDeviceByTablePositionAndKeepTheLoadOffset) {
    const std::vector devices{MakeDevice("A", 0x8203), MakeDevice("B", 0x8303)};
    ASSERT_EQ(engine.SetDeviceTable(devices.data(), 2), RESULT_OK);
    PacketBuilder b = PacketBuilder::Format1(108);
    b.AddData(1, FillCounter(17), {}, 0x100).AddData(0, FillCounter(40)).AddData(5, FillCounter(3));
    ASSERT_EQ(engine.CheckPacketFile(Write(b), 0), RESULT_OK);
    const PacketToc& toc = engine.GetPacketToc();
    EXPECT_EQ(toc[0].DevCode, 0x8303u);
    EXPECT_EQ(toc[0].LoadOffset, 0x100u);
    // The first payload follows two 32-byte spans: the bytes before the first entry and that
    // entry's header.
    EXPECT_EQ(toc[0].DataPos, 32u + 32);
    EXPECT_EQ(toc[1].DevCode, 0x8203u);
    EXPECT_EQ(toc[1].DataPos, 32u + 32 + 32 + 32); // 17 bytes padded to 32
    EXPECT_EQ(toc[2].DevCode, 0u);                 // position 5 names no device
    EXPECT_EQ(toc[2].DataSize, 3u);
}

// Format 0 uses different sizes and keeps payloads unpadded.
TEST_F(CheckPacketFile, Format0DataIsNotPadded) {
    const std::vector devices{MakeDevice("A", 0x8203), MakeDevice("B", 0x8303)};
    ASSERT_EQ(engine.SetDeviceTable(devices.data(), 2), RESULT_OK);
    ASSERT_EQ(engine.CheckPacketFile(Write(OldFormat(PacketBuilder::Format0())), 0), RESULT_OK);
    const PacketToc& toc = engine.GetPacketToc();
    // Here 23 bytes come before the first entry, followed by a 24-byte entry header.
    EXPECT_EQ(toc[0].DataPos, 23u + 24);
    // The 40-byte payload is not rounded up, so the second payload starts at 23 + 24 + 40 + 24 =
    // 111.
    EXPECT_EQ(toc[1].DataPos, 23u + 24 + 40 + 24);
    EXPECT_EQ(toc[1].DataSize, 17u);
    EXPECT_EQ(toc[1].LoadOffset, 0x100u);
}

// One row of the walk table: a packet and the result expected from checking it with
// CHECK_OPTION_V2_ONLY.
struct WalkCase {
    const char* name;
    PacketBuilder builder;
    Result result;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) {
    return out << c.name;
}

// The walk failures all report ERR_PACKET_CHECKSUM rather than codes of their own. A wrong Size,
// too many entries, a data entry beyond the device count and an interface block before the device
// block are all refused the same way.
std::vector<WalkCase> WalkCases() {
    // Builds a device block of n records whose DevCodes step by 0x100: 0x9003, 0x9103, 0x9203 and
    // so on.
    auto devices = [](int n) {
        std::vector<DEVICE_DESC> d;
        for (int k = 0; k < n; ++k)
            d.push_back(MakeDevice("D", 0x9003u + 0x100u * k, k));
        return MakeDeviceBlock(d);
    };
    std::vector<WalkCase> cases;
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(devices(2))
            .AddData(DataEntry{0x9003, 0, {}, FillCounter(64), 48}) // Size says 48
            .AddData(0x9103, FillCounter(16));
        cases.push_back({"WrongSizeInADataEntry", b, ERR_PACKET_CHECKSUM});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        // Without a device block, 40 data entries go past the entry limit, while the 31 in the
        // next case stay within it.
        for (int k = 0; k < 40; ++k)
            b.AddData(0x9003u + k, FillCounter(16));
        cases.push_back({"FortyDataEntriesWithoutDeviceBlock", b, ERR_PACKET_CHECKSUM});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        for (int k = 0; k < 31; ++k)
            b.AddData(0x9003u + k, FillCounter(16));
        cases.push_back({"ThirtyOneDataEntriesWithoutDeviceBlock", b, RESULT_OK});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        // Three device records allow three data entries, so the fourth entry below makes the walk
        // fail.
        b.AddDeviceBlock(devices(3));
        for (int k = 0; k < 4; ++k)
            b.AddData(0x9003u + k, FillCounter(16));
        cases.push_back({"FourDataEntriesForThreeDevices", b, ERR_PACKET_CHECKSUM});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(devices(3));
        for (int k = 0; k < 3; ++k)
            b.AddData(0x9003u + k, FillCounter(16));
        cases.push_back({"ThreeDataEntriesForThreeDevices", b, RESULT_OK});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        // The same packet with the blocks swapped passes in the next case, so the interface block
        // has to come after the device block.
        b.AddInterfaceBlock().AddDeviceBlock(devices(2));
        b.AddData(0x9003, FillCounter(16)).AddData(0x9103, FillCounter(16));
        cases.push_back({"InterfaceBlockBeforeTheDeviceBlock", b, ERR_PACKET_CHECKSUM});
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(devices(2)).AddInterfaceBlock();
        b.AddData(0x9003, FillCounter(16)).AddData(0x9103, FillCounter(16));
        cases.push_back({"InterfaceBlockAfterTheDeviceBlock", b, RESULT_OK});
    }
    {
        // 40 devices: the limit is 32, enough for the block and one data entry.
        std::vector<DEVICE_DESC> d(40, MakeDevice("D", 0x9003));
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(MakeDeviceBlock(d)).AddData(0x9003, FillCounter(16));
        cases.push_back({"FortyDevices", b, RESULT_OK});
    }
    {
        // Header text bytes before the data offset are not covered by the checksum.
        PacketBuilder b = PacketBuilder::Format2(96);
        b.HeaderFiller(0xA5).AddDeviceBlock(devices(1)).AddData(0x9003, FillCounter(5));
        cases.push_back({"FilledHeaderArea", b, RESULT_OK});
    }
    return cases;
}

// Parameterized over WalkCase, with one instance per row of WalkCases().
class CheckPacketFileWalk : public PacketFixture, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(CheckPacketFileWalk, Result) {
    const WalkCase& c = GetParam();
    EXPECT_EQ(engine.CheckPacketFile(Write(c.builder), CHECK_OPTION_V2_ONLY), c.result);
    EXPECT_EQ(engine.IsPacketChecked(), c.result == RESULT_OK);
    // The checksum error line must appear exactly when the result is ERR_PACKET_CHECKSUM, and it
    // must be absent from passing cases.
    EXPECT_EQ(Logged("ERROR Wrong checksum found in Packet file"), c.result == ERR_PACKET_CHECKSUM);
}

INSTANTIATE_TEST_SUITE_P(All, CheckPacketFileWalk, ::testing::ValuesIn(WalkCases()), CaseName());

// A walk that stops at the entry limit compares its own sum with the Size of the header after
// the limit, so it covers fewer bytes than the checksum range: its sum is taken over exactly
// the entries walked, the header bytes of format 0 included.
TEST_F(CheckPacketFile, WalkStoppedAtTheLimitIsSummedOverTheEntriesItWalked) {
    // Gives the two formats in the same terms, so one loop can trace the same walk through both.
    struct Case {
        const char* name;
        PacketBuilder (*make)();
        std::size_t begin;      // first byte of the checksum range
        std::size_t headerSize; // entry header size of the format
    };
    // Format 2 starts its checksum range at 64 bytes, while format 0 starts at byte 0, which
    // brings its header bytes into the sum.
    const Case cases[] = {
        {"format 2", [] { return PacketBuilder::Format2(64); }, 64, EntryHeader::SIZE},
        {"format 0", [] { return PacketBuilder::Format0(); }, 0, EntryHeader::SIZE_FORMAT0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds MAX_PACKET_ENTRIES data entries with DevCodes 0, 1, 2 and so on, then one more
        // entry. That extra entry's Size is forced to stopSize, or left to the builder when
        // stopSize is nullopt.
        auto build = [&](std::optional<std::uint32_t> stopSize) {
            PacketBuilder b = c.make();
            for (std::uint32_t k = 0; k < MAX_PACKET_ENTRIES; ++k)
                b.AddData(DataEntry{k, 0, {}, FillCounter(16), std::nullopt});
            b.AddData(DataEntry{MAX_PACKET_ENTRIES, 0, {}, FillCounter(16), stopSize});
            return b.Build();
        };
        // The walk ends at the header of the entry after the limit.
        const Bytes plain = build(std::nullopt);
        // Stepping back from the end past one trailing entry header, and past the extra entry's
        // header and 16 payload bytes, gives the offset where the extra entry's header begins.
        const std::size_t stop = plain.size() - c.headerSize - (c.headerSize + 16);
        // This sums the bytes from the start of the checksum range up to that offset, so only the
        // entries the walk passed over are counted.
        const std::uint32_t walked = SumBytes(std::span(plain).subspan(c.begin, stop - c.begin));

        // Only a Size equal to the walked sum passes. One more than that fails, and so does the
        // builder's own Size, which the unmodified file keeps.
        EXPECT_EQ(engine.CheckPacketFile(Write(build(walked)), 0), RESULT_OK);
        EXPECT_EQ(engine.CheckPacketFile(Write(build(walked + 1)), 0), ERR_PACKET_CHECKSUM);
        EXPECT_EQ(engine.CheckPacketFile(Write(plain), 0), ERR_PACKET_CHECKSUM);
    }
}

// The interface block is logged by name but leaves its slot empty. It still takes slot 1, so the
// data entry lands in slot 2.
TEST_F(CheckPacketFile, InterfaceBlocksAreLoggedAndFillNoSlot) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x9003)}))
        .AddInterfaceBlock()
        .AddData(0x9003, FillCounter(16));
    ASSERT_EQ(engine.CheckPacketFile(Write(b), 0), RESULT_OK);
    EXPECT_TRUE(Logged("CheckPacketFile device IFSTRUCT_NUM_FH_EXT found"));
    EXPECT_EQ(engine.GetPacketToc()[1].DataPos, 0u);
    EXPECT_EQ(engine.GetPacketToc()[2].DevCode, 0x9003u);
}

// The first check fills the table of contents, and the second check is then refused.
TEST_F(CheckPacketFile, FailureClearsThePacketCheckedState) {
    ASSERT_EQ(engine.CheckPacketFile(Write(BasePacket()), 0), RESULT_OK);
    EXPECT_EQ(engine.CheckPacketFile(Write(BasePacket().CorruptChecksum()), 0),
              ERR_PACKET_CHECKSUM);
    // The earlier success does not survive a later failure.
    EXPECT_FALSE(engine.IsPacketChecked());
    // A failure before the walk keeps the table of contents of the last walk.
    EXPECT_EQ(engine.GetPacketToc()[1].DevCode, 0x8203u);
}

// BasePacket first puts 0x8303 into slot 2. The failed walk then leaves slot 2 zeroed, which shows
// the table is cleared before refilling. Slot 1 holds the entry read before the walk failed.
TEST_F(CheckPacketFile, FailedWalkClearsAndPartlyFillsTheTableOfContents) {
    ASSERT_EQ(engine.CheckPacketFile(Write(BasePacket()), 0), RESULT_OK);
    PacketBuilder b = PacketBuilder::Format2(64);
    // The single device record allows only one data entry.
    b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0)}))
        .AddData(0x9903, FillCounter(16))
        .AddData(0x9A03, FillCounter(16)); // one too many for one device
    EXPECT_EQ(engine.CheckPacketFile(Write(b), 0), ERR_PACKET_CHECKSUM);
    const PacketToc& toc = engine.GetPacketToc();
    EXPECT_EQ(toc[1].DevCode, 0x9903u);
    EXPECT_EQ(toc[2].DevCode, 0u);
    EXPECT_EQ(toc[2].DataPos, 0u);
}

// One row of the DevCode table: the packet's device records, the engine's table, the expected
// result, and the error text.
struct DevCodeCase {
    const char* name;
    std::vector<std::uint32_t> packet; // DevCodes of the device records
    std::vector<std::uint32_t> table;  // DevCodes of the engine's device table
    Result result;
    const char* log; // error entry, or nullptr
};

std::ostream& operator<<(std::ostream& out, const DevCodeCase& c) {
    return out << c.name;
}

class CheckPacketFileDevCodes : public PacketFixture,
                                public ::testing::WithParamInterface<DevCodeCase> {};

// The table and the packet are built from the case's DevCode lists. The packet holds a data entry
// only when it has device records.
TEST_P(CheckPacketFileDevCodes, ResultAndLog) {
    const DevCodeCase& c = GetParam();
    std::vector<DEVICE_DESC> table;
    for (auto code : c.table)
        table.push_back(MakeDevice("T", code));
    ASSERT_EQ(engine.SetDeviceTable(table.data(), static_cast<int>(table.size())), RESULT_OK);
    std::vector<DEVICE_DESC> records;
    for (auto code : c.packet)
        records.push_back(MakeDevice("P", code));
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock(records));
    // The guard avoids reading packet[0] when the packet has no records, so that case holds a
    // device block only.
    if (!c.packet.empty())
        b.AddData(c.packet[0], FillCounter(16));

    EXPECT_EQ(engine.CheckPacketFile(Write(b), CHECK_OPTION_DEVCODE | CHECK_OPTION_V2_ONLY),
              c.result);
    // The matching step is logged whether or not it finds a match.
    EXPECT_TRUE(Logged("CheckPacketFile check for matching DevCode's"));
    if (c.log != nullptr) {
        EXPECT_TRUE(Logged(std::string("ERROR ") + c.log));
    }
    EXPECT_EQ(engine.IsPacketChecked(), c.result == RESULT_OK);
}

// Order does not matter, as AllMatch shows with a reversed table. A record cannot be counted
// twice: a DevCode listed twice in the table against one record is "not enough". Any table entry
// left without a match fails, and so does finding no match at all.
INSTANTIATE_TEST_SUITE_P(
    All, CheckPacketFileDevCodes,
    ::testing::Values(
        DevCodeCase{"AllMatch", {0x8203, 0x8303}, {0x8303, 0x8203}, RESULT_OK, nullptr},
        DevCodeCase{"NoneMatch",
                    {0x8203},
                    {0x8303},
                    ERR_DEVCODE_MISMATCH,
                    "No matching DevCode found in Packet file"},
        DevCodeCase{"EmptyTable",
                    {0x8203},
                    {},
                    ERR_DEVCODE_MISMATCH,
                    "No matching DevCode found in Packet file"},
        DevCodeCase{"NoDevices",
                    {},
                    {0x8203},
                    ERR_DEVCODE_MISMATCH,
                    "No matching DevCode found in Packet file"},
        DevCodeCase{"OneOfTwo",
                    {0x8203, 0x8403},
                    {0x8203, 0x8303},
                    ERR_DEVCODE_MISMATCH,
                    "Not enough matching DevCodes found in Packet file"},
        DevCodeCase{"TwiceInTheTable",
                    {0x8203},
                    {0x8203, 0x8203},
                    ERR_DEVCODE_MISMATCH,
                    "Not enough matching DevCodes found in Packet file"}),
    CaseName());

// The packet carries a serial number, a variant and a camera type that could all disagree. With no
// camera, the camera, camera type and version options still let it pass.
TEST_F(CheckPacketFile, CameraOptionsWithoutACameraCheckNothing) {
    DeviceBlock block = MakeDeviceBlock({BaseDevice(0)});
    block.SerialNumber = 1;
    block.CameraVariant = 7;
    block.CamTypes[0] = {0x0999, 0x0001};
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(0x8203, FillCounter(16));
    EXPECT_EQ(engine.CheckPacketFile(Write(b), CHECK_OPTION_CAMERA | CHECK_OPTION_CAMTYPE |
                                                   CHECK_OPTION_VERSION),
              RESULT_OK);
}

// Damaged packets: every one is refused with its code, nothing is read from outside the file.
class CheckPacketFileDamage : public PacketFixture,
                              public ::testing::WithParamInterface<DamageCase> {};

// Each damaged packet is checked twice. The second pass adds CHECK_OPTION_V2_ONLY and
// CHECK_OPTION_CAMERA, and must return the same code.
TEST_P(CheckPacketFileDamage, RefusedWithItsCode) {
    const DamageCase& c = GetParam();
    const auto path = Write(c.bytes);
    EXPECT_EQ(engine.CheckPacketFile(path, 0), c.checkResult);
    EXPECT_EQ(engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY | CHECK_OPTION_CAMERA),
              c.checkResult);
    // The checked state reflects the last of the two checks.
    EXPECT_EQ(engine.IsPacketChecked(), c.checkResult == RESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(All, CheckPacketFileDamage, ::testing::ValuesIn(DamageCases()),
                         CaseName());

} // namespace
} // namespace qir::test
