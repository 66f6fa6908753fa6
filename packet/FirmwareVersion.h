#pragma once
// Version of the firmware in a data entry (10 bytes on file). The same record is handed out for
// a device's packet firmware and filled from the camera's version list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qir {

struct FirmwareVersion {
    static constexpr std::size_t SIZE = 10;

    std::uint8_t Minor = 0;
    std::uint8_t Major = 0;
    std::uint16_t Variant = 0;
    std::array<std::uint8_t, 6> Carried{}; // passed on unchanged, never interpreted

    // Major × 100 + Minor, the value compared with the packet's version ranges.
    std::uint16_t Value() const { return static_cast<std::uint16_t>(Major * 100u + Minor); }

    static FirmwareVersion Decode(std::span<const std::uint8_t, SIZE> bytes);
    void Encode(std::span<std::uint8_t, SIZE> bytes) const;

    bool operator==(const FirmwareVersion&) const = default;
};

} // namespace qir
