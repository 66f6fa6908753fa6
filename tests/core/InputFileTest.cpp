// Files from outside open without waiting and read only when they are regular files.
#include "core/InputFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <sys/stat.h>

namespace qir {
namespace {

// A regular file counts as open and regular. Its Size is 12, the length of "packet bytes", and its
// stream reads those bytes back whole. After Close, IsOpen is false again.
TEST(InputFile, ARegularFileReadsWithItsSize) {
    test::TempDir dir;
    test::WriteWholeFile(dir / "a.bin", "packet bytes");
    InputFile file(dir / "a.bin");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.IsRegular());
    EXPECT_EQ(file.Size(), 12u);
    const std::string text((std::istreambuf_iterator<char>(file.Stream())),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "packet bytes");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

// Each path here is something other than a regular file: a FIFO with no writer, a directory and a
// character device. Each one must still open, count as not regular and report size 0. Both a
// one-byte read and a seek to the end must then fail on its stream.
TEST(InputFile, AnythingElseOpensAtOnceButReadsNothing) {
    // A FIFO without a writer once made the open wait forever.
    test::TempDir dir;
    // mkfifo returns 0 on success. Nothing ever opens this FIFO for writing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::filesystem::path& path :
         {dir / "fifo", dir.Path(), std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(path);
        InputFile file(path);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_FALSE(file.IsRegular());
        EXPECT_EQ(file.Size(), 0u);
        char c = 0;
        EXPECT_FALSE(file.Stream().read(&c, 1));
        EXPECT_FALSE(file.Stream().seekg(0, std::ios::end));
    }
}

// Open returns false for a path that does not exist. The file stays closed, and its stream is not
// good, so a caller that reads from it anyway gets nothing.
TEST(InputFile, AMissingFileDoesNotOpen) {
    test::TempDir dir;
    InputFile file;
    EXPECT_FALSE(file.Open(dir / "missing"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Stream().good());
}

} // namespace
} // namespace qir
