#pragma once
// A short-lived worker thread that runs one function returning a Result while the calling thread
// waits for it in slices on the tick clock. The result travels back through the object, and the
// thread is always joined before the object goes away, so no worker outlives its caller.

#include "core/ResultCodes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qir {

class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread(); // joins
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the worker at once; ERR_THREAD_CREATE when the system cannot make the thread.
    Result Start(std::function<Result()> body);
    // Waits up to `ms` ticks for the worker to end; true once it has ended.
    bool WaitFor(std::uint32_t ms);
    // The worker's result once it has ended; ERR_THREAD_TIMEOUT while it still runs.
    Result ExitCode();
    // Waits for the worker's end without limit and joins it (nothing when none was started).
    void Join();

    // How threads are made; tests replace it to see what a refused thread creation does.
    using Launcher = std::thread (*)(std::function<void()> run);
    static void SetLauncher(Launcher launcher); // nullptr: std::thread

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    Result m_result = ERR_THREAD_TIMEOUT;
};

} // namespace qir
