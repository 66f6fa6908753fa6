#pragma once
// The dialog's position in the user's settings (QSettings: on Linux an INI file under
// $XDG_CONFIG_HOME, "QIR AG/Public Prog-Utility.conf", group "Programmer", integer values
// "WinLeft" and "WinTop"). Read once when the dialog starts, written once after its window is
// gone. Every failure is silent: the position then stays as it is.

#include "front/WindowPosition.h"

namespace qir {

// False where the platform neither places windows nor reports where they are (Wayland): the
// position is then neither read nor written.
bool WindowPositionPersists();

// The stored position checked against the virtual desktop; 100, 100 where nothing valid is
// stored. Creates the settings file when there is none.
WindowPos ReadWindowPosition();
void WriteWindowPosition(const WindowPos& pos);

} // namespace qir
