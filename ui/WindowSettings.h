#pragma once
// The dialog's position in the user's settings (QSettings: on Linux an INI file under
// $XDG_CONFIG_HOME, "QIR AG/Public Prog-Utility.conf", group "Programmer", integer values
// "WinLeft" and "WinTop"). Read once when the dialog starts, written once after its window is
// gone. Every failure is silent: the position then stays as it is. Beside it, in the same
// group: the folder of the last packet loaded ("LastPacketFolder") and whether the camera panel
// is open ("CameraPanel").

#include "front/dialog/WindowPosition.h"

#include <QString>

namespace qir {

// False where the platform neither places windows nor reports where they are (Wayland): the
// position is then neither read nor written.
bool WindowPositionPersists();

// The stored position checked against the virtual desktop; 100, 100 where nothing valid is
// stored. Creates the settings file when there is none.
WindowPos ReadWindowPosition();
void WriteWindowPosition(const WindowPos& pos);

// Where the file dialog opens: the folder of the last packet loaded; empty when none is stored
// or it is gone.
QString ReadLastPacketFolder();
void WriteLastPacketFolder(const QString& folder);
// The camera panel's state; closed when nothing is stored.
bool ReadCameraPanelOpen();
void WriteCameraPanelOpen(bool open);
// The file dialog's filter for every file, in the user's language.
QString AllFilesFilter();

} // namespace qir
