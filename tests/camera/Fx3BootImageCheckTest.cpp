// The check of an FX3 boot image before the camera is touched: which images the FX3 could start
// from its RAM, and the reason given for each one it could not.
#include "tests/support/Fx3ImageVariants.h"
#include "camera/Fx3BootImage.h"
#include "tools/Fx3Image.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace qir::test {
namespace {

using ::testing::HasSubstr;

// Two sections, the first 1024 bytes at 0x40000000, the second 8 bytes at 0x40008000.
Fx3ImageSpec Sample() {
    Fx3ImageSpec s;
    s.Sections.push_back({0x40000000u, FillCounter(1024)});
    s.Sections.push_back({0x40008000u, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}});
    s.EntryAddress = 0x40000000u;
    return s;
}

Bytes With(const std::function<void(Fx3ImageSpec&)>& change) {
    return Fx3ImageWith(Sample(), change);
}

Bytes Cut(std::size_t dropLast) {
    return Fx3ImageCut(Sample(), dropLast);
}

// Where the sample's data words sum to.
std::uint32_t SampleSum() {
    const Bytes b = BuildFx3Image(Sample());
    return static_cast<std::uint32_t>(b[b.size() - 4] | b[b.size() - 3] << 8 |
                                      b[b.size() - 2] << 16 | b[b.size() - 1] << 24);
}

struct CheckCase {
    const char* name;
    std::function<Bytes()> bytes;
    const char* reason; // null: the FX3 can start it
    bool layoutBroken;  // ParseFx3BootImage refuses it too
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    return out << c.name;
}

std::vector<CheckCase> Cases() {
    const std::size_t endRecordAndChecksum = 12;
    return {
        {"Sample", [] { return BuildFx3Image(Sample()); }, nullptr, false},
        {"EntryOnTheLastByteOfASection",
         [] { return With([](Fx3ImageSpec& s) { s.EntryAddress = 0x400003FFu; }); }, nullptr,
         false},
        {"EntryInTheSecondSection",
         [] { return With([](Fx3ImageSpec& s) { s.EntryAddress = 0x40008004u; }); }, nullptr,
         false},
        // A packet entry may carry filler after the checksum: the loader never reads it.
        {"BytesAfterTheChecksum",
         [] {
             Bytes b = BuildFx3Image(Sample());
             b.resize(b.size() + 8, 0);
             return b;
         },
         nullptr, false},
        {"NotCY",
         [] {
             Bytes b = BuildFx3Image(Sample());
             b[1] = 'X';
             return b;
         },
         "no \"CY\" mark", true},
        {"OnlyC", [] { return Bytes{'C'}; }, "no \"CY\" mark", true},
        {"SectionBeyondTheData", [] { return Cut(endRecordAndChecksum + 4); },
         "section 1 (2 words) reaches beyond the end of the data", true},
        {"SectionLengthBeyondAnyFile",
         [] {
             Bytes b = BuildFx3Image(Sample());
             b[4] = b[5] = b[6] = 0xFF;
             b[7] = 0x3F;
             return b;
         },
         "section 0 (1073741823 words) reaches beyond the end of the data", true},
        {"NoEndRecord", [] { return Cut(endRecordAndChecksum); },
         "no end record: the data ends after 2 sections", true},
        {"NoEntryAddress", [] { return Cut(8); }, "no entry address after the end record", true},
        {"NoChecksum", [] { return Cut(4); }, "no checksum after the entry address", true},
        {"DataFile", [] { return With([](Fx3ImageSpec& s) { s.Control = 0x1D; }); },
         "image control 0x1d marks a data file", false},
        {"NotExecutableType", [] { return With([](Fx3ImageSpec& s) { s.Type = 0xB2; }); },
         "image type 0xb2, not 0xb0", false},
        {"EntryJustPastASection",
         [] { return With([](Fx3ImageSpec& s) { s.EntryAddress = 0x40000400u; }); },
         "entry address 0x40000400 lies in none of the 2 loaded sections", false},
        {"EntryBelowTheSections",
         [] { return With([](Fx3ImageSpec& s) { s.EntryAddress = 0x3FFFFFFCu; }); },
         "entry address 0x3ffffffc lies in none", false},
        {"NoSections", [] { return With([](Fx3ImageSpec& s) { s.Sections.clear(); }); },
         "entry address 0x40000000 lies in none of the 0 loaded sections", false},
        {"ChecksumOffByOne",
         [] { return With([](Fx3ImageSpec& s) { s.Checksum = SampleSum() + 1; }); },
         "stored, the data sums to", false},
        {"ChangedDataWord",
         [] {
             Bytes b = BuildFx3Image(Sample());
             b[4 + 8 + 100] ^= 0x10; // a data byte of the first section; the checksum as it was
             return b;
         },
         "the data sums to", false},
    };
}

class Fx3ImageCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Fx3ImageCheck, RefusesWhatTheFx3CouldNotStart) {
    const CheckCase& c = GetParam();
    const Bytes bytes = c.bytes();
    const std::optional<std::string> reason = CheckFx3BootImage(bytes);
    if (c.reason == nullptr) {
        EXPECT_EQ(reason, std::nullopt);
    } else {
        ASSERT_TRUE(reason.has_value());
        EXPECT_THAT(*reason, HasSubstr(c.reason));
    }
    EXPECT_EQ(ParseFx3BootImage(bytes).has_value(), !c.layoutBroken);
}

INSTANTIATE_TEST_SUITE_P(Images, Fx3ImageCheck, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

// The reason names both sums, so that the log tells a stored value written wrong from changed
// data.
TEST(Fx3ImageCheckReason, ChecksumNamesBothSums) {
    const Bytes bytes = With([](Fx3ImageSpec& s) { s.Checksum = 0x12345678u; });
    char expected[80];
    std::snprintf(expected, sizeof expected, "checksum 0x12345678 stored, the data sums to 0x%08x",
                  SampleSum());
    EXPECT_EQ(CheckFx3BootImage(bytes), std::optional<std::string>(expected));
}

} // namespace
} // namespace qir::test
