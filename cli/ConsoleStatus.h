#pragma once
// Draws the status line and the progress bar on standard output, line by line as the status
// line shows its texts. On a terminal the current line is rewritten in place while a running
// line grows, with a text bar, its percentage and, during long steps, the time left after it.
// Elsewhere (a pipe, a file) only plain lines are written: a line once it is complete.

#include "front/OutcomeTexts.h"
#include "front/ProgressBarState.h"
#include "front/RunWindow.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace qir::cli {

class ConsoleStatus {
public:
    ConsoleStatus(std::FILE* out, bool terminal);

    // The status line's text changed (the running line's notify hook).
    void OnStatus(const std::string& text);
    // The progress bar changed.
    void OnBar(const ProgressBarState& bar);
    // Colour of the status line from its next change on.
    void SetColour(StatusColour colour) { m_colour = colour; }
    // Ends the current line; later output starts on a line of its own.
    void Finish();

    // How a status text looks on one line: line feeds as blanks, no trailing blanks.
    static std::string Display(const std::string& text);
    // The text bar: "[#####.....]  45%", with " ~12s left" when `leftMs` is given.
    static std::string BarText(std::uint32_t percent, long long leftMs, std::size_t width);

private:
    void Draw();
    void EndLine();
    std::string Coloured(const std::string& text, StatusColour colour) const;
    std::size_t Columns() const;

    std::FILE* m_out;
    bool m_terminal;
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
