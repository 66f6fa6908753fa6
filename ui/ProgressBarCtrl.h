#pragma once
// The progress display's bar over a QProgressBar. QProgressBar has no step, so the step is kept
// here, and every position is clamped to the range. The colours are set with a style sheet,
// which every style and platform plugin renders as given.

#include "front/ProgressBar.h"

#include <QProgressBar>

namespace qir {

class ProgressBarCtrl final : public ProgressBar {
public:
    explicit ProgressBarCtrl(QProgressBar& bar);

    void SetRange(std::uint32_t low, std::uint32_t high) override;
    void SetStep(std::uint32_t step) override { m_step = step; }
    std::uint32_t GetStep() const override { return m_step; }
    void SetPos(std::uint32_t pos) override;
    std::uint32_t GetPos() const override;
    // Stops at the upper end of the range.
    void StepIt() override;
    void SetBarColour(Rgb colour) override;
    void SetBackColour(Rgb colour) override;

    Rgb BarColour() const { return m_barColour; }
    Rgb BackColour() const { return m_backColour; }

private:
    void ApplyColours();

    QProgressBar& m_bar;
    std::uint32_t m_step = PROGRESS_DEFAULT_STEP;
    Rgb m_barColour = BAR_COLOUR_DEFAULT;
    Rgb m_backColour = BAR_BACK_DEFAULT;
};

} // namespace qir
