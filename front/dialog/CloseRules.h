#pragma once
// Whether the dialog may close, one rule for every way a close is asked for: the title-bar
// button, the window manager, the Close button, Escape, Enter and a termination signal.
//
// - While an update runs (Program Camera, or the unattended run while its close command is off)
//   a close is refused: the window stays and the user is told why. A signal is held instead and
//   carried out once the update has ended, so that no camera is left half programmed.
// - While a packet loads (or the unattended run is under way) a close or a signal is deferred:
//   the window must not go away under the running load; it closes once the load has ended.
// - Otherwise the window closes at once.

namespace qir {

enum class CloseAction { Close, Refuse, Defer };

class CloseRules {
public:
    void BeginUpdate() { m_bUpdateActive = true; }
    void EndUpdate() { m_bUpdateActive = false; }
    bool UpdateActive() const { return m_bUpdateActive || !m_bSystemClose; }

    // The window's own close command; the unattended run turns it off while it programs.
    void EnableSystemClose(bool on) { m_bSystemClose = on; }

    // A packet load or the unattended run; may nest.
    void BeginOperation() { ++m_operations; }
    void EndOperation() {
        if (m_operations > 0)
            --m_operations;
    }
    bool Busy() const { return m_operations > 0; }

    // A close request: what to do with it now. A deferred close is remembered.
    CloseAction OnCloseRequest();
    // A termination signal: refused never; held during an update, deferred during an
    // operation, else a close at once. The signal is remembered for the exit code.
    CloseAction OnInterrupt(int signo);

    // True when nothing runs any more and a close was deferred or a signal held: the dialog
    // closes now.
    bool CloseDue() const;
    // The signal that ends the dialog, 0 when none arrived.
    int InterruptSignal() const { return m_signal; }

private:
    bool Idle() const { return !UpdateActive() && !Busy(); }

    bool m_bUpdateActive = false;
    bool m_bSystemClose = true;
    int m_operations = 0;
    bool m_closePending = false;
    int m_signal = 0;
};

// Exit code of a dialog that a signal ended: a failed run keeps its own code (a failure must
// stay visible); otherwise 128 + the signal number, as a shell reports it.
int DialogExitCode(unsigned result, int signo);

} // namespace qir
