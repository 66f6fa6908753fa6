// The device list and firmware data of a checked packet: GetPacketFileDevices, GetPacketFW,
// LoadFirmwareData and WriteDeviceImage, asserted on the engine's table, images and the log;
// and the engine state operations that depend on them.
#include "PacketFixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace qir::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Adds two helpers to the shared fixture. Load runs the whole sequence a test needs before it
// touches device data: check the packet, query the device count, read the table and hand it to the
// engine. Image returns a device's image buffer as a vector.
class PacketDevices : public PacketFixture {
protected:
    // Checks the packet and loads its device table into the engine.
    std::filesystem::path Load(const PacketBuilder& b) {
        const auto path = Write(b);
        // Each step uses EXPECT, not ASSERT, so a failing step is reported and the helper still
        // returns the path. The check here passes CHECK_OPTION_V2_ONLY, while the other tests pass
        // 0.
        EXPECT_EQ(engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY), RESULT_OK);
        std::uint32_t count = 0;
        // With a null table the call only reports the device count; the next line sizes the table
        // from it.
        EXPECT_EQ(engine.GetPacketFileDevices(path, nullptr, count), RESULT_OK);
        std::vector<DEVICE_DESC> table(count);
        // On the second call count is the table's capacity going in and the number of copied
        // devices coming out.
        EXPECT_EQ(engine.GetPacketFileDevices(path, table.data(), count), RESULT_OK);
        EXPECT_EQ(engine.SetDeviceTable(table.data(), static_cast<int>(count)), RESULT_OK);
        return path;
    }
    // Copies the whole buffer of GetImageSize bytes, including the fill after the data, not only
    // GetImageLen bytes. A device without a buffer gives an empty vector.
    std::vector<std::uint8_t> Image(int i) const {
        const std::uint8_t* p = engine.GetImage(i);
        return p ? std::vector<std::uint8_t>(p, p + engine.GetImageSize(i))
                 : std::vector<std::uint8_t>{};
    }
};

// Before any CheckPacketFile both readers return ERR_NOT_READY, and the count passed in (5) is
// left as it was.
TEST_F(PacketDevices, RefusedBeforeTheCheck) {
    const auto path = Write(BasePacket());
    std::uint32_t count = 5;
    EXPECT_EQ(engine.GetPacketFileDevices(path, nullptr, count), ERR_NOT_READY);
    EXPECT_EQ(count, 5u);
    FirmwareVersion v;
    EXPECT_EQ(engine.GetPacketFW(0, v), ERR_NOT_READY);
    // The order of the log shows that the file is opened and logged before the readiness refusal.
    EXPECT_THAT(Log(),
                ElementsAre("CheckPacketFileDevices open file " + path.string() + " done",
                            "ERROR GetPacketFileDevices consistence of file must be checked before",
                            "ERROR GetPacketFW consistence of file must be checked before"));
}

// A successful check of one file is enough for the engine to be ready. A later call on another
// path, here a missing one, then fails at the open with ERR_FILE_OPEN.
TEST_F(PacketDevices, OpenFailure) {
    ASSERT_EQ(engine.CheckPacketFile(Write(BasePacket()), 0), RESULT_OK);
    const auto missing = dir / "gone.ppg";
    std::uint32_t count = 0;
    EXPECT_EQ(engine.GetPacketFileDevices(missing, nullptr, count), ERR_FILE_OPEN);
    EXPECT_TRUE(Logged("ERROR CheckPacketFileDevices open file " + missing.string() + " failed"));
}

