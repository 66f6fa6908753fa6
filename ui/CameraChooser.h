#pragma once
// The chooser the dialog shows when more than one camera is attached and none is chosen: one
// line per camera (port, serial number, state). Modal; only where no operation runs.

#include "front/CameraLook.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace qir {

// The chosen camera's port; nothing when the user cancels.
std::optional<std::string> ChooseCamera(QWidget* parent, const std::vector<CameraChoice>& cameras);

} // namespace qir
