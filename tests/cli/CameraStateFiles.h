#pragma once
// The simulated camera as a console run leaves it: a description of the sample camera with a
// state file in a test's folder, the camera loaded back from that file, and the images of a
// packet file as the programmer reads them.

#include "sim/SimCamera.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qir::test {

// The images of a (not combined) packet file, by DevCode.
std::map<std::uint16_t, std::vector<std::uint8_t>> PacketImages(const std::filesystem::path& p);

// Writes the sample camera with the state file "camera.state" and `faults` (JSON objects,
// comma-separated) into dir/camera.json; returns the QIR_SIM_CAMERA setting that names it.
std::string Description(const TempDir& dir, const std::string& faults);

// The camera of dir/camera.json, powered on from its state file.
std::unique_ptr<sim::SimCamera> LoadedCamera(const TempDir& dir);

} // namespace qir::test
