// A packet file read in one pass with pread: ranges summed across the read buffer's size, with
// and without a search for a second packet riding on the reads, and a file shortened meanwhile.
#include "packet/PacketSource.h"
#include "packet/CombinedPacket.h"
#include "packet/PacketConstants.h"
#include "tests/support/TempDir.h"
#include "tests/packet/PacketBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace qir {
namespace {

using test::RandomBytes;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before its path is returned. Each call replaces the earlier packet.ppg.
std::filesystem::path WriteFile(const test::TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir / "packet.ppg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(PacketSource, AFileIsSummedInOnePassWithOrWithoutTheSearch) {
    test::TempDir dir;
    // The extra 77 bytes leave a partial tail after the whole megabytes.
    auto bytes = RandomBytes(3 * 1024 * 1024 + 77, 5);
    // 1 MiB + 32 is a multiple of 16 past 32, a slot where the search counts the magic.
    const std::uint64_t magic = 1024 * 1024 + 32;
    std::copy(PACKET_MAGIC.begin(), PACKET_MAGIC.end(), bytes.begin() + magic);
    InputFile file(WriteFile(dir, bytes));
    ASSERT_TRUE(file.IsOpen());
    const struct {
        std::uint64_t pos, length;
    } ranges[] = {
        {0, bytes.size()}, {1, 1024 * 1024}, {1024 * 1024 - 3, 2 * 1024 * 1024 + 5}, {9, 0}};
    for (const bool withScan : {false, true}) {
        for (const auto& r : ranges) {
            PacketSource source(file);
            SecondPacketScan scan;
            if (withScan)
                source.SetScan(&scan);
            // Starting from 7 shows that SumRange adds onto the caller's value; SumBytes gets the
            // same start.
            std::uint32_t sum = 7;
            ASSERT_TRUE(source.SumRange(r.pos, r.length, sum));
            EXPECT_EQ(sum, SumBytes(std::span(bytes).subspan(r.pos, r.length), 7)) << r.pos;
            std::uint64_t at = 0;
            // Finish must find the same magic whether the scan rode on the summed range or was
            // never attached.
            ASSERT_TRUE(scan.Finish(file.Descriptor(), file.Size(), at));
            EXPECT_EQ(at, magic) << r.pos;
        }
    }
    PacketSource source(file);
    std::uint8_t head[100];
    ASSERT_TRUE(source.ReadAt(50, head));
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin() + 50));
    // Outside the packet nothing is read.
    std::uint32_t sum = 0;
    // One byte from the end with length 2 runs past the file, so SumRange refuses.
    EXPECT_FALSE(source.SumRange(bytes.size() - 1, 2, sum));
}

TEST(PacketSource, AFileShortenedMeanwhileIsAFailedRead) {
    test::TempDir dir;
    const auto bytes = RandomBytes(2 * 1024 * 1024, 6);
    const auto path = WriteFile(dir, bytes);
    InputFile file(path);
    const PacketSource source(file);
    // The file shrinks after the source was made. The read then fails and sum keeps its 3, and a
    // read at the old end fails too.
    std::filesystem::resize_file(path, 1024 * 1024 + 10);
    std::uint32_t sum = 3;
    EXPECT_FALSE(source.SumRange(0, bytes.size(), sum));
    EXPECT_EQ(sum, 3u);
    std::uint8_t tail[16];
    EXPECT_FALSE(source.ReadAt(bytes.size() - 16, tail));
}

} // namespace
} // namespace qir
