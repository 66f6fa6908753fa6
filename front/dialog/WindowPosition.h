#pragma once
// The persisted window position and the bounds it is checked against when it is read back: a
// coordinate that is missing, not a 32-bit integer, negative, left of (above) the virtual
// desktop's origin or beyond its width (height) less 100 becomes 100. Each coordinate is
// checked on its own.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qir {

inline constexpr int WIN_POS_DEFAULT = 100;
// How much of the window the bounds keep on the desktop.
inline constexpr int WIN_POS_MARGIN = 100;

// Group and value names of the position in the user's settings (organisation and application
// follow from the settings key path).
inline constexpr const char* SETTINGS_GROUP = "Programmer";
inline constexpr const char* SETTINGS_WIN_LEFT = "WinLeft";
inline constexpr const char* SETTINGS_WIN_TOP = "WinTop";

// The bounding rectangle of all monitors.
struct VirtualDesktop {
    int x0 = 0;
    int y0 = 0;
    int cx = 0;
    int cy = 0;
};

struct WindowPos {
    int left = WIN_POS_DEFAULT;
    int top = WIN_POS_DEFAULT;
    bool operator==(const WindowPos&) const = default;
};

// A stored value as text: an optional '-' and decimal digits that fit a 32-bit signed integer;
// anything else (another type, a fraction, trailing text) counts as missing.
std::optional<std::int32_t> ParseStoredCoordinate(std::string_view text);

// One coordinate: `origin` is the desktop's left (top) edge, `extent` its width (height).
int BoundedCoordinate(std::optional<std::int32_t> stored, int origin, int extent);

WindowPos BoundedWindowPosition(std::optional<std::int32_t> left, std::optional<std::int32_t> top,
                                const VirtualDesktop& desktop);

// The organisation and application under which the settings are kept, from the settings key
// path "Software\<organisation>\<application>"; empty texts when it has another form.
struct SettingsOwner {
    std::string_view organisation;
    std::string_view application;
};
SettingsOwner SettingsOwnerOfKeyPath(std::string_view keyPath);

} // namespace qir
