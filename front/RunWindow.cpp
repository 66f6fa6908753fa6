/*
 * Sets the status colour, prints the outcome text, then puts the default colour back for later
 * prints.
 */
#include "front/RunWindow.h"

namespace qir {

void ShowOutcome(RunWindow& window, CTextOut& status, const std::string& text,
                 StatusColour colour) {
    window.SetStatusColour(colour);
    status.PrintText(text);
    window.SetStatusColour(StatusColour::Default);
}

} // namespace qir
