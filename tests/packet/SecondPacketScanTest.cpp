// The search for a second packet riding on the packet check's reads: the scan over chunks must
// find the first magic text at a slot wherever it lies (inside a chunk, across the edge between
// two chunks, before or after them) without reading again what the chunks covered.
#include "packet/SecondPacketScan.h"
#include "core/InputFile.h"
#include "packet/ByteSum.h"
#include "packet/CombinedPacket.h"
#include "tests/support/TempDir.h"
#include "tests/packet/PacketBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace qir {
namespace {

using test::Bytes;
using test::Put;
using test::RandomBytes;

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// How the packet check may read: [begin, end) in chunks of `chunk` bytes, once or twice.
struct Reads {
    const char* name;
    std::uint64_t begin, end, chunk;
    bool twice = false;
};

std::uint64_t Scan(const std::filesystem::path& path, const Bytes& original, const Reads& r,
                   bool zeroCovered) {
    InputFile file(path);
    SecondPacketScan scan;
    for (int round = 0; round < (r.twice ? 2 : 1); ++round) {
        std::uint32_t sum = 5;
        for (std::uint64_t pos = r.begin; pos < r.end; pos += r.chunk) {
            const auto chunk = std::span<const std::uint8_t>(original).subspan(
                pos, std::min(r.chunk, r.end - pos));
            sum = scan.SumAndSearch(pos, chunk, sum);
        }
        const auto range =
            std::span<const std::uint8_t>(original).subspan(r.begin, r.end - r.begin);
        EXPECT_EQ(sum, SumBytes(range, 5)) << r.name;
    }
    if (zeroCovered) {
        // What the chunks covered must not be read again: on the disk it is gone.
        Bytes changed = original;
        std::fill(changed.begin() + static_cast<std::ptrdiff_t>(r.begin),
                  changed.begin() + static_cast<std::ptrdiff_t>(r.end), 0);
        WriteFile(path, changed);
    }
    std::uint64_t at = 99;
    EXPECT_TRUE(scan.Finish(file.Descriptor(), file.Size(), at)) << r.name;
    return at;
}

TEST(SecondPacketScan, FindsTheFirstTextAtEverySlotWithoutReadingTheChunksAgain) {
    test::TempDir dir;
    const auto path = dir / "packet.ppg";
    constexpr std::uint64_t SIZE = 1200;
    const Reads reads[] = {
        {"a header before, the last entry after", 64, SIZE - 32, 300},
        {"chunks across every slot's edge", 64, SIZE - 32, 100},
        {"the whole file", 0, SIZE, 256},
        {"chunks smaller than the text", 50, SIZE - 7, 7},
        {"summed again from the start", 64, SIZE - 32, 100, true},
        {"nothing", 0, 0, 1},
    };
    std::vector<std::vector<std::uint64_t>> layouts = {{}, {161, 600}, {1000, 480}};
    for (std::uint64_t x = 32; x + PACKET_MAGIC_LENGTH <= SIZE; x += 16)
        layouts.push_back({x});
    for (const Reads& r : reads)
        for (const auto& magics : layouts) {
            Bytes bytes = RandomBytes(SIZE, 9);
            for (const std::uint64_t at : magics)
                Put(bytes, at);
            WriteFile(path, bytes);
            EXPECT_EQ(Scan(path, bytes, r, true), FindSecondPacket(bytes))
                << r.name << ", text at " << (magics.empty() ? 0 : magics[0]);
        }
}

// Too few bytes summed to hold the part of a text across their start: the file is read whole.
TEST(SecondPacketScan, AFewBytesSummedAreReadAgain) {
    test::TempDir dir;
    const auto path = dir / "packet.ppg";
    Bytes bytes = RandomBytes(300, 4);
    Put(bytes, 48);
    WriteFile(path, bytes);
    EXPECT_EQ(Scan(path, bytes, {"ten bytes", 50, 60, 4}, false), 48u);
}

TEST(SecondPacketScan, AFileShortenedBeforeFinishIsAFailedRead) {
    test::TempDir dir;
    const auto path = dir / "packet.ppg";
    const Bytes bytes = RandomBytes(1000, 5);
    WriteFile(path, bytes);
    InputFile file(path);
    SecondPacketScan scan;
    scan.SumAndSearch(64, std::span(bytes).subspan(64, 500), 0);
    std::filesystem::resize_file(path, 800);
    std::uint64_t at = 0;
    EXPECT_FALSE(scan.Finish(file.Descriptor(), bytes.size(), at));
}

} // namespace
} // namespace qir
