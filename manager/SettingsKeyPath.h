#pragma once
// The process-wide key path under which the front end keeps its persisted settings. The dialog
// fills it first; the manager's Init fills it only when it is still empty (a front end without
// a dialog).

#include <string>

namespace qir {

inline constexpr const char* SETTINGS_KEY_BASE = "Software\\QIR AG\\";
inline constexpr const char* SETTINGS_KEY_SUFFIX = " Prog-Utility";

const std::string& GetSettingsKeyPath();
void SetSettingsKeyPath(std::string path);

} // namespace qir
