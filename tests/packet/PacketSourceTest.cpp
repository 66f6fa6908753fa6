// A packet file read in one pass with pread: ranges summed across the read buffer's size, what
// the observer sees, a file shortened meanwhile, and the search for a second packet riding on
// those reads.
#include "packet/PacketSource.h"
#include "packet/CombinedPacket.h"
#include "packet/PacketConstants.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace qir {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::filesystem::path WriteFile(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir / "packet.ppg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(PacketSource, AFileIsSummedAndSeenInOnePass) {
    test::TempDir dir;
    const auto bytes = RandomBytes(3 * 1024 * 1024 + 77, 5);
    InputFile file(WriteFile(dir, bytes));
    ASSERT_TRUE(file.IsOpen());
    PacketSource source(file);
    std::map<std::uint64_t, std::size_t> seen;
    std::uint64_t seenBytes = 0;
    source.SetObserver([&](std::uint64_t pos, std::span<const std::uint8_t> piece) {
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + static_cast<long>(pos)));
        seen[pos] = piece.size();
        seenBytes += piece.size();
    });
    const struct {
        std::uint64_t pos, length;
    } ranges[] = {
        {0, bytes.size()}, {1, 1024 * 1024}, {1024 * 1024 - 3, 2 * 1024 * 1024 + 5}, {9, 0}};
    for (const auto& r : ranges) {
        std::uint32_t sum = 7;
        seenBytes = 0;
        ASSERT_TRUE(source.SumRange(r.pos, r.length, sum));
        EXPECT_EQ(sum, SumBytes(std::span(bytes).subspan(r.pos, r.length), 7)) << r.pos;
        EXPECT_EQ(seenBytes, r.length);
    }
    std::uint8_t head[100];
    ASSERT_TRUE(source.ReadAt(50, head));
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin() + 50));
    EXPECT_EQ(seen.at(50), 100u);
    // Outside the packet nothing is read.
    std::uint32_t sum = 0;
    EXPECT_FALSE(source.SumRange(bytes.size() - 1, 2, sum));
}

TEST(PacketSource, AFileShortenedMeanwhileIsAFailedRead) {
    test::TempDir dir;
    const auto bytes = RandomBytes(2 * 1024 * 1024, 6);
    const auto path = WriteFile(dir, bytes);
    InputFile file(path);
    const PacketSource source(file);
    std::filesystem::resize_file(path, 1024 * 1024 + 10);
    std::uint32_t sum = 3;
    EXPECT_FALSE(source.SumRange(0, bytes.size(), sum));
    EXPECT_EQ(sum, 3u);
    std::uint8_t tail[16];
    EXPECT_FALSE(source.ReadAt(bytes.size() - 16, tail));
}

// The search over pieces finds what FindSecondPacket finds in the whole: inside a piece, across
// a piece's edge, in bytes no piece covered, the first of two, and nothing off the slots.
TEST(SecondPacketSearch, FindsWhatTheWholeSearchFinds) {
    test::TempDir dir;
    const std::size_t size = 3 * 1024 * 1024;
    auto put = [](std::vector<std::uint8_t>& b, std::uint64_t at) {
        std::copy(PACKET_MAGIC.begin(), PACKET_MAGIC.end(), b.begin() + static_cast<long>(at));
    };
    struct Case {
        const char* name;
        std::vector<std::uint64_t> magics;
    };
    const Case cases[] = {
        {"none", {}},
        {"inside a piece", {500000}},
        {"across an edge", {1024 * 1024 - 16}},
        {"in a gap", {2 * 1024 * 1024 + 4096}},
        {"the first of two", {2 * 1024 * 1024 + 4096, 700000}},
        {"off the slots only", {500001, 16}},
    };
    for (const Case& c : cases) {
        auto bytes = RandomBytes(size, 7);
        for (const std::uint64_t at : c.magics)
            put(bytes, at);
        const auto path = WriteFile(dir, bytes);
        InputFile file(path);
        SecondPacketSearch search;
        // Pieces as a check reads them: a header, then two ranges that leave a gap.
        search.Observe(0, std::span(bytes).subspan(0, 100));
        search.Observe(64, std::span(bytes).subspan(64, 1024 * 1024 - 64));
        search.Observe(1024 * 1024, std::span(bytes).subspan(1024 * 1024, 1024 * 1024));
        std::uint64_t at = 99;
        ASSERT_TRUE(search.Finish(file.Descriptor(), file.Size(), at)) << c.name;
        EXPECT_EQ(at, FindSecondPacket(bytes)) << c.name;
    }
}

} // namespace
} // namespace qir
