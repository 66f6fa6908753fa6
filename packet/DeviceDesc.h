#pragma once
// DEVICE_DESC: one device of a packet (84 bytes on file). The engine keeps these records in its
// device table as they come from the packet's device block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qir {

struct DEVICE_DESC {
    static constexpr std::size_t SIZE = 84;
    static constexpr std::size_t TEXT_SIZE = 16;
    using Text = std::array<char, TEXT_SIZE>; // zero-terminated inside its width

    Text Text1{};
    Text Name{};
    Text Text2{};
    std::uint32_t DevNum = 0;    // position in the camera's firmware version list
    std::uint32_t DevCode = 0;   // data entry code (format 2.xx) and device select command
    std::uint32_t Reserved = 0;  // carried unchanged
    std::uint32_t EraseTime = 0; // seconds
    std::uint32_t Flags = 0;
    std::uint32_t Options = 0;
    std::uint32_t StartAddr = 0;
    std::uint32_t EndAddr = 0;
    std::uint32_t BaseAddr = 0;

    static DEVICE_DESC Decode(std::span<const std::uint8_t, SIZE> bytes);
    void Encode(std::span<std::uint8_t, SIZE> bytes) const;

    bool operator==(const DEVICE_DESC&) const = default;
};

// The characters of a text field up to its zero byte (all 16 when none is zero).
std::string_view TextOf(const DEVICE_DESC::Text& text);
// Fills a text field: at most 15 characters are kept so that the zero byte always fits.
void SetText(DEVICE_DESC::Text& text, std::string_view value);

} // namespace qir
