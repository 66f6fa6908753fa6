#include "front/RunningLine.h"

namespace qir {

bool RunningLine::Continues(std::string_view current) {
    const std::size_t dots = current.find("...");
    return dots != std::string_view::npos && dots > 0 &&
           current.find('\n') == std::string_view::npos;
}

std::string RunningLine::NextText(std::string_view current, std::string_view printed) {
    std::string text = Continues(current) ? std::string(current) : std::string("   ");
    text += printed;

    // A line feed among the last three characters stays (it closes the line); one before them
    // would split the one-line display, so every line feed becomes three blanks.
    const std::size_t feed = text.find('\n');
    if (feed != std::string::npos && text.size() > 3 && feed < text.size() - 3) {
        std::string joined;
        for (const char c : text) {
            if (c == '\n')
                joined += "   ";
            else
                joined += c;
        }
        text = std::move(joined);
    }
    return text;
}

void RunningLine::PrintText(std::string_view text) {
    m_text = NextText(m_text, text);
    if (m_notify)
        m_notify(m_text);
}

} // namespace qir
