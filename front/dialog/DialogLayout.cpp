/*
 * Pure arithmetic for the dialog's geometry. Dialog units are scaled to pixels with base units
 * measured from the font, controls are looked up in the static template, and the button width
 * grows to fit the captions.
 */
#include "front/dialog/DialogLayout.h"

namespace qir {

namespace {

// a * b / c rounded half away from zero, as the dialog manager scales.
int MulDiv(int a, int b, int c) {
    if (c == 0)
        return 0;
    const long long product = static_cast<long long>(a) * b;
    // Half of |c| is added away from zero before the truncating division. For example, MulDiv(7,
    // 6, 4) gives 42 + 2 = 44, and 44 / 4 = 11.
    const long long half = (c > 0 ? c : -c) / 2;
    const long long rounded = product >= 0 ? product + half : product - half;
    return static_cast<int>(rounded / c);
}

} // namespace

DialogBaseUnits BaseUnitsOfFont(int alphabetWidth, int height) {
    // Example: an alphabet 312 pixels wide gives 312 / 26 = 12, then (12 + 1) / 2 = 6.
    return DialogBaseUnits{(alphabetWidth / 26 + 1) / 2, height};
}

PixelRect MapDialogRect(const DluRect& rect, DialogBaseUnits units) {
    return PixelRect{MulDiv(rect.x, units.x, 4), MulDiv(rect.y, units.y, 8),
                     MulDiv(rect.cx, units.x, 4), MulDiv(rect.cy, units.y, 8)};
}

const ControlTemplate* FindControl(int id) {
    for (const ControlTemplate& control : DIALOG_CONTROLS) {
        if (control.id == id)
            return &control;
    }
    return nullptr;
}

std::optional<int> CommonButtonWidth(int currentWidth, std::span<const int> captionWidths) {
    // Example: a width of 75 and captions of 50 and 80. The candidate starts at 60; 50 leaves it;
    // 80 makes it 100. That exceeds 75, so 100 is returned.
    int w = currentWidth - 15;
    for (const int caption : captionWidths) {
        if (caption > w)
            w = caption + 20;
    }
    if (w > currentWidth)
        return w;
    return std::nullopt;
}

} // namespace qir
