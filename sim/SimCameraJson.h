#pragma once
// Reading a simulated camera's description from JSON (format: README, "Simulated camera";
// example: samples/camera.json). Numbers may be JSON numbers or strings in decimal or 0x hex.

#include "sim/SimCameraConfig.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qir::sim {

// False with a message in `error` when the text is not a valid description; `config` is only
// changed on success. Fields left out keep the values of SimCameraConfig's defaults.
bool ParseSimCameraJson(std::string_view text, SimCameraConfig& config, std::string& error);
bool LoadSimCameraJson(const std::filesystem::path& path, SimCameraConfig& config,
                       std::string& error);

} // namespace qir::sim
