#include "packet/PacketConstants.h"
#include "tests/tools/ToolRunner.h"
#include "tools/Fx3Image.h"
#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qir {
namespace {

using test::RunPpgtool;
using test::TempDir;

// A boot image of one section, started at its first byte.
Fx3ImageSpec OneSectionImage() {
    Fx3ImageSpec image;
    image.Sections.push_back({0x40000000u, FillCounter(100)});
    return image;
}

// The FX3 packet: the USB controller with its boot image.
Bytes Fx3Packet(const Fx3ImageSpec& image = OneSectionImage()) {
    return PacketBuilder::Format2(64)
        .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FX3", 0x8103)}))
        .AddData(0x8103, BuildFx3Image(image))
        .Build();
}

// A packet of the devices behind the USB controller with the given data offset and image.
Bytes OthersPacket(std::uint64_t dataOffset, const Bytes& image) {
    return PacketBuilder::Format2(dataOffset)
        .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)}))
        .AddData(0x8203, image)
        .Build();
}

void Write(const TempDir& dir, const char* name, const Bytes& bytes) {
    test::WriteWholeFile(dir / name, std::string(bytes.begin(), bytes.end()));
}

test::ToolRun Combine(const TempDir& dir) {
    return RunPpgtool({"combine", (dir / "others.ppg").string(), (dir / "fx3.ppg").string(), "-o",
                       (dir / "combined.ppg").string()},
                      dir);
}

TEST(PpgtoolCombine, TheFX3PacketFollowsTheFirstPacketAndTheProgrammersCheckPasses) {
    TempDir dir;
    const Bytes fx3 = Fx3Packet();
    const Bytes others = OthersPacket(64, FillCounter(300));
    ASSERT_EQ(others.size() % 16, 0u);
    Write(dir, "fx3.ppg", fx3);
    Write(dir, "others.ppg", others);
    const test::ToolRun run = Combine(dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string combined = test::ReadWholeFile(dir / "combined.ppg");
    EXPECT_EQ(combined,
              std::string(others.begin(), others.end()) + std::string(fx3.begin(), fx3.end()));
    const test::ToolRun check = RunPpgtool({"check", (dir / "combined.ppg").string()}, dir);
    EXPECT_EQ(check.ExitCode, 0) << check.Out;
    EXPECT_NE(
        check.Out.find("combined packet: FX3 packet at offset " + std::to_string(others.size())),
        std::string::npos)
        << check.Out;
}

// Never a combined packet the programmer cannot load: each of these was once written, and the
// programmer refused it (a first packet of 7700 bytes: "Wrong last entry").
TEST(PpgtoolCombine, RefusesWhatTheProgrammerCouldNotLoad) {
    TempDir dir;
    Write(dir, "fx3.ppg", Fx3Packet());
    // The magic text inside the image, where the cut would be made (offset 96 + 7280 + 32 + 32
    // is a multiple of 16).
    Bytes magicImage = FillCounter(300);
    std::copy(PACKET_MAGIC.begin(), PACKET_MAGIC.end(), magicImage.begin() + 32);
    struct Case {
        const char* name;
        Bytes others;
        const char* message;
    };
    const Case cases[] = {
        {"length not a multiple of 16", OthersPacket(68, FillCounter(300)), "not a multiple of 16"},
        {"no packet", FillRandom(7696, 9), "would be refused by the programmer (0xa011401b"},
        {"damaged packet",
         PacketBuilder::Format2(64)
             .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)}))
             .AddData(0x8203, FillCounter(300))
             .CorruptChecksum()
             .Build(),
         "would be refused by the programmer (0xa011401c"},
        {"device without data entry",
         PacketBuilder::Format2(64)
             .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)}))
             .Build(),
         "would be refused by the programmer (0xa0114001"},
        {"magic text inside", OthersPacket(64, magicImage), "the programmer would cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir, "others.ppg", c.others);
        const test::ToolRun run = Combine(dir);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "combined.ppg"));
    }
}

// The programmer checks the FX3 packet's boot image before it opens the camera: combine refuses
// an FX3 packet whose image the FX3 could not start, with the reason.
TEST(PpgtoolCombine, RefusesAnFx3ImageTheFx3CouldNotStart) {
    TempDir dir;
    Write(dir, "others.ppg", OthersPacket(64, FillCounter(300)));
    Fx3ImageSpec wrongSum = OneSectionImage();
    wrongSum.Checksum = 7;
    Write(dir, "fx3.ppg", Fx3Packet(wrongSum));
    const test::ToolRun run = Combine(dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("fx3.ppg' would be refused by the programmer (0xa011401b"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("FX3 image: 0xa011401b"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("checksum 0x00000007 stored"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "combined.ppg"));
}

TEST(PpgtoolCombine, CommandLineErrors) {
    TempDir dir;
    test::WriteWholeFile(dir / "a.ppg", "x");
    const std::string a = (dir / "a.ppg").string();
    EXPECT_EQ(RunPpgtool({"combine", a, a}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"combine", a, "-o", (dir / "c").string()}, dir).ExitCode, 2);
    EXPECT_EQ(RunPpgtool({"combine", a, (dir / "none").string(), "-o", (dir / "c").string()}, dir)
                  .ExitCode,
              1);
}

} // namespace
} // namespace qir
