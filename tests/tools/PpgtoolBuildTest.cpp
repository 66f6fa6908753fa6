/*
 * Runs the ppgtool build command as a separate process on JSON manifests written into a temporary
 * directory. Its output is compared byte for byte with packets made directly through PacketBuilder
 * and BuildFx3Image. Every run goes through BuildManifest, which deletes an old out.ppg first, so
 * a refused manifest can be shown to leave no output. Refusals expect exit code 1 and a substring
 * of standard error naming the manifest key and the problem; command-line misuse expects exit code
 * 2. The last test builds the sample manifests and walks the resulting packets with EntryWalker.
 */
#include "packet/EntryWalker.h"
#include "packet/PacketChecksum.h"
#include "tests/tools/ToolRunner.h"
#include "tools/Fx3Image.h"
#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qir {
namespace {

using test::ReadWholeFile;
using test::RunPpgtool;
using test::TempDir;
using test::WriteWholeFile;

// Copies the file's bytes into Bytes so the tool's output compares with == against builder
// results.
Bytes ReadBytes(const std::filesystem::path& path) {
    const std::string s = ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

// Builds a manifest written into dir; returns the run and leaves the packet at dir/out.ppg.
test::ToolRun BuildManifest(const TempDir& dir, const std::string& json) {
    // The manifest lives in the m subdirectory. The relative names it uses, images/fpga.bin here
    // and ../fifo.bin later, resolve from there.
    std::filesystem::create_directories(dir / "m");
    WriteWholeFile(dir / "m/packet.json", json);
    // Without this removal, a refused manifest after a successful case would find the earlier
    // packet and pass the "nothing written" checks wrongly; remove does nothing when the file is
    // absent.
    std::filesystem::remove(dir / "out.ppg");
    return RunPpgtool({"build", (dir / "m/packet.json").string(), "-o", (dir / "out.ppg").string()},
                      dir);
}

TEST(PpgtoolBuild, ManifestGivesTheSameBytesAsTheBuilder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "m/images");
    const Bytes fpgaImage = FillRandom(777, 3);
    WriteWholeFile(dir / "m/images/fpga.bin", std::string(fpgaImage.begin(), fpgaImage.end()));

    // Numbers appear both as decimals and as hex strings ("0x7", "0x15", "0xFFFFF") and must read
    // as the same unsigned values. A cam_type with no subtype, and downgrade_max "any", must both
    // equal what the expected block below holds.
    const test::ToolRun run = BuildManifest(dir, R"({
      "format": "2.00",
      "data_offset": 96,
      "header_fill": "0x20",
      "filler": 255,
      "device_block": {
        "serial_number": 1234, "camera_variant": "0x7", "reboot_wait": 5,
        "reconnect_timeout": 40, "select_timeout": 1100, "deselect_timeout": 1200,
        "flash_write_timeout": 2100, "flash_read_timeout": 2200,
        "eeprom_write_timeout": 600, "eeprom_read_timeout": 700,
        "cam_types": [ {"type": "0x0120"}, {"type": 289, "subtype": "0x2"} ],
        "devices": [
          { "name": "FPGA", "text1": "t1", "text2": "t2", "dev_num": 1, "dev_code": "0x8203",
            "reserved": 9, "erase_time": 3, "flags": "0x15", "options": 1, "start_addr": 16,
            "end_addr": "0xFFFFF", "base_addr": "0x100",
            "version_range": {"upgrade_min": 100, "downgrade_max": "any", "variant_min": 3} },
          { "name": "EEPROM", "dev_code": "0x8303", "dev_num": 2 }
        ],
        "version_ranges": [ {"dev_num": 5, "upgrade_max": 300} ]
      },
      "entries": [
        { "type": "interface_block", "data": { "hex": "01 02 03" } },
        { "type": "device_block" },
        { "type": "data", "device": "FPGA", "load_offset": 16,
          "version": {"major": 2, "minor": 13, "variant": 3, "carried": "AABB"},
          "data": { "file": "images/fpga.bin" } },
        { "type": "data", "code": "0x8303", "data": { "fill": { "size": 40, "bytes": "5A A5" } } },
        { "type": "data", "code": 7, "data": { "fill": { "size": 5, "pattern": "counter", "start": 250 } } }
      ]
    })");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    DEVICE_DESC fpga = MakeDevice("FPGA", 0x8203, 1);
    SetText(fpga.Text1, "t1");
    SetText(fpga.Text2, "t2");
    fpga.Reserved = 9;
    fpga.EraseTime = 3;
    fpga.Flags = 0x15;
    fpga.Options = 1;
    fpga.StartAddr = 16;
    fpga.EndAddr = 0xFFFFF;
    fpga.BaseAddr = 0x100;
    // EEPROM names only its code and number, so it keeps MakeDevice's defaults.
    DeviceBlock block = MakeDeviceBlock({fpga, MakeDevice("EEPROM", 0x8303, 2)});
    block.SerialNumber = 1234;
    block.CameraVariant = 7;
    block.RebootWait = 5;
    block.ReconnectTimeout = 40;
    block.SelectTimeout = 1100;
    block.DeselectTimeout = 1200;
    block.FlashWriteTimeout = 2100;
    block.FlashReadTimeout = 2200;
    block.EepromWriteTimeout = 600;
    block.EepromReadTimeout = 700;
    // The first cam type gave no subtype, and 0xFFFF is what the tool must put there.
    block.CamTypes[0] = {0x0120, 0xFFFF};
    block.CamTypes[1] = {289, 2};
    // FPGA's version_range lands at index 1, its dev_num. The top-level range lands at dev_num 5.
    // downgrade_max "any" leaves the field at MakeDeviceBlock's default.
    block.VersionRanges[1].UpgradeMin = 100;
    block.VersionRanges[1].VariantMin = 3;
    block.VersionRanges[5].UpgradeMax = 300;
    InterfaceBlock iface;
    iface.Bytes[0] = 1;
    iface.Bytes[1] = 2;
    iface.Bytes[2] = 3;
    FirmwareVersion v;
    v.Major = 2;
    v.Minor = 13;
    v.Variant = 3;
    v.Carried[0] = 0xAA;
    v.Carried[1] = 0xBB;
    const std::uint8_t pattern[] = {0x5A, 0xA5};