// Every field of the second device and all eight timing values of the block get distinct values,
// so each copy can be traced back to its source.
TEST_F(PacketDevices, CountAndTableOfTheDeviceBlock) {
    DeviceBlock block = MakeDeviceBlock({BaseDevice(0), BaseDevice(1)});
    block.Devices[1].EraseTime = 9;
    block.Devices[1].Flags = UPDATE_FLAG_EEPROM | UPDATE_FLAG_INFO;
    block.Devices[1].Reserved = 0xDEADBEEF;
    block.Devices[1].BaseAddr = 0x1000;
    block.RebootWait = 11;
    block.ReconnectTimeout = 12;
    block.SelectTimeout = 13;
    block.DeselectTimeout = 14;
    block.FlashWriteTimeout = 15;
    block.FlashReadTimeout = 16;
    block.EepromWriteTimeout = 17;
    block.EepromReadTimeout = 18;
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(0x8203, FillCounter(16));
    const auto path = Write(b);
    ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);

    std::uint32_t count = 0;
    ASSERT_EQ(engine.GetPacketFileDevices(path, nullptr, count), RESULT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(engine.GetTiming().RebootWait, 5u); // only a read into a table takes them over

    std::vector<DEVICE_DESC> table(3);
    // Names are pre-filled with 'X' so the test can see which bytes the copy writes.
    for (auto& d : table)
        d.Name.fill('X');
    // A capacity of 3 for a block of two devices: count comes back as 2, and the third slot stays
    // untouched.
    count = 3;
    ASSERT_EQ(engine.GetPacketFileDevices(path, table.data(), count), RESULT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(TextOf(table[0].Name), "FPGA");
    EXPECT_EQ(TextOf(table[1].Name), "EEPROM");
    // Copied up to and including the zero byte; what follows it is not touched.
    EXPECT_EQ(table[0].Name[5], 'X');
    // These fields are copied unchanged, Reserved included.
    EXPECT_EQ(table[1].DevCode, 0x8303u);
    EXPECT_EQ(table[1].DevNum, 2u);
    EXPECT_EQ(table[1].EraseTime, 9u);
    EXPECT_EQ(table[1].Flags, UPDATE_FLAG_EEPROM | UPDATE_FLAG_INFO);
    EXPECT_EQ(table[1].Reserved, 0xDEADBEEFu);
    EXPECT_EQ(table[1].BaseAddr, 0x1000u);
    EXPECT_EQ(table[2].Name[0], 'X'); // beyond the count: untouched

    // Reading into a table overwrites the engine's timing with the block's values 11 to 18, after
    // the count-only query left RebootWait at 5.
    const auto& t = engine.GetTiming();
    EXPECT_EQ(t.RebootWait, 11u);
    EXPECT_EQ(t.ReconnectTimeout, 12u);
    EXPECT_EQ(t.SelectTimeout, 13u);
    EXPECT_EQ(t.DeselectTimeout, 14u);
    EXPECT_EQ(t.FlashWriteTimeout, 15u);
    EXPECT_EQ(t.FlashReadTimeout, 16u);
    EXPECT_EQ(t.EepromWriteTimeout, 17u);
    EXPECT_EQ(t.EepromReadTimeout, 18u);
    EXPECT_TRUE(Logged("GetPacketFileDevices file with format version 2.0 or greater"));
    EXPECT_TRUE(Logged("GetPacketFileDevices device DEVICE_NUM_FH_EXT found"));
}

// The block holds 64 devices but claims 70. The count query reports the claim; the table read
// copies at most 64, even into room for 70.
TEST_F(PacketDevices, SeventyDevicesAreCountedButAtMost64Copied) {
    std::vector<DEVICE_DESC> d;
    for (int k = 0; k < 64; ++k)
        d.push_back(MakeDevice(std::string("D").append(std::to_string(k)), 0x9003u + k, k));
    DeviceBlock block = MakeDeviceBlock(d);
    block.DeviceCount = 70;
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(0x9003, FillCounter(16));
    const auto path = Write(b);
    ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);

    std::uint32_t count = 0;
    ASSERT_EQ(engine.GetPacketFileDevices(path, nullptr, count), RESULT_OK);
    EXPECT_EQ(count, 70u);
    std::vector<DEVICE_DESC> table(70);
    // Capacity 70 goes in, 64 comes out: the copy stops at 64 devices.
    ASSERT_EQ(engine.GetPacketFileDevices(path, table.data(), count), RESULT_OK);
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(table[63].DevCode, 0x9003u + 63);
    // The vector's elements are value-initialized, so a zero DevCode shows that slot 64 was never
    // written.
    EXPECT_EQ(table[64].DevCode, 0u);

    // The engine has 32 places: the table is refused as a whole, with a log entry.
    EXPECT_EQ(engine.SetDeviceTable(table.data(), static_cast<int>(count)), ERR_PACKET_DEVICES);
    // After the refusal the engine keeps no table at all, not just the first 32 devices.
    EXPECT_EQ(engine.GetDeviceCount(), 0);
    EXPECT_TRUE(Logged("ERROR SetDeviceTable 64 devices, at most 32 supported"));
    FirmwareVersion v;
    // With an empty table, index 40 gives ERR_DEVCODE_MISMATCH from GetPacketFW, but ERR_NO_DEVICE
    // from LoadFirmwareData and WriteDeviceImage.
    EXPECT_EQ(engine.GetPacketFW(40, v), ERR_DEVCODE_MISMATCH);
    EXPECT_EQ(engine.LoadFirmwareData(40, path), ERR_NO_DEVICE);
    EXPECT_EQ(engine.WriteDeviceImage(40, dir / "img"), ERR_NO_DEVICE);
}

