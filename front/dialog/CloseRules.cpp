/*
 * Turns each close request or signal into Close, Refuse or Defer, from the update flag, the
 * system-close switch and the operation count. A deferred close waits until CloseDue finds the
 * dialog idle.
 */
#include "front/dialog/CloseRules.h"

#include "front/ExitCodes.h"
#include "front/UnattendedRun.h"

namespace qir {

CloseAction CloseRules::OnCloseRequest() {
    if (UpdateActive())
        return CloseAction::Refuse;
    if (Busy()) {
        m_closePending = true;
        return CloseAction::Defer;
    }
    return CloseAction::Close;
}

CloseAction CloseRules::OnInterrupt(int signo) {
    // Only the first signal is kept, so the exit code reports that one.
    if (m_signal == 0)
        m_signal = signo;
    if (Idle())
        return CloseAction::Close;
    m_closePending = true;
    return CloseAction::Defer;
}

bool CloseRules::CloseDue() const {
    return m_closePending && Idle();
}

int DialogExitCode(unsigned result, int signo) {
    if (signo == 0 || result != RESULT_OK)
        return ProcessExitCode(result);
    return InterruptExitCode(signo);
}

} // namespace qir
