#pragma once
// The process exit codes of both front ends, stated once: the console and the dialog's
// unattended run (-F) end with the code of their result's class, so that a script tells what
// went wrong from the exit code alone, no code means two things, and no failure reads as
// success. The full 32-bit result stays in the console's "result 0x" line, the log and the
// JSON output. The codes of the front end itself follow the sysexits convention and the
// shell's 128 + signal number, apart from every class.

#include "core/ResultCodes.h"

namespace qir {

// The classes of a run's result, in the order of their exit codes.
enum class ExitClass : int {
    Success = 0,        // the run did what it was asked
    ToolFailed = 1,     // the tool itself (memory, a worker thread, a temporary file)
    NoCamera = 2,       // no camera, or several cameras and no port chosen
    WrongCamera = 3,    // the packet is not for this camera (type, version limit, variant,
                        // serial number, a device it names)
    PacketUnusable = 4, // the packet file cannot be read or is not a valid packet
    CameraLost = 5,     // the camera left during the run, did not come back or did not answer
    DeviceFailed = 6,   // a device refused or failed a step, or the camera is not done after it
    MemoryDiffers = 7,  // the camera's memory differs from the packet (verify, read-back)
};

inline constexpr int EXIT_USAGE = 64;          // wrong command line
inline constexpr int EXIT_REPLAY_DIFFERS = 65; // the run left the capture it replayed
inline constexpr int EXIT_CONFIG = 78;         // a description, capture or setting cannot be read
inline constexpr int EXIT_SIGNAL_BASE = 128;

ExitClass ClassOfResult(Result r);
// The exit code of a run's result: its class's number.
int ProcessExitCode(Result r);
// 128 + the signal number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
int InterruptExitCode(int signo);

// The worse of two exit codes, for a run on several cameras. From harmless to worst: success,
// no camera, packet unusable, wrong camera, memory differs, device failed, camera lost, the
// tool failed, and then the front end's own codes (a run that did not go as asked at all).
int WorseExitCode(int a, int b);

} // namespace qir
