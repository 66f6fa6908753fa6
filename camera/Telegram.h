#pragma once
// Framing of the camera's command telegrams: uint16 code, uint16 total length, payload, and a
// checksum byte that is the sum of all preceding bytes modulo 256. All fields little-endian.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qir {

inline constexpr std::size_t TELEGRAM_HEADER_SIZE = 4;
inline constexpr std::size_t TELEGRAM_MIN_SIZE = 5;      // code, length, checksum
inline constexpr std::size_t TELEGRAM_BUFFER_SIZE = 512; // one bulk transfer, either way
inline constexpr std::size_t TELEGRAM_MAX_BLOCK = 256;   // data bytes of one write or read

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// On a little-endian host the fields are stored as they are: one store instead of a byte each.
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Sum of the bytes modulo 256: no seed, no complement.
std::uint8_t TelegramSum(std::span<const std::uint8_t> bytes);

// TelegramSum of a fixed number of bytes (a header, say), unrolled by the compiler.
template <std::size_t N> std::uint8_t TelegramSumOf(const std::uint8_t* bytes) {
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < N; ++k)
        sum = static_cast<std::uint8_t>(sum + bytes[k]);
    return sum;
}

// Copies `count` bytes and returns their 32-bit sum, so that a block placed into a telegram is
// summed in the same pass (its low byte is the block's share of the telegram checksum).
std::uint32_t CopyAndSum(std::uint8_t* to, const std::uint8_t* from, std::size_t count);

inline std::uint16_t TelegramCode(const std::uint8_t* telegram) {
    return GetU16(telegram);
}
inline std::uint16_t TelegramLength(const std::uint8_t* telegram) {
    return GetU16(telegram + 2);
}

// Length of a telegram as it goes out: rounded up to the next multiple of 4.
constexpr std::size_t PaddedLength(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

// Marks a telegram whose builder writes every byte up to the checksum itself.
struct PayloadWritten {};

// A telegram under construction: code and length set, every other byte of the telegram and of
// its padding to a multiple of 4 zero (the rest of the buffer is never read). The checksum byte
// is left for Transfer (or Seal) to fill in. The buffer is big enough to go out as it stands.
struct CTelegram {
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> bytes;
    std::uint16_t length = 0;

    CTelegram() : bytes{} {}
    CTelegram(std::uint16_t code, std::uint16_t totalLength);
    // Only the padding is zeroed: the builder fills the rest. The padding lies in the last four
    // bytes that go out, and the builder overwrites whatever else they cover.
    CTelegram(std::uint16_t code, std::uint16_t totalLength, PayloadWritten) : length(totalLength) {
        const std::size_t end = std::clamp(PaddedLength(totalLength), std::size_t{4}, bytes.size());
        std::memset(bytes.data() + end - 4, 0, 4);
        PutU16(bytes.data(), code);
        PutU16(bytes.data() + 2, totalLength);
    }
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    std::uint16_t Code() const { return TelegramCode(bytes.data()); }
    // Writes the checksum byte at length - 1 (the simulator uses this for its responses).
    void Seal();
    std::span<const std::uint8_t> View() const { return {bytes.data(), length}; }
};

} // namespace qir
