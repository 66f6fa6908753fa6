#pragma once
// Cameras for tests of one command or one procedure: the sample camera, with every memory
// command accepted in either firmware and flash that works at once, so that such a test looks
// at the command and not at the camera's personality or its timing. Tests of whole runs use the
// sample camera itself.

#include "sim/SimCameraConfig.h"

namespace qir::test {

inline sim::SimCameraConfig ProcedureCamera() {
    sim::SimCameraConfig c = sim::DefaultSimCameraConfig();
    for (sim::SimDeviceConfig& d : c.devices) {
        d.access = sim::SimMemoryAccess::Both;
        d.sectorEraseMs = 0;
        d.pageProgramMs = 0;
        d.readMsPerKiB = 0;
        d.checksumMsPerKiB = 0;
    }
    return c;
}

} // namespace qir::test
