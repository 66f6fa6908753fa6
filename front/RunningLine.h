#pragma once
// The text rules of the one-line status display. Successive prints extend a running line (a
// text containing "..." and no line feed), a line feed closes it, and a line feed in the middle
// of a text is shown as three blanks. The class keeps the current text and is a CTextOut, so
// the manager prints to it; the dialog's status line and the console draw what it holds.

#include "core/TextOut.h"

#include <functional>
#include <string>
#include <string_view>

namespace qir {

class RunningLine final : public CTextOut {
public:
    // Called after every change of the text with the new text (the dialog pumps its messages
    // here; the console draws the line).
    using NotifyHook = std::function<void(const std::string& text)>;

    // Whether a print continues the text `current` (a running line: its first "..." is not at
    // the very start, and no line feed has closed it).
    static bool Continues(std::string_view current);
    // The text a print of `printed` makes of the current text `current`.
    static std::string NextText(std::string_view current, std::string_view printed);

    void PrintText(std::string_view text) override;
    // Shows nothing, as the status line does.
    void PrintTextA(std::string_view) override {}

    const std::string& Text() const { return m_text; }
    // Replaces the text without the print rules (initial text); the hook is not called.
    void SetText(std::string text) { m_text = std::move(text); }
    // An empty hook tells nobody.
    void SetNotifyHook(NotifyHook hook) { m_notify = std::move(hook); }

private:
    std::string m_text = " "; // the control's initial text
    NotifyHook m_notify;
};

} // namespace qir
