#pragma once
// The main dialog's template and the geometry rules that turn it into pixels: dialog units
// converted with the dialog font's base units, and the one common width of the three buttons
// that the widest caption asks for. Plain numbers here; the dialog measures its font and
// captions and applies the results.

#include <optional>
#include <span>

namespace qir {

// Control ids of the dialog template.
inline constexpr int IDC_PACKET_PATH = 2006; // path of the loaded packet (display only)
inline constexpr int IDC_PROGRESS = 2100;    // progress bar
inline constexpr int IDC_STATUS_LINE = 2012; // status line
inline constexpr int IDC_LOAD_PACKET = 2005; // Load Packet
inline constexpr int IDC_PROGRAM = 2002;     // Program Camera
inline constexpr int IDC_CLOSE = 2009;       // Close

// A rectangle in dialog units: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
struct DluRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct ControlTemplate {
    int id;
    DluRect rect;
};

// Client area of the dialog and its controls, in dialog units.
inline constexpr DluRect DIALOG_CLIENT{0, 0, 425, 80};
inline constexpr ControlTemplate DIALOG_CONTROLS[] = {
    {IDC_PACKET_PATH, {5, 11, 350, 14}}, {IDC_PROGRESS, {5, 30, 350, 16}},
    {IDC_STATUS_LINE, {5, 50, 350, 16}}, {IDC_LOAD_PACKET, {360, 10, 60, 16}},
    {IDC_PROGRAM, {360, 30, 60, 16}},    {IDC_CLOSE, {360, 50, 60, 16}},
};

// The font of the template and what stands in for it where that face is missing.
inline constexpr const char* DIALOG_FONT_FACE = "MS Sans Serif";
inline constexpr int DIALOG_FONT_POINTS = 8;

struct DialogBaseUnits {
    int x = 0; // average character width in pixels
    int y = 0; // character height in pixels
};

// Base units of a font from the width in pixels of the 52 letters "A".."Z" "a".."z" and its
// height, rounded as the dialog manager rounds them.
DialogBaseUnits BaseUnitsOfFont(int alphabetWidth, int height);

// A rectangle in dialog units as pixels (each value scaled and rounded on its own).
PixelRect MapDialogRect(const DluRect& rect, DialogBaseUnits units);
const ControlTemplate* FindControl(int id);

// The common width of the three buttons. Starts from the first button's width less 15 pixels;
// each caption (in the order Load, Program, Close) wider than the candidate makes the
// candidate its width plus 20. Returns the new width when it exceeds the current one (all three
// buttons take it and the dialog grows by the difference), else nothing.
std::optional<int> CommonButtonWidth(int currentWidth, std::span<const int> captionWidths);

} // namespace qir
