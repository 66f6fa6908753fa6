#pragma once
// Reading a simulated camera's description from JSON (format: README, "Simulated camera";
// example: samples/camera.json). Numbers may be JSON numbers or strings in decimal or 0x hex.
// A key the format does not know is refused, so that a misspelt fault or option never passes
// unnoticed; every error names the key and the problem.

#include "sim/SimCameraConfig.h"
#include "sim/SimFault.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qir::sim {

// Limits of a description: the camera model keeps untouched memory unallocated, but a
// description must still describe a camera that fits in a test machine.
inline constexpr std::size_t SIM_MAX_DEVICES = 64;
inline constexpr std::uint64_t SIM_MAX_DEVICE_MEMORY = 256ull << 20;
inline constexpr std::uint64_t SIM_MAX_TOTAL_MEMORY = 1ull << 30;
inline constexpr std::size_t SIM_MAX_FAULTS = 256;
inline constexpr std::size_t SIM_MAX_DESCRIPTION_BYTES = 1 << 20;

// Everything a description file says: the camera, the faults it shows from the start, and the
// file that keeps its state between processes (empty: none).
struct SimCameraDescription {
    SimCameraConfig config;
    std::vector<SimFault> faults;
    std::filesystem::path stateFile;
    std::string port = "1-1"; // where the camera is plugged in on the simulated bus
    std::string usb2Port;     // its port on the USB 2 bus (empty: the bus below, same path)
};

// False with a message in `error` when the text is not a valid description; the output is only
// changed on success. Fields left out keep the defaults of SimCameraConfig. A relative
// "stateFile" is taken relative to `baseDir`.
bool ParseSimCameraDescription(std::string_view text, const std::filesystem::path& baseDir,
                               SimCameraDescription& description, std::string& error);
// Reads the file (a regular file only, never blocking on a FIFO) and parses it.
bool LoadSimCameraDescription(const std::filesystem::path& path, SimCameraDescription& description,
                              std::string& error);

// The camera part alone.
bool ParseSimCameraJson(std::string_view text, SimCameraConfig& config, std::string& error);
bool LoadSimCameraJson(const std::filesystem::path& path, SimCameraConfig& config,
                       std::string& error);

} // namespace qir::sim
