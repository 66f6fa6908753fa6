// SHA-256 against the published test vectors, fed whole and in pieces, and a file's digest.
#include "core/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace qir::test {
namespace {

// Feeds the text to Update in chunks of `piece` bytes, the last chunk shorter when the size is not
// a multiple. Empty text makes no Update call at all, so the empty vector checks the digest of no
// input.
std::string Digest(const std::string& text, std::size_t piece) {
    Sha256 sha;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        sha.Update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});
    }
    return sha.HexDigest();
}

TEST(Sha256, MatchesThePublishedVectorsWholeAndInPieces) {
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Chunks of 1 and 63 bytes cross the 64-byte block boundary at different points. 1 << 20 is
    // larger than every text, so that case feeds each text in one call.
    for (const auto& v : vectors)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{1} << 20})
            EXPECT_EQ(Digest(v.text, piece), v.digest) << v.text.size() << " / " << piece;
}

// Sha256OfFile returns the lowercase hex digest through its out-parameter. It fails both for a
// missing path and for a directory, and leaves an error text.
TEST(Sha256, DigestsAFileAndRefusesWhatIsNone) {
    TempDir dir;
    WriteWholeFile(dir / "abc", "abc");
    std::string digest, error;
    ASSERT_TRUE(Sha256OfFile(dir / "abc", digest, error)) << error;
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(Sha256OfFile(dir / "missing", digest, error));
    EXPECT_FALSE(Sha256OfFile(dir.Path(), digest, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace qir::test
