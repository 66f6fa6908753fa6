#pragma once
// What a request to stop the program does to a run: a signal to the console (SIGINT, SIGTERM,
// SIGHUP), a close request to the dialog. While anything changes the camera (an update with its
// pre-programming and reboots, a verify run, which may pre-program and reboot too) the request
// is held: stopping there would leave a flash erased or the FX3 in its boot loader, so the run
// goes on to its end and ends with its own result, and the user is told why (string 1003).
// Outside such work the run ends at once and cleanly, with an exit code that names the signal.
//
// Plain rules without a lock and without signal plumbing: the console and the dialog each
// deliver their requests in their own way and ask these rules what to do.

#include "front/ExitCodes.h"

#include <cstdint>
#include <span>
#include <string>

namespace qir {


// SIGINT, SIGTERM and SIGHUP.
std::span<const int> InterruptSignals();
bool IsInterruptSignal(int signo);
// "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for others.
std::string SignalName(int signo);
// String 1003: "Application cannot be closed while firmware update active".
std::string HeldInterruptText();

enum class InterruptAction {
    Hold, // the camera is being changed: tell the user, go on
    Stop, // end the run now, cleanly
};

class InterruptRules {
public:
    // Brackets work that changes the camera; they nest.
    void BeginCameraChange() { ++m_nChanging; }
    void EndCameraChange() {
        if (m_nChanging > 0)
            --m_nChanging;
    }
    bool CameraChanging() const { return m_nChanging > 0; }

    // A stop request arrived: hold it while the camera is being changed, else stop.
    InterruptAction OnInterrupt();
    // Requests held so far.
    std::uint32_t HeldCount() const { return m_nHeld; }

private:
    std::uint32_t m_nChanging = 0;
    std::uint32_t m_nHeld = 0;
};

} // namespace qir
