#pragma once
// The progress bar as the progress display drives it, without a widget toolkit: the dialog
// implements it over its progress bar control, the console over ProgressBarState.

#include <cstdint>

namespace qir {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The bar runs from 0 to PROGRESS_RANGE; a step is done when it is full.
inline constexpr std::uint32_t PROGRESS_RANGE = 10000;
inline constexpr std::uint32_t PROGRESS_DEFAULT_STEP = 100;

inline constexpr Rgb BAR_COLOUR_DEFAULT{63, 63, 63};
inline constexpr Rgb BAR_BACK_DEFAULT{207, 207, 207};
inline constexpr Rgb BAR_COLOUR_ERASE{31, 143, 143}; // erase and pre-programming running
inline constexpr Rgb BAR_COLOUR_PROGRAM{31, 143, 31};
inline constexpr Rgb BAR_COLOUR_READ{31, 31, 143};
inline constexpr Rgb BAR_COLOUR_VERIFY{143, 31, 143};
inline constexpr Rgb BAR_COLOUR_DONE{31, 240, 31}; // step finished without error
inline constexpr Rgb BAR_COLOUR_FAILED{240, 31, 31};
inline constexpr Rgb BAR_COLOUR_REBOOT{64, 207, 255};

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void SetRange(std::uint32_t low, std::uint32_t high) = 0;
    virtual void SetStep(std::uint32_t step) = 0;
    virtual std::uint32_t GetStep() const = 0;
    virtual void SetPos(std::uint32_t pos) = 0;
    virtual std::uint32_t GetPos() const = 0;
    // Advances the position by one step.
    virtual void StepIt() = 0;
    virtual void SetBarColour(Rgb colour) = 0;
    virtual void SetBackColour(Rgb colour) = 0;
};

// The bar's resting state: default colours, full range, step 100, position 0.
void ResetProgress(ProgressBar& bar);

} // namespace qir
