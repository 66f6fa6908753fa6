/*
 * Drives a QProgressBar through the ProgressBar interface: unsigned positions are capped to int
 * and clamped into the current range, the step is kept and applied here, and each colour change
 * rebuilds the style sheet.
 */
#include "ui/ProgressBarCtrl.h"

#include <algorithm>
#include <limits>

namespace qir {

namespace {
// Caps rather than wraps: 3000000000 becomes 2147483647, never a negative int.
int ToInt(std::uint32_t value) {
    return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}
} // namespace

ProgressBarCtrl::ProgressBarCtrl(QProgressBar& bar) : m_bar(bar) {
    m_bar.setTextVisible(false);
    m_bar.setRange(0, static_cast<int>(PROGRESS_RANGE));
    m_bar.setValue(0);
    ApplyColours();
}

void ProgressBarCtrl::SetRange(std::uint32_t low, std::uint32_t high) {
    // A high below low becomes low, so the range never inverts; setting the position again clamps
    // it into the new range.
    m_bar.setRange(ToInt(low), ToInt(std::max(low, high)));
    SetPos(GetPos());
}

void ProgressBarCtrl::SetPos(std::uint32_t pos) {
    const int low = m_bar.minimum();
    const int high = m_bar.maximum();
    m_bar.setValue(std::clamp(ToInt(pos), low, high));
}

std::uint32_t ProgressBarCtrl::GetPos() const {
    // QProgressBar reports minimum() - 1 before its first value.
    return static_cast<std::uint32_t>(std::max(m_bar.value(), m_bar.minimum()));
}

void ProgressBarCtrl::StepIt() {
    const std::uint32_t high = static_cast<std::uint32_t>(m_bar.maximum());
    const std::uint32_t pos = GetPos();
    // Comparing the room left with the step avoids unsigned overflow: high 10000, pos 9950 and
    // step 100 leave room 50, so the bar stops at 10000.
    SetPos(high - pos < m_step ? high : pos + m_step);
}

void ProgressBarCtrl::SetBarColour(Rgb colour) {
    // An unchanged colour skips rebuilding the style sheet.
    if (colour == m_barColour)
        return;
    m_barColour = colour;
    ApplyColours();
}

void ProgressBarCtrl::SetBackColour(Rgb colour) {
    if (colour == m_backColour)
        return;
    m_backColour = colour;
    ApplyColours();
}

void ProgressBarCtrl::ApplyColours() {
    m_bar.setStyleSheet(QString("QProgressBar { border: 1px solid rgb(128, 128, 128); "
                                "background-color: rgb(%1, %2, %3); }"
                                "QProgressBar::chunk { background-color: rgb(%4, %5, %6); }")
                            .arg(m_backColour.red)
                            .arg(m_backColour.green)
                            .arg(m_backColour.blue)
                            .arg(m_barColour.red)
                            .arg(m_barColour.green)
                            .arg(m_barColour.blue));
}

} // namespace qir
