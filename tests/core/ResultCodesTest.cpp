/*
 * Checks the result-code helpers. The error masks must keep the bits the dialog texts are chosen
 * by. The not-supported tests must treat the layer bits and the warning bit as described.
 * DescribeResult must name codes and fall back to one text for codes it does not know.
 */
#include "core/ResultCodes.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(ResultCodes, MasksKeepTheConditionForTheDialogTexts) {
    EXPECT_EQ(ERR_CAM_VERSION & MASK_CAMERA_ERROR, 0x80004011u);
    EXPECT_EQ(ERR_FILE_READ & MASK_FILE_ERROR, 0xA0004019u);
}

// Against 0x80001020, the wide test ignores differences in bits 16 to 29 but not in bit 30, the
// warning bit that IsWarning checks. The narrow test ignores only bits 16 to 23.
TEST(ResultCodes, NotSupportedClassIgnoresLayerBitsButNotTheWarningBit) {
    struct Case {
        Result code;
        bool wide;
        bool narrow;
    };
    const Case cases[] = {
        {0x80001020u, true, true},
        {0x80341020u, true, false},  // bits 16..23 differ: only the wide mask ignores them
        {0x85001020u, true, false},  // bits 24..29 differ: the narrow mask keeps them
        {0xC0001020u, false, false}, // warning bit set: not the not-supported class
        {0x80001021u, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNotSupported(c.code), c.wide) << std::hex << c.code;
    }
    EXPECT_TRUE(IsNotSupportedNarrow(0x80001020u));
    EXPECT_TRUE(IsNotSupportedNarrow(0x80AB1020u));
    EXPECT_FALSE(IsNotSupportedNarrow(0x81001020u));
    EXPECT_TRUE(IsProbeRefusal(0x80121052u));
    EXPECT_TRUE(IsBootStateUnknown(0x803F1017u));
    EXPECT_TRUE(IsWarning(0x40001234u));
}

// 0x80341020 lies in the not-supported class only under the wide mask, yet it still gets that
// class's text. A code in no known class gets "unknown result code".
TEST(ResultCodes, DescribeNamesEveryProducedCode) {
    EXPECT_EQ(DescribeResult(0), "success");
    EXPECT_EQ(DescribeResult(ERR_PACKET_CHECKSUM), "wrong packet checksum");
    EXPECT_EQ(DescribeResult(0x80341020u), "the camera firmware does not support the command");
    EXPECT_EQ(DescribeResult(0x12345678u), "unknown result code");
}

} // namespace
} // namespace qir
