#include "ui/TextLine.h"

#include "front/OutcomeTexts.h"
#include "front/RunningLine.h"

#include <QPalette>

namespace qir {

namespace {
QColor ToQColor(Rgb c) {
    return QColor(c.red, c.green, c.blue);
}
} // namespace

CTextLine::CTextLine(QWidget* parent) : QLabel(parent) {
    // Plain text always: the prompt begins with '<' and must never be read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoFillBackground(true);
    m_crBack = StatusBackColour(StatusColour::Default);
    m_crShown = m_crBack;
    ApplyColours();
    setText(QString::fromStdString(m_text));
}

void CTextLine::ApplyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(m_crShown));
    p.setColor(QPalette::WindowText, ToQColor(STATUS_TEXT_COLOUR));
    setPalette(p);
}

void CTextLine::PrintText(std::string_view text) {
    m_text = RunningLine::NextText(m_text, text);
    if (m_crShown != m_crBack) {
        m_crShown = m_crBack;
        ApplyColours();
    }
    // One line on screen: a line feed that closes a running line shows as a blank.
    QString shown = QString::fromStdString(m_text);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(shown);
    setToolTip(shown);
    const int needed = fontMetrics().horizontalAdvance(shown) + 2 * margin() + 8;
    // Only an outcome (shown in its colour) widens the window; the running lines of a load or
    // an update pass, and the tool tip has them.
    if (m_tooNarrow && needed > width() && m_crShown != StatusBackColour(StatusColour::Default))
        m_tooNarrow(needed);
    if (m_bNotify && m_notify)
        m_notify();
}

} // namespace qir
