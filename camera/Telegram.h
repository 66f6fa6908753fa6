#pragma once
// Framing of the camera's command telegrams: uint16 code, uint16 total length, payload, and a
// checksum byte that is the sum of all preceding bytes modulo 256. All fields little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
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
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sum of the bytes modulo 256: no seed, no complement.
std::uint8_t TelegramSum(std::span<const std::uint8_t> bytes);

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

// A telegram under construction: code and length set, every other byte of the telegram and of
// its padding to a multiple of 4 zero (the rest of the buffer is never read). The checksum byte
// is left for Transfer (or Seal) to fill in.
struct CTelegram {
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> bytes;
    std::uint16_t length = 0;

    CTelegram() : bytes{} {}
    CTelegram(std::uint16_t code, std::uint16_t totalLength);
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    std::uint16_t Code() const { return TelegramCode(bytes.data()); }
    // Writes the checksum byte at length - 1 (the simulator uses this for its responses).
    void Seal();
    std::span<const std::uint8_t> View() const { return {bytes.data(), length}; }
};

} // namespace qir