    // data_offset 96, header_fill 0x20 and filler 255 map to Format2(96), HeaderFiller(0x20) and
    // Filler(0xFF). Entries keep manifest order; device "FPGA" resolves to its dev_code 0x8203
    // with load_offset 16.
    const Bytes expected = PacketBuilder::Format2(96)
                               .HeaderFiller(0x20)
                               .Filler(0xFF)
                               .AddInterfaceBlock(iface)
                               .AddDeviceBlock(block)
                               .AddData(0x8203, fpgaImage, v, 16)
                               .AddData(0x8303, FillPattern(40, pattern))
                               .AddData(7, FillCounter(5, 250))
                               .Build();
    EXPECT_EQ(ReadBytes(dir / "out.ppg"), expected);
}

TEST(PpgtoolBuild, DevicesWithImagesGiveTheDefaultEntryOrder) {
    TempDir dir;
    // With no "entries", the packet is the device block followed by one data entry per device that
    // has an image, in device order. B has no image and gets no entry. Devices without dev_num
    // take their index 0, 1 and 2.
    const test::ToolRun run = BuildManifest(dir, R"({
      "format": "2.00",
      "device_block": { "devices": [
        { "name": "A", "dev_code": "0x8101", "image": { "hex": "0102" }, "version": {"major": 1} },
        { "name": "B", "dev_code": "0x8102" },
        { "name": "C", "dev_code": "0x8103", "image": { "fill": { "size": 3 } } } ] }
    })");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    FirmwareVersion v;
    v.Major = 1;
    // C's fill with no pattern gives the same bytes as FillCounter(3); only A, which has a
    // version, passes one to AddData.
    const Bytes expected =
        PacketBuilder::Format2(64)
            .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x8101, 0), MakeDevice("B", 0x8102, 1),
                                             MakeDevice("C", 0x8103, 2)}))
            .AddData(0x8101, {1, 2}, v)
            .AddData(0x8103, FillCounter(3))
            .Build();
    EXPECT_EQ(ReadBytes(dir / "out.ppg"), expected);
}

