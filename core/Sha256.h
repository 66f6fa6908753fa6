#pragma once
// SHA-256 (FIPS 180-4), so that a record names the exact packet file a camera got.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qir {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    // The digest as 64 lowercase hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_bytes = 0;
};

// The digest of a file's content; false with the reason in `error` when it cannot be read.
bool Sha256OfFile(const std::filesystem::path& path, std::string& digest, std::string& error);

} // namespace qir
