#include "core/Format.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(Format, FillInPutsValuesInTheirPlacesInAnyOrder) {
    struct Case {
        std::string_view pattern;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Erasing device {1} '{2}' {3}% done", "Erasing device 0 'FPGA' 40% done"},
        {"Gerät {1} '{2}' zu {3} % gelöscht", "Gerät 0 'FPGA' zu 40 % gelöscht"},
        {"{3}{2}{1}", "40FPGA0"},
        {"{4} {0} {x} {1", "{4} {0} {x} {1"}, // no such value: left as written
        {"%d %s {1}", "%d %s 0"},             // never read as a format
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillIn(c.pattern, {"0", "FPGA", "40"}), c.expected) << c.pattern;
    // A value is taken as it is, braces included.
    EXPECT_EQ(FillIn("[{1}]", {"{2}"}), "[{2}]");
}

} // namespace
} // namespace qir