TEST(PpgtoolBuild, OlderFormatsHeaderTextAndDamage) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string json;
        Bytes expected;
    };
    // Each case pairs a manifest with the builder call it must equal. A numeric "format" of 150 is
    // taken as the version number itself. A null data_offset for 2.00 gives offset 23 and the
    // header text without "O:". A given header_text is written as it stands. Damage keys map one
    // to one onto the builder's damage options, and size_field onto DataEntry's last member.
    const Case cases[] = {
        {"format 0", R"({"format": "0", "entries": [
            {"type": "data", "code": 0, "load_offset": 4, "data": {"hex": "01"}}]})",
         PacketBuilder::Format0().AddData(0, {1}, {}, 4).Build()},
        {"format 1.08", R"({"format": "1.08", "entries": [
            {"type": "data", "code": 1, "data": {"hex": "01"}}]})",
         PacketBuilder::Format1(108).AddData(1, {1}).Build()},
        {"version number", R"({"format": 150, "entries": [
            {"type": "data", "code": 1, "data": {"hex": "01"}}]})",
         PacketBuilder(150).AddData(1, {1}).Build()},
        {"2.00 without O:", R"({"format": "2.00", "data_offset": null, "entries": [
            {"type": "data", "code": 1, "data": {"hex": "01"}}]})",
         PacketBuilder::Format2(23)
             .HeaderText("QIR Binary Update File V2.00")
             .AddData(1, {1})
             .Build()},
        {"header text", R"({"format": "2.00", "data_offset": 128,
            "header_text": "QIR Binary Update File V2.00 O:128 lab build", "entries": [
            {"type": "data", "code": 1, "data": {"hex": "01"}}]})",
         PacketBuilder::Format2(128)
             .HeaderText("QIR Binary Update File V2.00 O:128 lab build")
             .AddData(1, {1})
             .Build()},
        {"damage", R"({"format": "2.00", "entries": [
            {"type": "data", "code": 1, "size_field": 99, "data": {"hex": "01"}}],
            "damage": {"corrupt_checksum": true, "last_code": "0x5", "truncate_by": 3}})",
         PacketBuilder::Format2(64)
             .AddData(DataEntry{1, 0, {}, {1}, 99})
             .CorruptChecksum()
             .LastEntryCode(5)
             .TruncateBy(3)
             .Build()},
        {"stored checksum", R"({"format": "2.00", "damage": {"checksum": 17, "truncate_to": 120}})",
         PacketBuilder::Format2(64).ChecksumOverride(17).TruncateTo(120).Build()},
        {"fx3 image", R"({"format": "2.00", "entries": [
            {"type": "data", "code": "0x8103", "data": {"fx3_image": {"entry": "0x40000004",
              "sections": [{"address": "0x40000000", "data": {"hex": "11223344 55"}}]}}}]})",
         PacketBuilder::Format2(64)
             .AddData(0x8103,
                      BuildFx3Image(Fx3ImageSpec{0x1C,
                                                 0xB0,
                                                 {{0x40000000, {0x11, 0x22, 0x33, 0x44, 0x55}}},
                                                 0x40000004,
                                                 std::nullopt}))
             .Build()},
    };
    // One directory serves all cases, because BuildManifest rewrites the manifest and clears the
    // output for each run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = BuildManifest(dir, c.json);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / "out.ppg"), c.expected);
    }
}

// A manifest with one device, DevCode 0x8103, carrying the image and, when given, the version.
std::string OneDeviceManifest(const std::string& image, const std::string& version) {
    // The "version" key and its trailing comma appear only when a version is given, so an empty
    // string yields a device with an image and no version.
    return R"({"format": "2.00", "device_block": {"devices": [{"name": "FX3", "dev_code": "0x8103", )" +
           (version.empty() ? std::string() : R"("version": )" + version + ", ") + R"("image": )" +
           image + "}]}}";
}

// An FX3 image with a section of 8 bytes at file offset 12 and one of 5 bytes (padded to 8) at
// 28; the end record is at 36 and the checksum at 44.
const std::string FX3_TWO_SECTIONS = R"("fx3_image": {"sections": [
    {"address": "0x40000000", "data": {"hex": "11223344 55667788"}},
    {"address": "0x40008000", "data": {"hex": "AABBCCDD EE"}}])";

