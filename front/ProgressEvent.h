#pragma once
// One progress report of the engine, read once where it enters the front end. The engine's
// callback packs different things into its two numbers by state word: a count, an error code,
// a block number, the start and end ticks of a step or the time a wait has run. Past this point
// the front end works on named fields, keyed by the step.

#include "core/ResultCodes.h"

#include <cstdint>

namespace qir {

enum class ProgressStep : std::uint8_t {
    Other, // selection and deselection of a device: nothing to show
    Erase, // the device steps
    Program,
    ProgramChecksum, // the checksum the camera computes after programming
    Read,
    Verify,
    Preprogram, // the FX3's firmware loaded into its RAM
    Reboot,     // the camera steps: the reboot command and the reboot's end
    RebootWait, // the wait the packet declares
    Reconnect,  // the wait for the camera to come back
};

enum class ProgressPhase : std::uint8_t {
    Start,   // a step begins
    Advance, // a step moves on
    End,     // a step ended, done or failed
    Other,   // a report within a step that moves nothing
};

struct ProgressEvent {
    ProgressStep step = ProgressStep::Other;
    ProgressPhase phase = ProgressPhase::Other;
    bool failed = false;
    bool camera = false;      // a step of the whole camera, not of one device
    std::uint32_t device = 0; // the device's index; CAMERA_DEV_ID for the camera's steps
    // Advance of a device step: reports so far of `total`; a failed verify: the block that
    // differs.
    std::uint32_t done = 0;
    // Start and Advance of a device step: the count of reports; Start of a reboot: the wait it
    // announces in milliseconds.
    std::uint32_t total = 0;
    // End: the step's time; Advance of a wait: the time it has run so far.
    std::uint32_t elapsedMs = 0;
    Result result = RESULT_OK; // a failed step's error code
    // The report as the engine sent it, for the diagnostic log entries that show it.
    std::uint32_t state = 0;
    std::uint32_t num = 0;
    std::uint32_t maxnum = 0;
};

ProgressEvent ReadProgress(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                           std::uint32_t maxnum);

// True for a report that begins a step the user sees (an erase, programming, read-back,
// verify, pre-programming or a reboot), also when it failed at once.
bool BeginsAStep(const ProgressEvent& event);

} // namespace qir
