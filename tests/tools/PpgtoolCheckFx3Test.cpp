// ppgtool check of an FX3 packet, combined or on its own: the boot image of its first device is
// refused as the programmer refuses it before it opens the camera, with the same result code.
#include "tests/support/LastLine.h"
#include "tests/support/Fx3ImageVariants.h"
#include "core/ResultCodes.h"
#include "tests/tools/ToolRunner.h"
#include "tools/Fx3Image.h"
#include "tools/PacketBuilder.h"
#include "tools/PacketCombine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qir {
namespace {

using test::RunPpgtool;
using test::TempDir;

// Two sections, the first 64 bytes at 0x40000000, the second 8 bytes at 0x40008000.
Fx3ImageSpec Sample() {
    Fx3ImageSpec s;
    s.Sections.push_back({0x40000000u, FillCounter(64)});
    s.Sections.push_back({0x40008000u, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}});
    return s;
}

Bytes SampleWith(const std::function<void(Fx3ImageSpec&)>& change) {
    return test::Fx3ImageWith(Sample(), change);
}

Bytes SampleCut(std::size_t dropLast) {
    return test::Fx3ImageCut(Sample(), dropLast);
}

Bytes PacketWith(std::uint32_t code, const Bytes& image) {
    return PacketBuilder::Format2(64)
        .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FX3", code, 0)}))
        .AddData(code, image)
        .Build();
}

Bytes OthersPacket() {
    return PacketBuilder::Format2(64)
        .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)}))
        .AddData(0x8203, FillCounter(300))
        .Build();
}

std::string ResultText(Result r) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x ", r);
    return hex + std::string(DescribeResult(r));
}

struct ImageCase {
    const char* name;
    std::function<Bytes()> image;
    const char* reason; // null: the FX3 can start it
};

std::ostream& operator<<(std::ostream& out, const ImageCase& c) {
    return out << c.name;
}

std::vector<ImageCase> Cases() {
    return {
        {"Sample", [] { return BuildFx3Image(Sample()); }, nullptr},
        {"NotCY",
         [] {
             Bytes b = BuildFx3Image(Sample());
             b[1] = 'Z';
             return b;
         },
         "no \"CY\" mark at the start"},
        {"SectionBeyondTheData", [] { return SampleCut(16); },
         "section 1 (2 words) reaches beyond the end of the data"},
        {"NoEndRecord", [] { return SampleCut(12); }, "no end record"},
        {"EntryOutsideTheSections",
         [] { return SampleWith([](Fx3ImageSpec& s) { s.EntryAddress = 0x40000040u; }); },
         "entry address 0x40000040 lies in none of the 2 loaded sections"},
        {"WrongChecksum", [] { return SampleWith([](Fx3ImageSpec& s) { s.Checksum = 0u; }); },
         "checksum 0x00000000 stored, the data sums to 0x"},
    };
}

class PpgtoolCheckFx3 : public ::testing::TestWithParam<ImageCase> {};

// The FX3 packet combined behind another packet, and on its own before it is combined.
TEST_P(PpgtoolCheckFx3, ImageIsCheckedAsTheProgrammerChecksIt) {
    const ImageCase& c = GetParam();
    const Bytes fx3 = PacketWith(0x8103, c.image());
    const Result expected = c.reason ? ERR_PACKET_FORMAT : RESULT_OK;
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"combined", CombinePackets(OthersPacket(), fx3)}, {"alone", fx3}};
    for (const auto& [form, bytes] : files) {
        SCOPED_TRACE(form);
        TempDir dir;
        const auto path = dir / "packet.ppg";
        test::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
        const test::ToolRun run = RunPpgtool({"check", path.string()}, dir);
        EXPECT_EQ(run.ExitCode, c.reason ? 1 : 0) << run.Out << run.Err;
        EXPECT_EQ(test::LastLineOf(run.Out), ResultText(expected)) << run.Out;
        std::string line = "FX3 image: " + ResultText(expected);
        if (c.reason)
            line += ": " + std::string(c.reason);
        EXPECT_NE(run.Out.find(line), std::string::npos) << run.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PpgtoolCheckFx3, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

// On its own only a packet whose first device is the USB controller is an FX3 packet: another
// packet's first image is whatever that device takes.
TEST(PpgtoolCheckFx3Alone, OtherFirstDeviceIsNoFx3Packet) {
    TempDir dir;
    const auto path = dir / "packet.ppg";
    const Bytes bytes = PacketWith(0x8203, FillCounter(64));
    test::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    const test::ToolRun run = RunPpgtool({"check", path.string()}, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_EQ(run.Out.find("FX3 image"), std::string::npos) << run.Out;
}

} // namespace
} // namespace qir