TEST(PpgtoolBuild, VersionRecordIsWrittenIntoTheDeviceImage) {
    // Version 2.13, variant 0x0103: the record is 0D 02 03 01 (minor, major, variant LE).
    const std::string version = R"({"major": 2, "minor": 13, "variant": "0x0103"})";
    // Each case gives the expected checksum explicitly, so it can show the sum after the record
    // has replaced the words it covers.
    const auto fx3 = [](Bytes first, Bytes second, std::uint32_t checksum) {
        return BuildFx3Image(
            Fx3ImageSpec{0x1C,
                         0xB0,
                         {{0x40000000, std::move(first)}, {0x40008000, std::move(second)}},
                         0x40000000,
                         checksum});
    };
    // Expected result for the fill case: counter bytes 0 to 15, with bytes 4 to 7 replaced by the
    // record.
    Bytes counter = FillCounter(16);
    std::copy_n(Bytes{0x0D, 0x02, 0x03, 0x01}.begin(), 4, counter.begin() + 4);
    struct Case {
        const char* name;
        std::string image;
        Bytes expected;
    };
    // Offsets 16 and 0x20 are 12 + 4 and 28 + 4, so the record takes the second data word of each
    // section. In the second section that word covers 0xEE and three padding bytes. The checksum
    // is recomputed from the changed words unless the manifest gives one; with 0x12345678 given,
    // the record is still written but the sum stays as given.
    const Case cases[] = {
        {"fill", R"({"fill": {"size": 16}, "version_at": 4})", counter},
        {"last four bytes, hex offset",
         R"({"hex": "00010203 04050607", "version_at": "0x4"})",
         {0x00, 0x01, 0x02, 0x03, 0x0D, 0x02, 0x03, 0x01}},
        {"fx3 first section", "{" + FX3_TWO_SECTIONS + "}, \"version_at\": 16}",
         fx3({0x11, 0x22, 0x33, 0x44, 0x0D, 0x02, 0x03, 0x01}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
             0x44332211u + 0x0103020Du + 0xDDCCBBAAu + 0x000000EEu)},
        {"fx3 last data byte and padding", "{" + FX3_TWO_SECTIONS + "}, \"version_at\": \"0x20\"}",
         fx3({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
             {0xAA, 0xBB, 0xCC, 0xDD, 0x0D, 0x02, 0x03, 0x01},
             0x44332211u + 0x88776655u + 0xDDCCBBAAu + 0x0103020Du)},
        {"fx3 checksum given",
         "{" + FX3_TWO_SECTIONS + R"(, "checksum": "0x12345678"}, "version_at": 16})",
         fx3({0x11, 0x22, 0x33, 0x44, 0x0D, 0x02, 0x03, 0x01}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
             0x12345678u)},
    };
    FirmwareVersion v;
    v.Major = 2;
    v.Minor = 13;
    v.Variant = 0x0103;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = BuildManifest(dir, OneDeviceManifest(c.image, version));
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        // The version is both written into the image bytes and passed to the data entry as
        // AddData's third argument.
        const Bytes expected = PacketBuilder::Format2(64)
                                   .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FX3", 0x8103)}))
                                   .AddData(0x8103, c.expected, v)
                                   .Build();
        EXPECT_EQ(ReadBytes(dir / "out.ppg"), expected);
    }
}

