/*
 * Keeps the bar's range, step, position and colours in plain fields. Each setter stores its value,
 * keeps the position inside the range, then calls Changed so the hook (the console's redraw) sees
 * every change. ResetProgress drives any ProgressBar to its resting state through the interface
 * alone.
 */
#include "front/ProgressBarState.h"

#include <algorithm>

namespace qir {

void ResetProgress(ProgressBar& bar) {
    bar.SetBarColour(BAR_COLOUR_DEFAULT);
    bar.SetBackColour(BAR_BACK_DEFAULT);
    bar.SetRange(0, PROGRESS_RANGE);
    bar.SetStep(PROGRESS_DEFAULT_STEP);
    bar.SetPos(0);
}

void ProgressBarState::SetRange(std::uint32_t low, std::uint32_t high) {
    m_low = low;
    // Raising high to at least low keeps std::clamp's precondition (low not above high) for this
    // clamp and for SetPos.
    m_high = std::max(low, high);
    m_pos = std::clamp(m_pos, m_low, m_high);
    Changed();
}

void ProgressBarState::SetStep(std::uint32_t step) {
    m_step = step;
    Changed();
}

void ProgressBarState::SetPos(std::uint32_t pos) {
    m_pos = std::clamp(pos, m_low, m_high);
    Changed();
}

void ProgressBarState::StepIt() {
    ++m_stepCount;
    // Compares the room left before adding, so pos + step never wraps; e.g. pos 9950, step 100,
    // high 10000: 50 < 100, so the position stops at 10000.
    m_pos = m_high - m_pos < m_step ? m_high : m_pos + m_step;
    Changed();
}

void ProgressBarState::SetBarColour(Rgb colour) {
    m_bar = colour;
    Changed();
}

void ProgressBarState::SetBackColour(Rgb colour) {
    m_back = colour;
    Changed();
}

std::uint32_t ProgressBarState::Percent() const {
    const std::uint32_t span = m_high - m_low;
    if (span == 0)
        return 0;
    // The product is taken in 64 bits; e.g. range 0..10000, pos 2500 gives 25.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_pos - m_low) * 100 / span);
}

void ProgressBarState::Changed() {
    if (m_hook)
        m_hook(*this);
}

} // namespace qir
