#pragma once
// CTextLine: the dialog's one-line status display. It is a label and a CTextOut, so the
// manager prints its messages to it. It extends a running line as RunningLine says, paints its
// background in the colour that was set when its text last changed (a failure text stays red
// until the next text), and after each change lets the dialog process pending events.

#include "core/TextOut.h"
#include "front/ProgressBar.h"

#include <QLabel>

#include <functional>
#include <string>

namespace qir {

inline constexpr Rgb STATUS_TEXT_COLOUR{0, 0, 0};

class CTextLine final : public QLabel, public CTextOut {
    Q_OBJECT
public:
    explicit CTextLine(QWidget* parent = nullptr);

    void PrintText(std::string_view text) override;
    // Shows nothing: the status line shows only the wide-text form.
    void PrintTextA(std::string_view) override {}

    // The colour for the next text; the current text keeps the colour it was shown in.
    void SetBackColor(Rgb colour) { m_crBack = colour; }
    // Called after every text change (the dialog's message processing); an empty function, or
    // notification switched off, tells nobody.
    void SetNotify(std::function<void()> notify) { m_notify = std::move(notify); }
    void SetNotifyEnabled(bool on) { m_bNotify = on; }
    // Called with the width an outcome text (one shown in a colour) needs when it is wider than
    // the line (the dialog widens itself as far as the screen allows); the whole text of every
    // line is also its tool tip.
    void SetTooNarrow(std::function<void(int needed)> hook) { m_tooNarrow = std::move(hook); }

    // The text as the running-line rules keep it (line feeds included).
    const std::string& Text() const { return m_text; }
    // The colour the current text is shown in.
    Rgb ShownBackColor() const { return m_crShown; }

private:
    std::function<void(int)> m_tooNarrow;
    void ApplyColours();

    std::string m_text = " ";
    Rgb m_crBack{248, 252, 252};
    Rgb m_crShown{248, 252, 252};
    bool m_bNotify = true;
    std::function<void()> m_notify;
};

} // namespace qir