TEST(PpgtoolBuild, VersionRecordOutsideTheImageDataIsRefused) {
    const std::string version = R"({"major": 1})";
    const std::string fx3 = "{" + FX3_TWO_SECTIONS + "}";
    struct Case {
        std::string json;
        const char* message;
    };
    // Each case must fail. A version_at with no version to write. 13 + 4 past a 16-byte image. The
    // largest 64-bit offset, where adding 4 must not wrap to a small value. A version_at without
    // an image source. Overlap with the FX3 header (bytes 0 to 3). Overlap with sections[0]'s
    // length and address (4 to 11), or sections[1]'s (20 to 27). Overlap with the end record (36
    // to 43) or the checksum (44 to 47). A start at 45, past the 48-byte image. A version_at in a
    // plain entry's data, where it is an unknown key.
    const Case cases[] = {
        {OneDeviceManifest(R"({"fill": {"size": 16}, "version_at": 0})", ""),
         "devices[0].image.version_at: the device has no \"version\" to write into its image"},
        {OneDeviceManifest(R"({"fill": {"size": 16}, "version_at": 13})", version),
         "devices[0].image.version_at: offset 13 (0xD): the 4-byte version record does not lie "
         "inside the image of 16 bytes"},
        {OneDeviceManifest(R"({"hex": "01", "version_at": "0xFFFFFFFFFFFFFFFF"})", version),
         "version_at: offset 18446744073709551615 (0xFFFFFFFFFFFFFFFF): the 4-byte version "
         "record does not lie inside the image of 1 byte"},
        {OneDeviceManifest(R"({"version_at": 0})", version), "image: expected exactly one of"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 2})", version),
         "version_at: offset 2 (0x2): the 4-byte version record falls into the header (\"CY\", "
         "control and type) of the FX3 boot image; it must lie inside one section's data"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 8})", version),
         "version_at: offset 8 (0x8): the 4-byte version record falls into the length and "
         "address of sections[0]"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 18})", version),
         "falls into the length and address of sections[1]"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 34})", version),
         "falls into the end record (length 0 and entry address)"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 44})", version), "falls into the checksum"},
        {OneDeviceManifest(fx3 + R"(, "version_at": 45})", version),
         "version_at: offset 45 (0x2D): the 4-byte version record does not lie inside the image "
         "of 48 bytes"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "version": {"major": 1},
            "data": {"hex": "01020304", "version_at": 0}}]})",
         "entries[0].data: unknown key \"version_at\""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const test::ToolRun run = BuildManifest(dir, c.json);
        // A refusal exits with 1, names the problem on standard error, and writes no packet.
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.ppg"));
    }
}

TEST(PpgtoolBuild, BadManifestsAreRefusedWithTheirPlace) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Messages match as substrings, so each case checks the path to the key and the reason.
    // 0x1FFFFFFFF is 8589934591, beyond 32 bits. A 16-character name exceeds the 15-character
    // limit. dev_num 32 and 40 fall outside the version ranges 0 to 31. An interface block holds
    // at most 272 bytes. A data_offset of 20 leaves no room for the header text.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "top level: expected an object"},
        {R"({})", "\"format\" is missing"},
        {R"({"format": "2.0"})", "expected a format such as"},
        {R"({"format": "2.00", "colour": 1})", "unknown key \"colour\""},
        {R"({"format": "2.00", "data_offset": 20})", "do not fit before the data offset 20"},
        {R"({"format": "2.00", "data_offset": -1})", "data_offset: expected an unsigned number"},
        {R"({"format": "1.08", "data_offset": 64})", "format 2.xx only"},
        {R"({"format": "2.00", "device_block": {"devices": [{"name": "A"}]}})",
         "device_block.devices[0]: \"dev_code\" is missing"},
        {R"({"format": "2.00", "device_block": {"devices": [{"dev_code": "0x1FFFFFFFF"}]}})",
         "device_block.devices[0].dev_code: value 8589934591 is too large"},
        {R"({"format": "2.00", "device_block": {"devices": [{"dev_code": "12ab"}]}})",
         "device_block.devices[0].dev_code: expected an unsigned number"},
        {R"({"format": "2.00", "device_block": {"devices": [{"dev_code": 1, "name": "sixteen chars!!!"}]}})",
         "devices[0].name: at most 15 characters"},
        {R"({"format": "2.00", "device_block": {"serial_number": 1.5}})",
         "serial_number: expected an unsigned number"},
        {R"({"format": "2.00", "device_block": {"reboot_wait": "any"}})",
         "reboot_wait: expected an unsigned number up to 4294967295, found \"any\""},
        {R"({"format": "2.00", "device_block": {"cam_types": [{}]}})",
         "cam_types[0]: \"type\" is missing"},
        {R"({"format": "2.00", "device_block": {"version_ranges": [{"dev_num": 32}]}})",
         "version_ranges[0].dev_num: value 32 is too large"},
        {R"({"format": "2.00", "device_block": {"devices": [{"dev_code": 1, "dev_num": 40, "version_range": {}}]}})",
         "version ranges exist for device numbers 0 to 31 only"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"file": "missing.bin"}}]})",
         "cannot read"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"hex": "123"}}]})",
         "odd number of hexadecimal digits"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"hex": "zz"}}]})",
         "expected hexadecimal bytes"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"hex": "01", "file": "x"}}]})",
         "entries[0].data: expected exactly one of"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"fill": {"size": 4, "pattern": "zigzag"}}}]})",
         "unknown pattern \"zigzag\""},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"fill": {"size": 999999999999}}}]})",
         "entries[0].data.fill.size: value 999999999999 is too large"},
        {R"({"format": "2.00", "entries": [{"type": "data", "device": "FPGA", "data": {"hex": "01"}}]})",
         "no device named \"FPGA\""},
        {R"({"format": "2.00", "entries": [{"type": "data", "data": {"hex": "01"}}]})",
         "needs \"code\" or \"device\""},
        {R"({"format": "2.00", "entries": [{"type": "device_block"}]})",
         "there is no \"device_block\""},
        {R"({"format": "2.00", "entries": [{"type": "blob"}]})", "unknown entry type \"blob\""},
        {R"({"format": "2.00", "entries": [{"type": "interface_block", "data": {"fill": {"size": 273}}}]})",
         "at most 272 bytes"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"fx3_image": {"sections": [{"address": 0, "data": {"hex": ""}}]}}}]})",
         "a section must hold data"},
        {R"({"format": "2.00", "damage": {"corrupt_checksum": "yes"}})",
         "damage.corrupt_checksum: expected true or false"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const test::ToolRun run = BuildManifest(dir, c.json);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        // BuildManifest removed the previous output, so an existing file here can only come from
        // this refused run.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.ppg")) << "nothing written on error";
    }
}

