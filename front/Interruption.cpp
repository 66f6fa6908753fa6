/*
 * Keeps the fixed signal tables and the rule that a stop request is held, and counted, only while
 * a camera change is open.
 */
#include "front/Interruption.h"

#include "core/StringTable.h"

#include <array>
#include <csignal>

namespace qir {

namespace {
constexpr std::array<int, 3> INTERRUPT_SIGNALS = {SIGINT, SIGTERM, SIGHUP};
} // namespace

std::span<const int> InterruptSignals() {
    return INTERRUPT_SIGNALS;
}

bool IsInterruptSignal(int signo) {
    for (const int s : INTERRUPT_SIGNALS)
        if (s == signo)
            return true;
    return false;
}

std::string SignalName(int signo) {
    switch (signo) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    // SIGPIPE has a name here but is not an interrupt signal, so IsInterruptSignal answers false
    // for it.
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "signal " + std::to_string(signo);
    }
}

std::string HeldInterruptText() {
    return std::string(LoadString(IDS_CANNOT_CLOSE));
}

InterruptAction InterruptRules::OnInterrupt() {
    if (CameraChanging()) {
        ++m_nHeld;
        return InterruptAction::Hold;
    }
    return InterruptAction::Stop;
}

} // namespace qir
