/*
 * Runs `ppgtool info` on packets made by PacketBuilder and checks the report. A full packet must
 * show its fields and entry offsets. Damaged or odd packets are still described, with exit code 0.
 * Packets without a readable layout fail with exit code 1 and a message on stderr, and wrong
 * command lines fail with 2. Each test writes its packet into a TempDir, runs the tool there and
 * looks for expected substrings instead of comparing the whole output.
 */
#include "tests/tools/ToolRunner.h"
#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

using test::RunPpgtool;
using test::TempDir;

// Copies the bytes into a std::string so the shared whole-file writer can take them.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    test::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(PpgtoolInfo, ShowsWhatTheBuilderWrote) {
    DEVICE_DESC fpga = MakeDevice("FPGA", 0x8203, 1);
    fpga.Flags = 0x15;
    fpga.EraseTime = 3;
    fpga.EndAddr = 0xFFFFF;
    DEVICE_DESC eeprom = MakeDevice("EEPROM", 0x8303, 2);
    SetText(eeprom.Text1, "calib");
    DeviceBlock block = MakeDeviceBlock({fpga, eeprom});
    block.SerialNumber = 21040017;
    // All ones is reported as "any", as is 0xFFFF in a camera type or version range field.
    block.CameraVariant = 0xFFFFFFFFu;
    block.RebootWait = 4;
    block.FlashWriteTimeout = 2500;
    block.CamTypes[0] = {0x0120, 0xFFFF};
    block.CamTypes[1] = {0x0121, 0x0002};
    block.VersionRanges[1] = {100, 300, 0xFFFF, 250, 3, 3};
    FirmwareVersion v;
    v.Major = 2;
    v.Minor = 13;
    v.Variant = 3;

    // Each entry is a 32-byte header plus a body padded to a multiple of 16. The interface block
    // at 64 ends at 64+32+272=368, and the device block at 368+32+7280=7680. The 1000-byte image
    // gets a 1008-byte body, so the next entry starts at 7680+32+1008=8720. The 17 bytes pad to
    // 32, leaving the last entry at 8784.
    const Bytes file = PacketBuilder::Format2(64)
                           .AddInterfaceBlock()
                           .AddDeviceBlock(block)
                           .AddData(0x8203, FillRandom(1000, 1), v)
                           .AddData(0x8303, FillCounter(17))
                           .Build();
    TempDir dir;
    WriteBytes(dir / "p.ppg", file);
    const test::ToolRun run = RunPpgtool({"info", (dir / "p.ppg").string()}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    const std::string& out = run.Out;
    // Strings without a trailing newline are only parts of a device line, so the test does not
    // depend on the fields printed between them.
    const char* expected[] = {
        "format:            format version 2.0 (version 200)\n",
        "data offset:       64\n",
        "entry header size: 32\n",
        "  [0] at 64: IFSTRUCT_NUM_FH_EXT (0x038F0000), size 272, body 272 bytes at 96\n",
        "  [1] at 368: DEVICE_NUM_FH_EXT (0x038E0000), size 7280, body 7280 bytes at 400\n",
        "  [2] at 7680: data code 0x00008203, size 1000, load offset 0, version 2.13 variant 3, "
        "body 1008 bytes at 7712\n",
        "  [3] at 8720: data code 0x00008303, size 17, load offset 0, version 0.00 variant 0, "
        "body 32 bytes at 8752\n",
        "walk:              last entry reached at 8784 after 4 entries\n",
        "last entry:        at 8784, code 0xFFFFFFFF\n",
        "(match)\n",
        "  device count:         2\n",
        "  serial number:        21040017\n",
        "  camera variant:       any\n",
        "  reboot wait:          4 s\n",
        "  flash write timeout:  2500 ms\n",
        "  camera types:         0x0120/any 0x0121/0x0002\n",
        "    [0] name \"FPGA\" dev_num 1 dev_code 0x00008203 erase_time 3 flags 0x00000015",
        "end_addr 0x000FFFFF",
        "    [1] name \"EEPROM\" dev_num 2 dev_code 0x00008303",
        "text1 \"calib\"",
        "    dev_num 1: upgrade 100..300, downgrade any..250, variant 3..3\n",
    };
    for (const char* line : expected) {
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
    }
    // The last entry is a bare 32-byte header, so the file ends at 8784+32=8816.
    EXPECT_EQ(file.size(), 8784u + 32);
}

TEST(PpgtoolInfo, ReportsDamageWithoutLeavingTheFile) {
    const auto base = [] {
        return PacketBuilder::Format2(64)
            .AddDeviceBlock(MakeDeviceBlock({MakeDevice("A", 0x8101)}))
            .AddData(0x8101, FillCounter(300));
    };
    struct Case {
        const char* name;
        Bytes file;
        int exitCode;
        const char* text; // in stdout (exit 0) or stderr
    };
    // The first five cases are damage the entry walk can describe, so info exits 0 with its
    // findings on stdout. The last three give no layout to walk and fail with exit 1 on stderr.
    const Case cases[] = {
        {"wrong checksum", base().CorruptChecksum().Build(), 0, "(MISMATCH)"},
        {"truncated body", base().TruncateBy(100).Build(), 0, "ran out of file"},
        {"huge Size",
         PacketBuilder::Format2(64).AddData(DataEntry{1, 0, {}, {}, 0xFFFFFFF0u}).Build(), 0,
         "ran out of file at 64 after 0 entries (data code 0x00000001, size 4294967280"},
        {"wrong last code", base().LastEntryCode(0x1234).Build(), 0,
         "code 0x00001234 (not the last-entry code)"},
        {"format 0", PacketBuilder::Format0().AddData(0, FillCounter(90)).Build(), 0,
         "format version 0 (version 0)"},
        {"unknown format",
         PacketBuilder::Format2(64)
             .HeaderText("QIR Binary Update")
             .AddData(1, FillCounter(90))
             .Build(),
         1, "unknown format"},
        {"no layout", PacketBuilder(150).AddData(1, FillCounter(90)).Build(), 1, "has no layout"},
        {"too short", base().TruncateTo(99).Build(), 1, "shorter than 100 bytes"},
    };
    // One directory serves every case: each case writes p.ppg again before its own run.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "p.ppg", c.file);
        const test::ToolRun run = RunPpgtool({"info", (dir / "p.ppg").string()}, dir);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
        const std::string& where = c.exitCode == 0 ? run.Out : run.Err;
        EXPECT_NE(where.find(c.text), std::string::npos) << run.Out << run.Err;
    }
}

// Exit code 2 marks a wrong command line (no command, an extra argument or an unknown command).
// Exit code 1 marks a path that cannot be read, whether it is missing or is a directory.
TEST(PpgtoolInfo, CommandLineErrors) {
    TempDir dir;
    EXPECT_EQ(RunPpgtool({"info"}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"info", "a", "b"}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"frobnicate"}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({}, dir).ExitCode, 2);
    const test::ToolRun missing = RunPpgtool({"info", (dir / "none.ppg").string()}, dir);
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("cannot open"), std::string::npos);
    const test::ToolRun directory = RunPpgtool({"info", dir.Path().string()}, dir);
    EXPECT_EQ(directory.ExitCode, 1);
    EXPECT_NE(directory.Err.find("not a regular file"), std::string::npos);
}

} // namespace
} // namespace qir
