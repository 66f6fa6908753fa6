// The byte sum against the plain definition: every length and start alignment around the
// vector width, and a sum that wraps past 2^32.
#include "packet/ByteSum.h"

#include <gtest/gtest.h>

#include <vector>

namespace qir {
namespace {

std::uint32_t PlainSum(const std::uint8_t* p, std::size_t n, std::uint32_t start) {
    for (std::size_t k = 0; k < n; ++k)
        start += p[k];
    return start;
}

TEST(SumBytes, EqualsThePlainSumForEveryLengthAndAlignment) {
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(255 - (k * 37) % 256);
    for (std::size_t offset = 0; offset < 17; ++offset)
        for (std::size_t n = 0; n + offset <= bytes.size(); ++n)
            ASSERT_EQ(SumBytes(std::span(bytes).subspan(offset, n), 0xFFFFFF00u),
                      PlainSum(bytes.data() + offset, n, 0xFFFFFF00u))
                << "offset " << offset << " length " << n;
}

TEST(SumBytes, WrapsModulo2To32) {
    // 17 MiB of 0xFF add up to more than 2^32.
    const std::vector<std::uint8_t> bytes((17u << 20) + 3, 0xFF);
    const std::uint64_t exact = std::uint64_t{0xFF} * bytes.size() + 5;
    EXPECT_EQ(SumBytes(bytes, 5), static_cast<std::uint32_t>(exact));
}

} // namespace
} // namespace qir
