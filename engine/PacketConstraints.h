#pragma once
// The constraint tests that the packet consistency check and the camera constraint check share:
// does a camera type appear in a device block's list, and which limit of a version range does
// an installed version break. The two checks log and rate the failures differently.

#include "packet/DeviceBlock.h"
#include "packet/FirmwareVersion.h"
#include "packet/PacketConstants.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qir {

// Whether entry e of a CamTypes list accepts the camera: its type matches (an empty entry
// never does) and its subtype is the camera's or any.
inline bool CamTypeMatches(const CamTypeEntry& e, std::uint16_t camType, std::uint16_t camSubType) {
    return e.CamType != CamTypeEntry::EMPTY && e.CamType == camType &&
           (e.SubType == CamTypeEntry::ANY_SUBTYPE || e.SubType == camSubType);
}

// The limits of a VersionRange in the order they are tested.
enum class RangeLimit {
    UpgradeMin,
    UpgradeMax,
    DowngradeMin,
    DowngradeMax,
    VariantMin,
    VariantMax,
};

// The first limit the installed version breaks; none when it lies inside every limit. Limits
// of 0xFFFF are not tested.
inline std::optional<RangeLimit> FirstBrokenLimit(const VersionRange& range,
                                                  const FirmwareVersion& installed) {
    const std::uint16_t v = installed.Value();
    const std::uint16_t w = installed.Variant;
    auto below = [](std::uint16_t value, std::uint16_t limit) {
        return limit != NO_LIMIT_16 && value < limit;
    };
    auto above = [](std::uint16_t value, std::uint16_t limit) {
        return limit != NO_LIMIT_16 && value > limit;
    };
    if (below(v, range.UpgradeMin))
        return RangeLimit::UpgradeMin;
    if (above(v, range.UpgradeMax))
        return RangeLimit::UpgradeMax;
    if (below(v, range.DowngradeMin))
        return RangeLimit::DowngradeMin;
    if (above(v, range.DowngradeMax))
        return RangeLimit::DowngradeMax;
    if (below(w, range.VariantMin))
        return RangeLimit::VariantMin;
    if (above(w, range.VariantMax))
        return RangeLimit::VariantMax;
    return std::nullopt;
}

// The value of a limit: a version as Major × 100 + Minor, or a variant.
inline std::uint16_t LimitValue(const VersionRange& range, RangeLimit limit) {
    switch (limit) {
    case RangeLimit::UpgradeMin:
        return range.UpgradeMin;
    case RangeLimit::UpgradeMax:
        return range.UpgradeMax;
    case RangeLimit::DowngradeMin:
        return range.DowngradeMin;
    case RangeLimit::DowngradeMax:
        return range.DowngradeMax;
    case RangeLimit::VariantMin:
        return range.VariantMin;
    case RangeLimit::VariantMax:
        break;
    }
    return range.VariantMax;
}

inline bool IsVariantLimit(RangeLimit limit) {
    return limit == RangeLimit::VariantMin || limit == RangeLimit::VariantMax;
}

// The words of the log entry for a broken limit: "<op> camera <What> device <n> <How>".
inline const char* LimitWhat(RangeLimit limit) {
    return IsVariantLimit(limit) ? "variant" : "version";
}

inline const char* LimitHow(RangeLimit limit) {
    switch (limit) {
    case RangeLimit::UpgradeMin:
        return "to low to upgrade";
    case RangeLimit::UpgradeMax:
        return "to high to upgrade";
    case RangeLimit::DowngradeMin:
        return "to low to downgrade";
    case RangeLimit::DowngradeMax:
        return "to high to downgrade";
    case RangeLimit::VariantMin:
        return "to low";
    case RangeLimit::VariantMax:
        return "to high";
    }
    return "";
}

// Records of a device block that are read: the first DeviceCount, at most 64.
inline std::size_t ValidRecordCount(const DeviceBlock& block) {
    return block.DeviceCount < DeviceBlock::MAX_DEVICES ? block.DeviceCount
                                                        : DeviceBlock::MAX_DEVICES;
}

} // namespace qir
