#pragma once
// A simulated camera made from a description file for one run of a front end: the camera with
// the description's faults installed and, when the description names a state file, the state a
// previous process left in it. Save() writes the state back, as the camera would keep it.

#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qir::sim {

class SimCameraSession {
public:
    // False with a message naming the file and the problem when the description or its state
    // file cannot be used.
    bool Open(const std::filesystem::path& descriptionPath, std::string& error);
    // Writes the state file, if the description names one. True when there is nothing to do.
    bool Save(std::string& error) const;

    const std::shared_ptr<SimCamera>& Camera() const { return m_camera; }
    const std::filesystem::path& StateFile() const { return m_stateFile; }
    const std::string& Port() const { return m_port; }
    const std::string& Usb2Port() const { return m_usb2Port; }

private:
    std::shared_ptr<SimCamera> m_camera;
    std::filesystem::path m_stateFile;
    std::string m_port;
    std::string m_usb2Port;
};

} // namespace qir::sim
