#include "sim/SimCameraConfig.h"

#include "sim/SampleCameraJson.h"
#include "sim/SimCameraJson.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qir::sim {
namespace {

// The text is built in: a description that does not parse is a broken build, not a user's
// mistake, so there is nothing to recover and nothing to report but the cause.
SimCameraConfig ParseSampleCamera() {
    SimCameraDescription description;
    std::string error;
    if (!ParseSimCameraDescription(SampleCameraJson(), {}, description, error)) {
        std::fprintf(stderr, "built-in samples/camera.json: %s\n", error.c_str());
        std::abort();
    }
    // Faults and a state file belong to a run, not to the camera: the default camera has none.
    if (!description.faults.empty() || !description.stateFile.empty()) {
        std::fprintf(stderr,
                     "built-in samples/camera.json: faults or a state file in the sample\n");
        std::abort();
    }
    return description.config;
}

} // namespace

SimCameraConfig DefaultSimCameraConfig() {
    static const SimCameraConfig sample = ParseSampleCamera();
    return sample;
}

} // namespace qir::sim