// Any JSON ends as a message that names the key and the problem: a value nested 100000 deep
// (once dumped recursively in the error path until the stack overflowed), a number beyond the
// range of a double (once a raw library exception), a huge text (shown cut), a FIFO named as
// a data file (once waited for forever).
TEST(PpgtoolBuild, ManifestReaderSurvivesAnyJson) {
    TempDir dir;
    // A FIFO at dir/fifo.bin serves first as a data file, named ../fifo.bin from the m directory,
    // and finally as the manifest. Opening a FIFO for reading blocks until a writer appears, so
    // the tool must refuse it by its file type.
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    // 100000 opening brackets and their closers form one array nested 100000 deep; the outer array
    // holds a single item, the next array.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string json;
        std::string message;
    };
    // 1e400 and -1e999 lie outside a double's range. The 5000-character value appears as its first
    // 48 characters, an ellipsis and its length. The two nested cases differ in whether the
    // message ends at the item count.
    const std::vector<Case> cases = {
        {R"({"format": "2.00", "header_text": )" + deep + "}",
         "manifest: header_text: expected a text, found an array of 1 item\n"},
        {R"({"format": )" + deep + "}", "manifest: format: expected a text, found an array"},
        {R"({"format": "2.00", "device_block": {"devices": [{"dev_code": 1}, {"dev_code": 1e400}]}})",
         "manifest: device_block.devices[1].dev_code: number out of range"},
        {R"({"format": "2.00", "device_block": {"serial_number": -1e999}})",
         "manifest: device_block.serial_number: number out of range"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"hex": ")" +
             std::string(5000, 'z') + R"("}}]})",
         "expected hexadecimal bytes, found \"" + std::string(48, 'z') +
             "...\" (5000 characters)\n"},
        {R"({"format": "2.00", "entries": [{"type": "data", "code": 1, "data": {"file": "../fifo.bin"}}]})",
         "fifo.bin': not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ToolRun run = BuildManifest(dir, c.json);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err.substr(0, 500);
        // However large the input, the whole error output stays below 500 bytes.
        EXPECT_LT(run.Err.size(), 500u);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.ppg"));
    }
    // The manifest itself may be a FIFO too.
    const test::ToolRun run =
        RunPpgtool({"build", (dir / "fifo.bin").string(), "-o", (dir / "out.ppg").string()}, dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("not a regular file"), std::string::npos) << run.Err;
}

