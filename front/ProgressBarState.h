#pragma once
// A progress bar that only keeps its state: the console draws it, tests inspect it.

#include "front/ProgressBar.h"

#include <functional>

namespace qir {

class ProgressBarState final : public ProgressBar {
public:
    // Called after every change (the console redraws its bar).
    using ChangeHook = std::function<void(const ProgressBarState&)>;

    void SetRange(std::uint32_t low, std::uint32_t high) override;
    void SetStep(std::uint32_t step) override;
    std::uint32_t GetStep() const override { return m_step; }
    void SetPos(std::uint32_t pos) override;
    std::uint32_t GetPos() const override { return m_pos; }
    // Stops at the upper end of the range.
    void StepIt() override;
    void SetBarColour(Rgb colour) override;
    void SetBackColour(Rgb colour) override;

    std::uint32_t Low() const { return m_low; }
    std::uint32_t High() const { return m_high; }
    Rgb BarColour() const { return m_bar; }
    Rgb BackColour() const { return m_back; }
    // Position as a whole percentage of the range.
    std::uint32_t Percent() const;
    // Number of StepIt calls so far (tests tell "unchanged" from "moved to the same place").
    std::uint32_t StepCount() const { return m_stepCount; }

    void SetChangeHook(ChangeHook hook) { m_hook = std::move(hook); }

private:
    void Changed();

    std::uint32_t m_low = 0;
    std::uint32_t m_high = PROGRESS_RANGE;
    std::uint32_t m_step = PROGRESS_DEFAULT_STEP;
    std::uint32_t m_pos = 0;
    std::uint32_t m_stepCount = 0;
    Rgb m_bar = BAR_COLOUR_DEFAULT;
    Rgb m_back = BAR_BACK_DEFAULT;
    ChangeHook m_hook;
};

} // namespace qir
