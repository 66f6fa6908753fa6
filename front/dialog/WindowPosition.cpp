/*
 * Reads the stored window position back. The text is parsed strictly into 32-bit coordinates, each
 * coordinate is bounded against the virtual desktop with 100 as the fallback, and the settings key
 * path is split into organisation and application.
 */
#include "front/dialog/WindowPosition.h"

#include <limits>

namespace qir {

std::optional<std::int32_t> ParseStoredCoordinate(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    // An empty text or a lone '-' has no digits and counts as missing.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The limit is one past the int32 maximum so that the minimum negative value parses; the
        // range check below drops that value when it has no sign. The check also stops long runs
        // of digits early.
        if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

int BoundedCoordinate(std::optional<std::int32_t> stored, int origin, int extent) {
    // A missing value becomes -1, so it fails the first test and takes the default.
    const long long value = stored ? *stored : -1;
    // The upper bound is the desktop's width (height) less the margin, counted from 0 and not
    // from the desktop's origin.
    if (value < 0 || value < origin || value > static_cast<long long>(extent) - WIN_POS_MARGIN)
        return WIN_POS_DEFAULT;
    return static_cast<int>(value);
}

WindowPos BoundedWindowPosition(std::optional<std::int32_t> left, std::optional<std::int32_t> top,
                                const VirtualDesktop& desktop) {
    return WindowPos{BoundedCoordinate(left, desktop.x0, desktop.cx),
                     BoundedCoordinate(top, desktop.y0, desktop.cy)};
}

SettingsOwner SettingsOwnerOfKeyPath(std::string_view keyPath) {
    constexpr std::string_view prefix = "Software\\";
    if (!keyPath.starts_with(prefix))
        return {};
    std::string_view rest = keyPath.substr(prefix.size());
    const std::size_t split = rest.find('\\');
    if (split == std::string_view::npos || split == 0)
        return {};
    std::string_view application = rest.substr(split + 1);
    if (application.ends_with('\\'))
        application.remove_suffix(1);
    if (application.empty() || application.find('\\') != std::string_view::npos)
        return {};
    return SettingsOwner{rest.substr(0, split), application};
}

} // namespace qir
