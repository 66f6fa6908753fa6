#pragma once
// Draws the status line and the progress bar on standard output, line by line as the status
// line shows its texts. On a terminal the current line is rewritten in place while a running
// line grows, with a text bar, its percentage and, during long steps, the time left after it.
// Elsewhere (a pipe, a file) only plain lines are written: a line once it is complete, and a
// line at every 10 % of a step, so that a long run is never silent in a captured log. Control
// characters in the texts (device names and camera texts) are replaced before they are shown.

#include "front/OutcomeTexts.h"
#include "front/ProgressBarState.h"
#include "front/RunWindow.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace qir::cli {

// Whether the environment allows colour: no NO_COLOR (https://no-color.org) and no TERM=dumb.
bool ColourWanted();

class ConsoleStatus {
public:
    ConsoleStatus(std::FILE* out, bool terminal);

    // The status line's text changed (the running line's notify hook).
    void OnStatus(const std::string& text);
    // The progress bar changed.
    void OnBar(const ProgressBarState& bar);
    // A step passed a 10 % mark (the text the log has for it); written as a line of its own
    // when the output is no terminal, where the bar shows it otherwise.
    void OnPercent(const std::string& text);
    // Colour of the status line from its next change on.
    void SetColour(StatusColour colour) { m_colour = colour; }
    // Ends the current line; later output starts on a line of its own.
    void Finish();

    // How a status text looks on one line: line feeds as blanks, other control characters
    // replaced, no trailing blanks.
    static std::string Display(const std::string& text);
    // The text bar: "[#####.....]  45%" followed by `time` (" ~12s left", " 7s").
    static std::string BarText(std::uint32_t percent, const std::string& time, std::size_t width);
    // A line that fits `columns` characters: a run of '*' at its end (a wait's running line)
    // is shortened first, then the text is cut.
    static std::string FitLine(const std::string& line, std::size_t columns);
    // Only the first part of FitLine: a finished line keeps its whole text.
    static std::string CompactStars(const std::string& line, std::size_t columns);
    // The time shown after the bar: the time left while the estimate made at the bar's last
    // move still holds, else the time the step has run; empty for short steps.
    static std::string TimeText(long long elapsedMs, long long leftAtMoveMs, long long sinceMoveMs,
                                bool estimate);

private:
    void Draw();
    void EndLine();
    std::string Coloured(const std::string& text, StatusColour colour) const;
    std::size_t Columns() const;

    std::FILE* m_out;
    // The escape sequence of a foreground colour; empty without colour.
    std::string Foreground(Rgb c) const;

    bool m_terminal;
    bool m_useColour; // on a terminal, unless NO_COLOR or TERM=dumb says otherwise
    std::string m_raw;  // the status text as the running line holds it
    std::string m_line; // its display form
    StatusColour m_lineColour = StatusColour::Default;
    bool m_written = true; // m_line has been written in full (plain output)
    bool m_open = false;   // a line is being drawn on the terminal
    StatusColour m_colour = StatusColour::Default;
    std::uint32_t m_barPos = 0;
    Rgb m_barColour = BAR_COLOUR_DEFAULT;
    std::string m_barShown;
    std::chrono::steady_clock::time_point m_stepStart;
    std::chrono::steady_clock::time_point m_lastMove; // last increase of the bar's position
    long long m_leftAtMoveMs = -1;                    // the time left estimated then
};

// The console as the window around the unattended run: it only colours the status line.
class ConsoleWindow final : public RunWindow {
public:
    explicit ConsoleWindow(ConsoleStatus& console) : m_console(console) {}
    void SetStatusColour(StatusColour colour) override { m_console.SetColour(colour); }

private:
    ConsoleStatus& m_console;
};

} // namespace qir::cli