TEST(PpgtoolBuild, CommandLineErrors) {
    TempDir dir;
    WriteWholeFile(dir / "p.json", R"({"format": "2.00"})");
    const std::string manifest = (dir / "p.json").string();
    // Exit code 2 marks a malformed command line: no -o, -o with no value, or an unknown option
    // such as -x.
    EXPECT_EQ(RunPpgtool({"build", manifest}, dir).ExitCode, 2) << "no output";
    EXPECT_EQ(RunPpgtool({"build", "-o"}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"build", manifest, "-x", "-o", "a"}, dir).ExitCode, 2);
    // Exit code 1 marks a run that fails on files: a missing manifest, or an output whose
    // directory does not exist.
    EXPECT_EQ(RunPpgtool({"build", (dir / "none.json").string(), "-o", (dir / "a").string()}, dir)
                  .ExitCode,
              1);
    EXPECT_EQ(
        RunPpgtool({"build", manifest, "-o", (dir / "no/such/dir/a.ppg").string()}, dir).ExitCode,
        1);
    // Options may come before the manifest; a manifest with only a format builds.
    EXPECT_EQ(RunPpgtool({"build", "-o", (dir / "a.ppg").string(), manifest}, dir).ExitCode, 0);
}

TEST(PpgtoolBuild, SampleManifestsBuildIntactPackets) {
    TempDir dir;
    // QIR_SAMPLES_DIR names the directory of the sample manifests others.json and fx3.json.
    const std::string samples = QIR_SAMPLES_DIR;
    for (const char* name : {"others", "fx3"}) {
        SCOPED_TRACE(name);
        const std::string out = (dir / (std::string(name) + ".ppg")).string();
        const test::ToolRun run =
            RunPpgtool({"build", samples + "/" + name + ".json", "-o", out}, dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;

        const Bytes file = ReadBytes(out);
        const PacketSource source(file);
        // An intact sample identifies as format 2, and its last entry's Size equals the checksum
        // computed over it.
        const PacketIdentity id = IdentifyPacket(source);
        ASSERT_TRUE(id.IsFormat2());
        EntryHeader last;
        std::uint32_t sum = 0;
        ASSERT_EQ(ReadLastEntry(source, id, last), RESULT_OK);
        ASSERT_EQ(ComputePacketChecksum(source, id, sum), RESULT_OK);
        EXPECT_EQ(last.Size, sum);

        EntryWalker walker(source, id);
        PacketEntry e;
        DeviceBlock block;
        std::vector<PacketEntry> data;
        // Each entry that is not data is read as the device block; the walk must stop at the last
        // entry, not at an error.
        while (walker.Next(e)) {
            if (e.Kind == EntryKind::DATA) {
                data.push_back(e);
            } else {
                ASSERT_TRUE(walker.ReadDeviceBlock(e, block));
            }
        }
        ASSERT_EQ(walker.End(), WalkEnd::LAST_ENTRY);
        // Data entries follow the devices one to one, in device order with matching codes. Each
        // fits in the device's range of EndAddr + 1 bytes.
        ASSERT_EQ(data.size(), block.DeviceCount) << "one data entry per device";
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i].Header.Code, block.Devices[i].DevCode);
            EXPECT_LE(data[i].Header.Size, block.Devices[i].EndAddr + 1u);
        }
        if (std::string(name) == "fx3") {
            ASSERT_EQ(block.DeviceCount, 1u);
            EXPECT_EQ(block.Devices[0].DevCode, 0x8103u);
            // The single device of the fx3 sample carries an FX3 boot image, whose body starts
            // with 'C' and 'Y'.
            EXPECT_EQ(file[data[0].BodyPos], 'C');
            EXPECT_EQ(file[data[0].BodyPos + 1], 'Y');
        } else {
            // The other sample must describe at least two devices.
            EXPECT_GE(block.DeviceCount, 2u);
        }
    }
}

} // namespace
} // namespace qir
