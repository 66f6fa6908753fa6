// The calling thread's side of the erase and pre-programming workers: wait in short slices,
// report a progress step after each, and take the worker's result when it ends.
#include "engine/ProgEngine.h"

#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/WorkerThread.h"

#include <algorithm>

namespace qir {
namespace {

// A worker's exit code that says it is still running (the value a thread reads as long as it
// has not ended); it cannot be told apart from a result, so it counts as a missed deadline.
constexpr Result STILL_ACTIVE = 259;

} // namespace

Result CProgEngine::WaitForWorker(CWorkerThread& worker, int i, std::uint32_t t0,
                                  std::uint32_t deadline, std::uint32_t poll, std::uint32_t maxnum,
                                  std::uint32_t state, const char* procedure,
                                  const char* stateName) {
    const auto dev = static_cast<std::uint32_t>(i);
    Result result = ERR_THREAD_TIMEOUT;
    std::uint32_t num = 1;
    while (TicksSince(t0) < deadline) {
        if (worker.WaitFor(poll)) {
            result = worker.ExitCode();
            if (result == STILL_ACTIVE)
                result = ERR_THREAD_TIMEOUT;
            num = 100;
            break;
        }
        m_pLog->Write(LOG_TRACE, "%s: call progstate state %s devid %d num %d maxnum %d", procedure,
                      stateName, i, static_cast<int>(num), static_cast<int>(maxnum));
        Report(state, dev, num, maxnum);
        num = std::min(num + 1, maxnum);
    }
    Report(state, dev, num, maxnum);
    return result;
}

} // namespace qir
