// A mapped range reads the file's bytes from any offset, and a file that another party shortens
// while it is mapped gives a failed read, not the end of the program.
#include "core/MappedRange.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qir {
namespace {

class MappedRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes.resize(3 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<std::uint8_t>(k * 13 + 7);
        path = (dir.Path() / "file.bin").string();
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void TearDown() override { ::close(fd); }

    // What Read handed over, copied into room made beforehand: a reader is left without
    // unwinding when a page cannot be read, so it must not allocate.
    struct Seen {
        explicit Seen(std::size_t room) : Buffer(room) {}
        std::vector<std::uint8_t> Bytes() const {
            return {Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Length)};
        }
        std::vector<std::uint8_t> Buffer;
        std::size_t Length = 0;
    };
    static void Collect(std::span<const std::uint8_t> bytes, void* context) {
        auto* seen = static_cast<Seen*>(context);
        seen->Length = 0;
        for (const std::uint8_t b : bytes)
            seen->Buffer[seen->Length++] = b;
    }

    test::TempDir dir;
    std::string path;
    std::vector<std::uint8_t> bytes;
    int fd = -1;
};

TEST_F(MappedRangeTest, ReadsTheRangeFromAnyOffset) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, bytes.size() / 3 + 5}) {
        SCOPED_TRACE(offset);
        const std::size_t length = bytes.size() - offset - 3;
        const MappedRange range(fd, offset, length);
        ASSERT_TRUE(range.IsMapped());
        Seen seen(bytes.size());
        ASSERT_TRUE(range.Read(Collect, &seen));
        EXPECT_EQ(seen.Bytes(), std::vector<std::uint8_t>(
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)));
    }
}

TEST_F(MappedRangeTest, FileShortenedWhileMappedIsAFailedRead) {
    const MappedRange range(fd, 0, bytes.size());
    ASSERT_TRUE(range.IsMapped());
    ASSERT_EQ(::ftruncate(fd, 1), 0);
    Seen seen(bytes.size());
    EXPECT_FALSE(range.Read(Collect, &seen));
    // The thread reads on as before, and another shortened read fails the same way.
    EXPECT_FALSE(range.Read(Collect, &seen));
    const MappedRange head(fd, 0, 1);
    ASSERT_TRUE(head.IsMapped());
    EXPECT_TRUE(head.Read(Collect, &seen));
    EXPECT_EQ(seen.Bytes(), std::vector<std::uint8_t>{bytes[0]});
}

TEST_F(MappedRangeTest, NothingToMap) {
    EXPECT_FALSE(MappedRange(-1, 0, 16).IsMapped());
    EXPECT_FALSE(MappedRange(fd, 0, 0).IsMapped());
    Seen seen(16);
    EXPECT_FALSE(MappedRange(-1, 0, 16).Read(Collect, &seen));
}

} // namespace
} // namespace qir
