/*
 * Builds one run's simulated camera from a description file and records where it lives and its
 * state file. If a saved state exists, it is restored into the new camera before the description's
 * faults are installed. Save writes that state back for the next process.
 */
#include "sim/SimCameraSession.h"

#include <system_error>

namespace qir::sim {

bool SimCameraSession::Open(const std::filesystem::path& descriptionPath, std::string& error) {
    SimCameraDescription description;
    if (!LoadSimCameraDescription(descriptionPath, description, error))
        return false;
    auto camera = std::make_shared<SimCamera>(std::move(description.config));
    std::error_code ec;
    // A missing state file means a fresh camera. Anything else found at the path, even a dangling
    // link, goes to LoadState, and LoadState's error fails Open.
    if (!description.stateFile.empty() &&
        std::filesystem::symlink_status(description.stateFile, ec).type() !=
            std::filesystem::file_type::not_found) {
        if (!camera->LoadState(description.stateFile, error))
            return false;
    }
    for (const SimFault& f : description.faults)
        camera->InjectFault(f);
    // A power cut saves the state at once, so the next process finds the camera as it was cut.
    if (!description.stateFile.empty())
        camera->SetStateFile(description.stateFile);
    // Members change only after every step has succeeded, so a failed Open leaves the previous
    // session as it was.
    m_camera = std::move(camera);
    m_stateFile = std::move(description.stateFile);
    m_port = std::move(description.port);
    m_usb2Port = std::move(description.usb2Port);
    return true;
}

bool SimCameraSession::Save(std::string& error) const {
    // Without a successful Open or a state file, there is nothing to write, and that counts as
    // success.
    if (!m_camera || m_stateFile.empty())
        return true;
    return m_camera->SaveState(m_stateFile, error);
}

} // namespace qir::sim
