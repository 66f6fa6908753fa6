#pragma once
// What loading a packet and the unattended run do to the window around them: buttons, the
// window's close command, the path field, the status line's colour and the message pump. The
// dialog implements them over its controls; the console has no buttons and leaves them out.

#include "core/TextOut.h"
#include "front/OutcomeTexts.h"

#include <string>

namespace qir {

enum class Button { LoadPacket, ProgramCamera, Close };

class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual void EnableButton(Button, bool) {}
    // The window's own close command (caption button, system menu).
    virtual void EnableSystemClose(bool) {}
    virtual void ShowPacketPath(const std::string&) {}
    virtual void FocusButton(Button) {}
    // Colour of the status line from its next change on.
    virtual void SetStatusColour(StatusColour) {}
    // Processes pending window messages without waiting.
    virtual void DoMessages() {}
    // False for a front end without buttons (the console): texts that ask for a button are
    // left out.
    virtual bool HasButtons() const { return true; }
};

// An outcome on the status line in its colour; the colour holds for this one change.
void ShowOutcome(RunWindow& window, CTextOut& status, const std::string& text,
                 StatusColour colour);

} // namespace qir