TEST_F(PacketDevices, ZeroCountOrCapacityStillTakesTheTiming) {
    // One round uses a block with DeviceCount 0 and capacity 4; the other uses one device and
    // capacity 0. Each round uses its own engine without the fixture's log.
    for (const bool zeroCount : {true, false}) {
        SCOPED_TRACE(zeroCount ? "DeviceCount 0" : "capacity 0");
        CProgEngine e;
        DeviceBlock block = MakeDeviceBlock({BaseDevice(0)});
        if (zeroCount)
            block.DeviceCount = 0;
        block.RebootWait = 44;
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(block);
        const auto path = Write(b);
        ASSERT_EQ(e.CheckPacketFile(path, 0), RESULT_OK);
        std::vector<DEVICE_DESC> table(4);
        std::uint32_t count = zeroCount ? 4 : 0;
        // Both rounds return ERR_NO_DEVICE and set count to 0, yet the block's RebootWait of 44 is
        // still taken over.
        EXPECT_EQ(e.GetPacketFileDevices(path, table.data(), count), ERR_NO_DEVICE);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(e.GetTiming().RebootWait, 44u);
    }
}

// A capacity of 1 copies only the first of the base packet's two devices. The second slot keeps
// its zero DevCode.
TEST_F(PacketDevices, CapacityBoundsTheCopy) {
    const auto path = Write(BasePacket());
    ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);
    std::vector<DEVICE_DESC> table(2);
    std::uint32_t count = 1;
    ASSERT_EQ(engine.GetPacketFileDevices(path, table.data(), count), RESULT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(table[0].DevCode, 0x8203u);
    EXPECT_EQ(table[1].DevCode, 0u);
}

// A packet without a device block returns success and leaves count at the caller's 7. A caller
// must therefore set count before the call to tell these packets apart.
TEST_F(PacketDevices, NoDeviceBlockLeavesTheCount) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddData(0x8203, FillCounter(16));
    const auto path = Write(b);
    ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);
    std::uint32_t count = 7;
    EXPECT_EQ(engine.GetPacketFileDevices(path, nullptr, count), RESULT_OK);
    EXPECT_EQ(count, 7u);
}

// Packets of format 0 and 1 pass a check with options 0, but the device reader refuses them with
// ERR_PACKET_TOO_OLD. Its two log lines differ by format.
TEST_F(PacketDevices, OlderFormatsAreRefused) {
    struct Case {
        PacketBuilder builder;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases{
        {PacketBuilder::Format0(),
         {"GetPacketFileDevices file with format version 0",
          "ERROR GetPacketFileDevices only version 2.xx Files allowed"}},
        {PacketBuilder::Format1(105),
         {"GetPacketFileDevices file with format version 1.99 or smaller",
          "ERROR GetPacketFileDevices only 2.xx Files allowed"}},
    };
    for (const Case& c : cases) {
        // Each case has its own engine and its own log, named by the builder's version, so one
        // case's entries cannot mix into another's.
        CProgLog own(dir / ("own" + std::to_string(c.builder.Version()) + ".log"));
        CProgEngine e;
        e.SetLog(&own);
        PacketBuilder b = c.builder;
        b.AddData(0, FillCounter(100));
        const auto path = Write(b);
        ASSERT_EQ(e.CheckPacketFile(path, 0), RESULT_OK);
        std::uint32_t count = 0;
        EXPECT_EQ(e.GetPacketFileDevices(path, nullptr, count), ERR_PACKET_TOO_OLD);
        auto lines = LogEntries(own.FileName());
        // Only the last two entries are compared: the format line and the refusal. Earlier entries
        // come from the check.
        lines.erase(lines.begin(), lines.end() - 2);
        EXPECT_EQ(lines, c.log);
    }
}

// Each device's version is the one stored with its data entry: 0x8203 gives 5.2.3 and 0x8303 gives
// 1.1.0.
TEST_F(PacketDevices, PacketFirmwareVersionOfEachDevice) {
    PacketBuilder b = BasePacket();
    const auto path = Load(b);
    FirmwareVersion v;
    ASSERT_EQ(engine.GetPacketFW(0, v), RESULT_OK);
    EXPECT_EQ(v, (FirmwareVersion{5, 2, 3, {}}));
    ASSERT_EQ(engine.GetPacketFW(1, v), RESULT_OK);
    EXPECT_EQ(v, (FirmwareVersion{1, 1, 0, {}}));
}

TEST_F(PacketDevices, DeviceWithoutDataEntry) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0), MakeDevice("Zero", 0)}))
        .AddData(0x8203, FillCounter(16));
    const auto path = Load(b);
    FirmwareVersion v;
    // DevCode 0 does not match the empty slot of the device block.
    EXPECT_EQ(engine.GetPacketFW(1, v), ERR_DEVCODE_MISMATCH);
    // Without a data entry the device gets no image buffer.
    EXPECT_EQ(engine.LoadFirmwareData(1, path), ERR_NO_DEVICE);
    EXPECT_EQ(engine.GetImage(1), nullptr);
}

