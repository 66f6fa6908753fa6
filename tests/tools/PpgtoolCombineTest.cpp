#include "packet/PacketConstants.h"
#include "tests/tools/ToolRunner.h"
#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

using test::RunPpgtool;
using test::TempDir;

TEST(PpgtoolCombine, FX3PacketStartsAtTheNextMultipleOf16NotBefore32) {
    TempDir dir;
    const Bytes fx3 = PacketBuilder::Format2(64)
                          .AddDeviceBlock(MakeDeviceBlock({MakeDevice("FX3", 0x8103)}))
                          .AddData(0x8103, FillCounter(100))
                          .Build();
    test::WriteWholeFile(dir / "fx3.ppg", std::string(fx3.begin(), fx3.end()));

    const std::pair<std::size_t, std::size_t> cases[] = {
        {20, 32}, {100, 112}, {7696, 7696}, {7697, 7712}};
    for (const auto& [length, offset] : cases) {
        SCOPED_TRACE(length);
        const Bytes others = FillRandom(length, 9);
        test::WriteWholeFile(dir / "others.ppg", std::string(others.begin(), others.end()));
        const test::ToolRun run =
            RunPpgtool({"combine", (dir / "others.ppg").string(), (dir / "fx3.ppg").string(), "-o",
                        (dir / "combined.ppg").string()},
                       dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::string combined = test::ReadWholeFile(dir / "combined.ppg");
        ASSERT_EQ(combined.size(), offset + fx3.size());
        EXPECT_EQ(combined.substr(0, length), std::string(others.begin(), others.end()));
        EXPECT_EQ(combined.substr(length, offset - length), std::string(offset - length, '\0'));
        EXPECT_EQ(combined.substr(offset), std::string(fx3.begin(), fx3.end()));
        EXPECT_EQ(offset % 16, 0u);
        EXPECT_NE(run.Err.find("does not start with the packet magic text"), std::string::npos);
    }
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
