#include "cli/ConsoleStatus.h"

#include "core/Format.h"
#include "core/StringTable.h"
#include "core/PrintableText.h"
#include "front/RunningLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qir::cli {

namespace {

constexpr std::size_t BAR_WIDTH = 20;
// A step shows the time left once it has run this long.
constexpr auto LONG_STEP = std::chrono::seconds(2);

// The first `columns` characters of a UTF-8 text, never cutting a character in two.
std::string Fit(const std::string& text, std::size_t columns) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (count == columns)
            return text.substr(0, i);
        ++count;
    }
    return text;
}

std::size_t CountColumns(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

bool ColourWanted() {
    // https://no-color.org: any non-empty NO_COLOR turns colour off; so does a dumb terminal.
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return !(noColour && *noColour) && !(term && std::string(term) == "dumb");
}

ConsoleStatus::ConsoleStatus(std::FILE* out, bool terminal)
    : m_out(out), m_terminal(terminal), m_useColour(terminal && ColourWanted()),
      m_stepStart(std::chrono::steady_clock::now()) {}

std::string ConsoleStatus::Foreground(Rgb c) const {
    if (!m_useColour)
        return {};
    return FormatText("\x1b[38;2;%d;%d;%dm", c.red, c.green, c.blue);
}

std::string ConsoleStatus::Display(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    line = PrintableText(line);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string ConsoleStatus::BarText(std::uint32_t percent, const std::string& time,
                                   std::size_t width) {
    const std::size_t filled = std::min<std::size_t>(width, percent * width / 100);
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "literal" + temporary.
    std::string bar(1, '[');
    bar.append(filled, '#');
    bar.append(width - filled, '.');
    bar += ']';
    bar += FormatText(" %3u%%", percent);
    return bar + time;
}

std::string ConsoleStatus::TimeText(long long elapsedMs, long long leftAtMoveMs,
                                    long long sinceMoveMs, bool estimate) {
    if (elapsedMs < std::chrono::duration_cast<std::chrono::milliseconds>(LONG_STEP).count())
        return std::string();
    // An estimate that has run out (the step takes longer than its progress promised, or the
    // bar stands still while the step goes on) is not shown counting at "~1s": the time the
    // step has run is shown instead.
    const long long left = leftAtMoveMs - sinceMoveMs;
    if (estimate && leftAtMoveMs >= 0 && left > 0)
        return FillIn(Translate(" ~{1}s left"), {std::to_string((left + 999) / 1000)});
    return FormatText(" %llds", elapsedMs / 1000);
}

std::string ConsoleStatus::FitLine(const std::string& line, std::size_t columns) {
    return Fit(CompactStars(line, columns), columns);
}

std::string ConsoleStatus::CompactStars(const std::string& line, std::size_t columns) {
    std::size_t stars = 0;
    while (stars < line.size() && line[line.size() - 1 - stars] == '*')
        ++stars;
    std::string out = line;
    const std::size_t length = CountColumns(line);
    if (length > columns && stars > 0) {
        const std::size_t excess = length - columns;
        // At least one star stays, so that a waiting line still shows that it waits.
        const std::size_t keep = stars > excess ? stars - excess : 1;
        out = line.substr(0, line.size() - stars) + std::string(keep, '*');
    }
    return out;
}

std::size_t ConsoleStatus::Columns() const {
    winsize size{};
    if (ioctl(fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string ConsoleStatus::Coloured(const std::string& text, StatusColour colour) const {
    if (!m_useColour || colour == StatusColour::Default)
        return text;
    const Rgb back = StatusBackColour(colour);
    return FormatText("\x1b[30;48;2;%d;%d;%dm", back.red, back.green, back.blue) + text + "\x1b[0m";
}

void ConsoleStatus::OnStatus(const std::string& text) {
    const bool grows = RunningLine::Continues(m_raw) && text.starts_with(m_raw);
    m_raw = text;
    const std::string line = Display(text);
    if (grows) {
        if (line == m_line)
            return;
        m_line = line;
        if (m_terminal)
            Draw();
        else
            m_written = false; // written once it stops growing
        return;
    }
    EndLine();
    m_line = line;
    m_lineColour = m_colour;
    if (m_line.empty()) {
        // A blank status line (a lone line feed) is not worth a line of its own.
        m_written = true;
        return;
    }
    if (m_terminal) {
        Draw();
    } else if (RunningLine::Continues(text)) {
        m_written = false; // it may grow: written once it is complete
    } else {
        std::fprintf(m_out, "%s\n", m_line.c_str());
        std::fflush(m_out);
        m_written = true;
    }
}

void ConsoleStatus::OnPercent(const std::string& text) {
    if (m_terminal)
        return;
    std::fprintf(m_out, "   %s\n", PrintableText(text).c_str());
    std::fflush(m_out);
}

void ConsoleStatus::OnBar(const ProgressBarState& bar) {
    const std::uint32_t pos = bar.GetPos();
    const auto now = std::chrono::steady_clock::now();
    if (pos == 0 || pos < m_barPos) {
        m_stepStart = now;
        m_lastMove = now;
        m_leftAtMoveMs = -1;
    } else if (pos > m_barPos) {
        // The estimate is made when the bar moves: the rate of the step so far.
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_stepStart).count();
        m_lastMove = now;
        m_leftAtMoveMs = pos < PROGRESS_RANGE ? ms * (PROGRESS_RANGE - pos) / pos : 0;
    }
    m_barPos = pos;
    m_barColour = bar.BarColour();
    if (!m_terminal || !m_open)
        return;
    Draw();
}

void ConsoleStatus::Draw() {
    std::string bar;
    if (m_barPos > 0) {
        const auto now = std::chrono::steady_clock::now();
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const long long elapsed = duration_cast<milliseconds>(now - m_stepStart).count();
        const long long sinceMove = duration_cast<milliseconds>(now - m_lastMove).count();
        const bool estimate = m_barPos >= PROGRESS_DEFAULT_STEP && m_barPos < PROGRESS_RANGE;
        const std::uint32_t percent = m_barPos * 100 / PROGRESS_RANGE;
        bar = "  ";
        bar += BarText(percent, TimeText(elapsed, m_leftAtMoveMs, sinceMove, estimate), BAR_WIDTH);
    }
    const std::string shown = m_line + bar + Foreground(m_barColour);
    if (m_open && shown == m_barShown)
        return;
    m_barShown = shown;

    const std::size_t columns = Columns();
    const std::size_t room = columns > bar.size() + 1 ? columns - bar.size() - 1 : 0;
    std::string out(1, '\r');
    out += Coloured(FitLine(m_line, room), m_lineColour);
    if (!bar.empty())
        out += m_useColour ? Foreground(m_barColour) + bar + "\x1b[0m" : bar;
    out += "\x1b[K";
    std::fputs(out.c_str(), m_out);
    std::fflush(m_out);
    m_open = true;
}

void ConsoleStatus::EndLine() {
    if (m_terminal) {
        if (m_open) {
            // The finished line keeps its full text; the bar belongs to the current line only.
            // A long text may wrap; a wait's run of stars is shortened to the width.
            const std::size_t columns = Columns();
            std::fprintf(
                m_out, "\r%s\x1b[K\n",
                Coloured(CompactStars(m_line, columns > 1 ? columns - 1 : columns), m_lineColour)
                    .c_str());
            m_open = false;
            m_barShown.clear();
        }
    } else if (!m_written) {
        std::fprintf(m_out, "%s\n", m_line.c_str());
        m_written = true;
    }
    std::fflush(m_out);
}

void ConsoleStatus::Finish() {
    EndLine();
}

} // namespace qir::cli