// Both entries carry DevCode 0x8203. Version and data come from the first: 20 counter bytes, so
// byte 19 holds 19, not the 40 bytes starting at 100.
TEST_F(PacketDevices, TwoEntriesForOneDeviceUseTheFirst) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0), BaseDevice(1)}))
        .AddData(0x8203, FillCounter(20), FirmwareVersion{1, 2, 0, {1, 2, 3, 4, 5, 6}})
        .AddData(0x8203, FillCounter(40, 100), FirmwareVersion{9, 9, 9, {}});
    const auto path = Load(b);
    FirmwareVersion v;
    ASSERT_EQ(engine.GetPacketFW(0, v), RESULT_OK);
    EXPECT_EQ(v, (FirmwareVersion{1, 2, 0, {1, 2, 3, 4, 5, 6}}));
    ASSERT_EQ(engine.LoadFirmwareData(0, path), RESULT_OK);
    EXPECT_EQ(engine.GetImageLen(0), 20u);
    EXPECT_EQ(engine.GetImage(0)[19], 19);
}

// 1000 bytes of data get a buffer of 1024 bytes. The other tests show the same rounding: 300 bytes
// give 512 and 0x111 bytes give 0x200.
TEST_F(PacketDevices, ImageBufferIsRoundedAndFilled) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0)})).AddData(0x8203, FillRandom(1000, 7));
    const auto path = Load(b);
    ASSERT_EQ(engine.LoadFirmwareData(0, path), RESULT_OK);
    EXPECT_EQ(engine.GetImageSize(0), 1024u);
    EXPECT_EQ(engine.GetImageLen(0), 1000u);
    const auto image = Image(0);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 1000), FillRandom(1000, 7));
    // Every byte after the data, up to the buffer's end, is 0xFF.
    EXPECT_THAT(Bytes(image.begin() + 1000, image.end()), Each(0xFF));

    // A second, smaller image keeps the buffer and clears everything after its data.
    PacketBuilder small = PacketBuilder::Format2(64);
    small.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0)})).AddData(0x8203, FillCounter(10));
    // The smaller packet is written under another name and checked before it is loaded.
    // LoadFirmwareData reads where the last check found the data.
    const auto path2 = Write(small, "small.ppg");
    ASSERT_EQ(engine.CheckPacketFile(path2, 0), RESULT_OK);
    ASSERT_EQ(engine.LoadFirmwareData(0, path2), RESULT_OK);
    // The buffer stays at 1024 bytes even though 10 bytes would need less.
    EXPECT_EQ(engine.GetImageSize(0), 1024u);
    EXPECT_EQ(engine.GetImageLen(0), 10u);
    const auto second = Image(0);
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 10), FillCounter(10));
    EXPECT_THAT(Bytes(second.begin() + 10, second.end()), Each(0xFF));
}

