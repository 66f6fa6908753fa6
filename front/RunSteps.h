#pragma once
// The manager operations that loading a packet and the unattended run call. The programming
// manager provides them (ManagerRunSteps); tests may give their own.

#include "core/ResultCodes.h"

#include <filesystem>
#include <string>

namespace qir {

class RunSteps {
public:
    virtual ~RunSteps() = default;
    // Loads a combined packet file (both packets, the FX3 image kept aside).
    virtual Result SplitPacketFile(const std::filesystem::path& path) = 0;
    virtual Result RunUpdate() = 0;
    virtual Result OnVerifyCameraFW() = 0;
    // What the camera ran when the packet was loaded, in words, when it asks for more than a
    // plain update; empty otherwise.
    virtual std::string FoundStateText() const { return {}; }
    // After a failed run: which step failed and what to do next (see UpdateFailureDetails).
    virtual std::string FailureDetails(Result r, bool dialog) const {
        (void)r;
        (void)dialog;
        return {};
    }
};

} // namespace qir
