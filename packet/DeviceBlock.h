#pragma once
// The body of a DEVICE_NUM_FH_EXT entry (7280 bytes): the packet's constraints, the timing of
// the update and the device records.

#include "packet/DeviceDesc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qir {

// One camera type the packet is meant for (4 bytes).
struct CamTypeEntry {
    static constexpr std::size_t SIZE = 4;
    static constexpr std::uint16_t EMPTY = 0xFFFF; // CamType: unused entry
    static constexpr std::uint16_t ANY_SUBTYPE = 0xFFFF;

    std::uint16_t CamType = EMPTY;
    std::uint16_t SubType = ANY_SUBTYPE;

    bool operator==(const CamTypeEntry&) const = default;
};

// Installed versions and variants a device may be updated from (12 bytes); 0xFFFF = no limit.
struct VersionRange {
    static constexpr std::size_t SIZE = 12;

    std::uint16_t UpgradeMin = 0xFFFF;
    std::uint16_t UpgradeMax = 0xFFFF;
    std::uint16_t DowngradeMin = 0xFFFF;
    std::uint16_t DowngradeMax = 0xFFFF;
    std::uint16_t VariantMin = 0xFFFF;
    std::uint16_t VariantMax = 0xFFFF;

    bool operator==(const VersionRange&) const = default;
};

struct DeviceBlock {
    static constexpr std::size_t SIZE = 7280;
    static constexpr std::size_t MAX_CAM_TYPES = 16;
    static constexpr std::size_t MAX_DEVICES = 64;
    static constexpr std::size_t MAX_VERSION_RANGES = 32; // one per device number 0..31

    std::uint32_t DeviceCount = 0;
    std::uint32_t SerialNumber = 0xFFFFFFFFu;  // 0xFFFFFFFF = any camera
    std::uint32_t CameraVariant = 0xFFFFFFFFu; // 0xFFFFFFFF = any variant
    std::uint32_t RebootWait = 0;              // seconds
    std::uint32_t ReconnectTimeout = 0;        // seconds
    std::uint32_t SelectTimeout = 0;           // milliseconds, and so on
    std::uint32_t DeselectTimeout = 0;
    std::uint32_t FlashWriteTimeout = 0;
    std::uint32_t FlashReadTimeout = 0;
    std::uint32_t EepromWriteTimeout = 0;
    std::uint32_t EepromReadTimeout = 0;
    std::array<CamTypeEntry, MAX_CAM_TYPES> CamTypes{};
    std::array<std::uint8_t, 512> Reserved1{};
    std::array<DEVICE_DESC, MAX_DEVICES> Devices{}; // the first DeviceCount are valid
    std::array<VersionRange, MAX_VERSION_RANGES> VersionRanges{};
    std::array<std::uint8_t, 900> Reserved2{};

    static DeviceBlock Decode(std::span<const std::uint8_t, SIZE> bytes);
    void Encode(std::span<std::uint8_t, SIZE> bytes) const;

    bool operator==(const DeviceBlock&) const = default;
};

} // namespace qir