// An image that ends before its window starts would make the block windows of programming and
// verify wrap around the address space; it is refused when it is loaded.
TEST_F(PacketDevices, ImageEndingBeforeItsStartAddressIsRefused) {
    struct Case {
        std::uint32_t startAddr;
        std::size_t dataSize;
        Result result;
    };
    // In these cases the image ends at its data size. The end must lie strictly beyond the start
    // address: 0x80 and 0x100 are refused for start 0x100, 0x101 is accepted, and 0 bytes at start
    // 0 are refused.
    for (const Case c : {Case{0, 0, ERR_PACKET_FORMAT}, Case{0x100, 0x80, ERR_PACKET_FORMAT},
                         Case{0x100, 0x100, ERR_PACKET_FORMAT}, Case{0x100, 0x101, RESULT_OK}}) {
        DeviceBlock block = MakeDeviceBlock({BaseDevice(0)});
        block.Devices[0].StartAddr = c.startAddr;
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(block).AddData(0x8203, FillCounter(c.dataSize));
        const auto path = Load(b);
        std::uint32_t length = 0;
        // CheckFirmwareData reaches the same result without loading, and on success reports the
        // length that the load then uses.
        EXPECT_EQ(engine.CheckFirmwareData(0, length), c.result);
        EXPECT_EQ(engine.LoadFirmwareData(0, path), c.result) << c.startAddr << " " << c.dataSize;
        if (c.result != RESULT_OK) {
            // A refused load leaves an image length of 0.
            EXPECT_EQ(engine.GetImageLen(0), 0u);
        } else {
            EXPECT_EQ(engine.GetImageLen(0), length);
        }
    }
    // This is the log entry of the first case, the empty image at address 0.
    EXPECT_TRUE(Logged("ERROR LoadFirmwareData device 0 image of 0 bytes ends before its start "
                       "address 0x0"));
}

// A format 1 packet has no device block, so the table is set by hand. The entry with code 1 is the
// one loaded for index 1.
TEST_F(PacketDevices, LoadOffsetOfAnOlderFormat) {
    const std::vector devices{BaseDevice(0), BaseDevice(1)};
    ASSERT_EQ(engine.SetDeviceTable(devices.data(), 2), RESULT_OK);
    PacketBuilder b = PacketBuilder::Format1(108);
    // Load offset 0x100 plus 17 bytes gives a length of 0x111 and a buffer of 0x200. The 0x100
    // bytes before the data stay 0xFF.
    b.AddData(1, FillCounter(17), {}, 0x100);
    const auto path = Write(b);
    ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);
    ASSERT_EQ(engine.LoadFirmwareData(1, path), RESULT_OK);
    EXPECT_EQ(engine.GetImageLen(1), 0x111u);
    EXPECT_EQ(engine.GetImageSize(1), 0x200u);
    const auto image = Image(1);
    EXPECT_THAT(Bytes(image.begin(), image.begin() + 0x100), Each(0xFF));
    EXPECT_EQ(Bytes(image.begin() + 0x100, image.begin() + 0x111), FillCounter(17));
}

// An image whose end, or whose end rounded up to whole blocks, lies beyond 32 bits can have no
// buffer; the check without a load says so too.
TEST_F(PacketDevices, LoadOffsetBeyond32BitsGetsNoBuffer) {
    const std::vector devices{BaseDevice(0)};
    ASSERT_EQ(engine.SetDeviceTable(devices.data(), 1), RESULT_OK);
    // 0xFFFFFF00 + 0x200 = 0x100000100 ends beyond 32 bits. 0xFFFFFF00 + 0xF0 = 0xFFFFFFF0 still
    // fits, but rounding it up to whole blocks passes 2^32. Both cases give ERR_NO_MEMORY.
    for (const std::size_t size : {std::size_t{0x200}, std::size_t{0xF0}}) {
        SCOPED_TRACE(size);
        PacketBuilder b = PacketBuilder::Format1(108);
        b.AddData(0, FillCounter(size), {}, 0xFFFFFF00u);
        const auto path = Write(b);
        ASSERT_EQ(engine.CheckPacketFile(path, 0), RESULT_OK);
        std::uint32_t length = 0;
        EXPECT_EQ(engine.CheckFirmwareData(0, length), ERR_NO_MEMORY);
        EXPECT_EQ(engine.LoadFirmwareData(0, path), ERR_NO_MEMORY);
        EXPECT_EQ(engine.GetImageLen(0), 0u);
    }
}

