/*
 * Runs one Result-returning body on a thread made by a swappable launcher. The worker stores its
 * result and sets the done flag under the mutex before it notifies, and WaitFor and ExitCode read
 * that flag under the same lock, so they never see a result without it. The destructor joins,
 * which keeps the captured this alive for the whole run.
 */
#include "engine/WorkerThread.h"

#include "core/TickClock.h"

#include <atomic>
#include <system_error>

namespace qir {
namespace {

std::thread LaunchStdThread(std::function<void()> run) {
    return std::thread(std::move(run));
}

std::atomic<CWorkerThread::Launcher> g_launcher{&LaunchStdThread};

} // namespace

void CWorkerThread::SetLauncher(Launcher launcher) {
    g_launcher.store(launcher ? launcher : &LaunchStdThread);
}

CWorkerThread::~CWorkerThread() {
    Join();
}

Result CWorkerThread::Start(std::function<Result()> body) {
    try {
        m_thread = g_launcher.load()([this, body = std::move(body)] {
            const Result r = body();
            std::lock_guard lock(m_mutex);
            m_result = r;
            m_done = true;
            m_ended.notify_all();
        });
    } catch (const std::system_error&) {
        return ERR_THREAD_CREATE;
    }
    // A launcher that returns an empty thread instead of throwing also counts as a refused
    // creation.
    return m_thread.joinable() ? RESULT_OK : ERR_THREAD_CREATE;
}

bool CWorkerThread::WaitFor(std::uint32_t ms) {
    std::unique_lock lock(m_mutex);
    return WaitTicks(m_ended, lock, ms, [this] { return m_done; });
}

Result CWorkerThread::ExitCode() {
    std::lock_guard lock(m_mutex);
    return m_done ? m_result : ERR_THREAD_TIMEOUT;
}

void CWorkerThread::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qir
