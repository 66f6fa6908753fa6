#include "core/PrintableText.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(PrintableText, ControlCharactersAndBrokenUtf8AreReplaced) {
    const struct {
        std::string in;
        bool keepLineFeeds;
        std::string out;
    } cases[] = {
        {"FPGA", false, "FPGA"},
        {"F\x1b[2JPGA", false, "F?[2JPGA"},    // escape sequence: clear screen
        {"a\rb\bc\x07\x7f", false, "a?b?c??"}, // carriage return, backspace, bell, DEL
        {"line\nnext", false, "line?next"},    // would forge a log entry
        {"line\nnext", true, "line\nnext"},
        {"a\xc2\x9b"
         "2Jb",
         false, "a?2Jb"}, // C1 CSI, two bytes, one '?'
        {"K\xc3\xa4mera \xe2\x82\xac", false, "K\xc3\xa4mera \xe2\x82\xac"}, // UTF-8 stays
        {"Latin-1 \xc4", false, "Latin-1 ?"}, // a byte that is not UTF-8
        {"\xe2\x82", false, "??"},            // cut sequence
        {"\xc0\xaf", false, "??"},            // overlong form
        {std::string("a\0b", 3), false, "a?b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.in, c.keepLineFeeds), c.out) << c.in;
}

} // namespace
} // namespace qir
