// ppgtool check: the engine's consistency check on a packet file, and with a simulated camera
// description the device list and the camera constraint check, seen from the command line.
#include "tests/support/LastLine.h"
#include "PacketFixture.h"

#include "tests/tools/ToolRunner.h"
#include "tools/Fx3Image.h"
#include "tools/PacketCombine.h"

#include <gmock/gmock.h>

namespace qir::test {
namespace {

using ::testing::HasSubstr;

std::string Expected(Result r) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x ", r);
    return hex + std::string(DescribeResult(r));
}

// The devices of the sample camera (samples/camera.json) behind its USB controller.
PacketBuilder SamplePacket(std::uint32_t serial, std::size_t fpgaImage = 256) {
    DeviceBlock block =
        MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1), MakeDevice("EEPROM", 0x8303, 2)});
    block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    block.SerialNumber = serial;
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block)
        .AddData(0x8203, FillCounter(fpgaImage))
        .AddData(0x8303, FillCounter(32));
    return b;
}

PacketBuilder WithoutEepromData() {
    DeviceBlock block =
        MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1), MakeDevice("EEPROM", 0x8303, 2)});
    block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(0x8203, FillCounter(256));
    return b;
}

// n devices, each with a small image; a packet has room for 30 data entries (32 entries with
// the device block and the last entry).
PacketBuilder WithDevices(std::uint32_t n) {
    std::vector<DEVICE_DESC> devices;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::string name(1, 'D'); // not "D" + ...: GCC 12 at -O3 warns (-Wrestrict)
        name += std::to_string(k);
        devices.push_back(MakeDevice(name, 0x9000 + k, k));
    }
    DeviceBlock block = MakeDeviceBlock(devices);
    block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(n, 30); ++k)
        b.AddData(0x9000 + k, FillCounter(16));
    return b;
}

PacketBuilder WithDeviceCount(std::uint32_t count) {
    DeviceBlock block = MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)});
    block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    block.DeviceCount = count;
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(0x8203, FillCounter(256));
    return b;
}

const std::string SAMPLE_CAMERA = std::string(QIR_SAMPLES_DIR) + "/camera.json";

// `ppgtool check FILE`, against the sample camera when asked; its exit code and last line must
// give `expected`.
ToolRun RunCheck(const std::filesystem::path& path, bool withCamera, Result expected,
                 const TempDir& dir) {
    std::vector<std::string> args{"check", path.string()};
    if (withCamera) {
        args.push_back("--camera");
        args.push_back(SAMPLE_CAMERA);
    }
    ToolRun run = RunPpgtool(args, dir);
    EXPECT_EQ(run.ExitCode, expected == RESULT_OK ? 0 : 1) << run.Err;
    EXPECT_EQ(LastLineOf(run.Out), Expected(expected)) << run.Out;
    return run;
}

struct CheckCase {
    const char* name;
    PacketBuilder packet;
    bool withCamera;
    Result result;
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    return out << c.name;
}

class PpgtoolCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PpgtoolCheck, LastLineIsTheResult) {
    const CheckCase& c = GetParam();
    TempDir dir;
    const auto path = dir / "packet.ppg";
    WriteBytes(path, c.packet.Build());
    const ToolRun run = RunCheck(path, c.withCamera, c.result, dir);
    if (c.withCamera && c.result == RESULT_OK) {
        EXPECT_THAT(run.Out, HasSubstr("DevCode 0x8203 DevNum 1 FPGA"));
        EXPECT_THAT(run.Out, HasSubstr("DevCode 0x8303 DevNum 2 EEPROM"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, PpgtoolCheck,
    ::testing::Values(
        CheckCase{"Intact", SamplePacket(0xFFFFFFFF), false, RESULT_OK},
        CheckCase{"WrongChecksum", SamplePacket(0xFFFFFFFF).CorruptChecksum(), false,
                  ERR_PACKET_CHECKSUM},
        CheckCase{"Format105", PacketBuilder::Format1(105).AddData(0, FillCounter(99)), false,
                  ERR_PACKET_TOO_OLD},
        CheckCase{"FitsTheCamera", SamplePacket(21040017), true, RESULT_OK},
        CheckCase{"OtherSerialNumber", SamplePacket(5), true, ERR_CAM_SERIAL},
        CheckCase{"DamagedWithCamera", SamplePacket(5).TruncateTo(50), true, ERR_FILE_READ},
        // Packets the programmer refuses at the load, once reported as success.
        CheckCase{"DeviceWithoutDataEntry", WithoutEepromData(), false, ERR_NO_DEVICE},
        CheckCase{"DeviceWithoutDataEntryWithCamera", WithoutEepromData(), true, ERR_NO_DEVICE},
        CheckCase{"FortyDevices", WithDevices(40), false, ERR_PACKET_DEVICES},
        CheckCase{"ThirtyDevices", WithDevices(30), false, RESULT_OK},
        CheckCase{"DeviceCountBeyondAllocation", WithDeviceCount(0xFFFFFFFFu), true,
                  ERR_PACKET_DEVICES}),
    CaseName());

// A combined packet is cut where the programmer cuts it and both packets are checked, the FX3
// packet first; with the camera the file goes through the manager's split and loads.
TEST(PpgtoolCheckCombined, BothPacketsAreCheckedAsTheProgrammerLoadsThem) {
    DeviceBlock fx3Block = MakeDeviceBlock({MakeDevice("FX3", 0x8103, 0)});
    fx3Block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    Fx3ImageSpec image;
    image.Sections.push_back({0x40000000u, FillCounter(64)});
    const Bytes fx3 = PacketBuilder::Format2(64)
                          .AddDeviceBlock(fx3Block)
                          .AddData(0x8103, BuildFx3Image(image))
                          .Build();
    const Bytes fx3NoImage = PacketBuilder::Format2(64).AddDeviceBlock(fx3Block).Build();
    const Bytes others = SamplePacket(21040017).Build();
    // The check sums the file from its data offset (64) in chunks of 256 KiB: the FX3 packet's
    // magic text lies across the edge of the first two.
    const std::size_t across = 64 + 256 * 1024 - 16;
    const Bytes othersAcross = SamplePacket(21040017, 256 + across - others.size()).Build();
    ASSERT_EQ(othersAcross.size(), across);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t at;
        bool withCamera;
        Result result;
    };
    const Case cases[] = {
        {"Intact", CombinePackets(others, fx3), others.size(), false, RESULT_OK},
        {"AcrossAReadChunkEdge", CombinePackets(othersAcross, fx3), othersAcross.size(), false,
         RESULT_OK},
        {"IntactWithCamera", CombinePackets(others, fx3), others.size(), true, RESULT_OK},
        {"Fx3WithoutImage", CombinePackets(others, fx3NoImage), others.size(), false,
         ERR_NO_DEVICE},
        {"OtherSerialWithCamera", CombinePackets(SamplePacket(5).Build(), fx3), others.size(), true,
         ERR_CAM_SERIAL},
        {"OthersDamaged", CombinePackets(SamplePacket(21040017).CorruptChecksum().Build(), fx3),
         others.size(), false, ERR_PACKET_CHECKSUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "combined.ppg";
        WriteBytes(path, c.file);
        const ToolRun run = RunCheck(path, c.withCamera, c.result, dir);
        EXPECT_THAT(run.Out,
                    HasSubstr("combined packet: FX3 packet at offset " + std::to_string(c.at)));
    }
}

TEST(PpgtoolCheckErrors, BadCameraDescriptionAndUsage) {
    TempDir dir;
    const auto path = dir / "packet.ppg";
    WriteBytes(path, SamplePacket(0xFFFFFFFF).Build());
    const auto json = dir / "camera.json";
    WriteWholeFile(json, "{ not json");
    const ToolRun bad = RunPpgtool({"check", path.string(), "--camera", json.string()}, dir);
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_THAT(bad.Err, HasSubstr("camera description"));

    EXPECT_EQ(RunPpgtool({"check"}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"check", path.string(), "--camera"}, dir).ExitCode, 2);
}

} // namespace
} // namespace qir::test
