#pragma once
// The console's signal handling. SIGINT, SIGTERM and SIGHUP are blocked in every thread of the
// process and taken by one watching thread (sigtimedwait), so a signal never interrupts a device
// step in the middle; SIGPIPE is ignored, so output that cannot be written is dropped and the
// run and its log go on.
//
// What a signal does follows InterruptRules: while the camera is being changed it is held (the
// text of string 1003 on stderr, an entry in the log, the run goes on to its end); otherwise
// the run ends at once: an entry naming the signal, the log's trailer, the private temporary
// directories removed, a last line on standard output, exit 128 + the signal number. The
// decision and the start of camera work share one lock, so a run never begins to change the
// camera while it is being ended.

#include "core/ProgLog.h"
#include "front/Interruption.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace qir::cli {

class SignalWatch {
public:
    // Blocks the interrupt signals in the calling thread, and so in every thread it starts
    // later, and ignores SIGPIPE. Called first thing in main, before any thread exists.
    static void BlockSignals();

    // Starts the watching thread.
    explicit SignalWatch(std::FILE* out);
    // Stops the watching thread; signals that arrive later stay pending until the process ends
    // with its own result.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    void SetLog(CProgLog* log);

    // Brackets work that changes the camera.
    void BeginCameraChange();
    void EndCameraChange();

    // The run has reached its end: from now on signals are held, so that the result of a run
    // that changed the camera is printed and becomes the exit code.
    void Finish();

private:
    void Watch();
    void OnSignal(int signo);
    [[noreturn]] void Stop(int signo);

    std::FILE* m_out;
    std::mutex m_mutex;
    InterruptRules m_rules;
    CProgLog* m_pLog = &CProgLog::Discard();
    bool m_finished = false;
    // The watching thread sleeps until a signal arrives or the destructor wakes it: no poll.
    int m_signalFd = -1; // signalfd of the interrupt signals
    int m_wakeFd = -1;   // eventfd the destructor writes
    std::thread m_thread;
};

} // namespace qir::cli
