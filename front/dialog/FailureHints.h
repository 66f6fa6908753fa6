#pragma once
// The cause of a failed load and what to do next, in words, beside the failure text itself:
// no camera, several cameras, a camera of another type, a version limit of the packet (which
// device, which limit), a damaged or unreadable file.

#include "core/ResultCodes.h"
#include "engine/ProgEngine.h"

#include <optional>
#include <string>

namespace qir {

struct LoadFailureFacts {
    int cameras = 0; // devices of the camera's set found on the bus
    std::optional<CProgEngine::BrokenLimit> limit;
};

// Empty for a result that needs no more words (or has none yet).
std::string LoadFailureHint(Result r, const LoadFailureFacts& facts);

} // namespace qir