// The base packet's first device has 300 bytes, which gives a length of 300 and a buffer of 512.
TEST_F(PacketDevices, LoadFailuresKeepTheImageLength) {
    const auto path = Load(BasePacket());
    ASSERT_EQ(engine.LoadFirmwareData(0, path), RESULT_OK);
    ASSERT_EQ(engine.GetImageLen(0), 300u);

    std::filesystem::remove(path);
    // A failed open keeps the length of the image loaded before.
    EXPECT_EQ(engine.LoadFirmwareData(0, path), ERR_FILE_OPEN);
    EXPECT_EQ(engine.GetImageLen(0), 300u);

    // The file changed after the check: the data no longer lies where the check found it.
    WriteBytes(path, BasePacket().TruncateTo(7500).Build());
    // A read that falls short also keeps the old length.
    EXPECT_EQ(engine.LoadFirmwareData(0, path), ERR_FILE_READ);
    EXPECT_EQ(engine.GetImageLen(0), 300u);
    EXPECT_EQ(engine.GetImageSize(0), 512u); // the buffer stays prepared
}

// The base packet's second device holds 100 counter bytes starting at 7. The file gets exactly
// those bytes, not the 512 bytes of the buffer.
TEST_F(PacketDevices, WriteDeviceImageWritesTheLengthInUse) {
    const auto path = Load(BasePacket());
    ASSERT_EQ(engine.LoadFirmwareData(1, path), RESULT_OK);
    const auto out = dir / "image.img";
    // The new image is shorter than the old 5000-byte file. The comparison therefore also shows
    // that the file was truncated.
    WriteBytes(out, Bytes(5000, 0x11)); // an earlier file is replaced
    ASSERT_EQ(engine.WriteDeviceImage(1, out), RESULT_OK);
    const std::string written = ReadWholeFile(out);
    EXPECT_EQ(Bytes(written.begin(), written.end()), FillCounter(100, 7));

    // A path inside a directory that does not exist cannot be opened.
    EXPECT_EQ(engine.WriteDeviceImage(1, dir / "no" / "such" / "dir.img"), ERR_FILE_OPEN);
    // With two devices in the table, index 5 succeeds and writes an empty file. With an empty
    // table, index 40 above gave ERR_NO_DEVICE.
    ASSERT_EQ(engine.WriteDeviceImage(5, out), RESULT_OK); // no image: an empty file
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

TEST_F(PacketDevices, WriteDeviceImageReportsAFailedWrite) {
    // /dev/full opens normally, but every write to it fails with "no space". Where it does not
    // exist, the test is skipped.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const auto path = Load(BasePacket());
    ASSERT_EQ(engine.LoadFirmwareData(0, path), RESULT_OK);
    EXPECT_EQ(engine.WriteDeviceImage(0, "/dev/full"), ERR_FILE_WRITE);
}

// A refused call still clears the caller's buffer up to the given size, 6 chars here, and leaves
// text[6] as it was.
TEST_F(PacketDevices, InfoTextWithoutCameraOrDevice) {
    char text[8];
    std::memset(text, 'Q', sizeof text);
    EXPECT_EQ(engine.GetDeviceInfoText(1, text, 6), ERR_NO_DEVICE); // empty table
    EXPECT_EQ(std::string(text, 6), std::string(6, '\0'));
    EXPECT_EQ(text[6], 'Q');

    DEVICE_DESC plain = MakeDevice("A", 0x8203, 1);
    DEVICE_DESC info = MakeDevice("B", 0x8303, 2);
    info.Flags = UPDATE_FLAG_INFO;
    const std::vector devices{plain, info};
    ASSERT_EQ(engine.SetDeviceTable(devices.data(), 2), RESULT_OK);
    // The first argument is the device's DevNum, not its index: 1 and 2 are the numbers given to
    // MakeDevice.
    EXPECT_EQ(engine.GetDeviceInfoText(1, text, 8), ERR_NO_DEVICE); // no info text flag
    EXPECT_EQ(engine.GetDeviceInfoText(3, text, 8), ERR_NO_DEVICE); // no such number
    // The device carries the info flag but there is no camera, so the call returns ERR_NOT_READY.
    EXPECT_EQ(engine.GetDeviceInfoText(2, text, 8), ERR_NOT_READY); // no camera
    wchar_t wide[4] = {L'Q', L'Q', L'Q', L'Q'};
    // The wide form also writes a zero into the first char on failure, and nothing beyond the
    // given size of 3.
    EXPECT_EQ(engine.GetDeviceInfoTextW(2, wide, 3), ERR_NOT_READY);
    EXPECT_EQ(wide[0], L'\0');
    EXPECT_EQ(wide[3], L'Q');
}

// Engine state operations that work on the device table and the image buffers.
TEST_F(PacketDevices, TaskFlagsFromTheDeviceFlags) {
    DEVICE_DESC d = MakeDevice("A", 0x8203);
    d.Flags = UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY_SHORT;
    ASSERT_EQ(engine.SetDeviceTable(&d, 1), RESULT_OK);
    engine.SetTaskFlags(0, TASK_PROG);
    EXPECT_EQ(engine.GetTaskFlags(0), 0xC5u);
    engine.SetTaskFlags(0, TASK_VERIFY);
    EXPECT_EQ(engine.GetTaskFlags(0), 0x10u);
}

// Progress units follow the memory type. A 0x1000-byte flash buffer gives 17 units; a 300-byte
// EEPROM buffer gives 512, the buffer size that 300 bytes round up to.
TEST_F(PacketDevices, ProgressUnitsOfFlashAndEeprom) {
    DEVICE_DESC devices[2] = {MakeDevice("F", 0x8203), MakeDevice("E", 0x8303)};
    devices[0].Flags = UPDATE_FLAG_FLASH;
    devices[1].Flags = UPDATE_FLAG_EEPROM;
    ASSERT_EQ(engine.SetDeviceTable(devices, 2), RESULT_OK);
    ASSERT_EQ(engine.PrepareImageBuffer(0, 0x1000), RESULT_OK);
    ASSERT_EQ(engine.PrepareImageBuffer(1, 300), RESULT_OK);
    EXPECT_EQ(engine.GetProgressUnits(0), 17u);
    EXPECT_EQ(engine.GetProgressUnits(1), 512u);
}

// After a successful check the file is replaced by a damaged one: every reader that trusts the
// check must still stay inside the file and return one of its codes.
class ReadersOnDamage : public PacketDevices, public ::testing::WithParamInterface<DamageCase> {};

// The check and the table load succeed on the intact packet. After that, the file's bytes are
// replaced by the damaged case.
TEST_P(ReadersOnDamage, EveryReaderReturnsItsCode) {
    const auto path = Load(BasePacket());
    WriteBytes(path, GetParam().bytes);

    std::uint32_t count = 0;
    const Result plain = engine.GetPacketFileDevices(path, nullptr, count);
    EXPECT_THAT(plain,
                ::testing::AnyOf(RESULT_OK, ERR_FILE_READ, ERR_PACKET_FORMAT, ERR_PACKET_TOO_OLD));
    std::vector<DEVICE_DESC> table(8);
    count = 8;
    // Reading into a table may also end in ERR_NO_DEVICE, and it never reports more devices than
    // the capacity of 8.
    const Result withTable = engine.GetPacketFileDevices(path, table.data(), count);
    EXPECT_THAT(withTable, ::testing::AnyOf(RESULT_OK, ERR_FILE_READ, ERR_PACKET_FORMAT,
                                            ERR_PACKET_TOO_OLD, ERR_NO_DEVICE));
    EXPECT_LE(count, 8u);
    // Where the damage makes the check unable to read the file, the count query fails to read it
    // too.
    if (GetParam().checkResult == ERR_FILE_READ) {
        EXPECT_EQ(plain, ERR_FILE_READ);
    }

    for (int i = 0; i < 2; ++i) {
        FirmwareVersion v;
        EXPECT_EQ(engine.GetPacketFW(i, v), RESULT_OK); // from the last check
        const Result r = engine.LoadFirmwareData(i, path);
        EXPECT_THAT(r, ::testing::AnyOf(RESULT_OK, ERR_FILE_READ));
        // Whatever the load returns, the image length never exceeds its buffer.
        EXPECT_LE(engine.GetImageLen(i), engine.GetImageSize(i));
    }
    // A fresh check gives the case's expected code, which confirms the damage is the one the table
    // describes.
    EXPECT_EQ(engine.CheckPacketFile(path, 0), GetParam().checkResult);
}

// Each damage case runs as its own test, named after its name field.
INSTANTIATE_TEST_SUITE_P(All, ReadersOnDamage, ::testing::ValuesIn(DamageCases()), CaseName());

} // namespace
} // namespace qir::test
