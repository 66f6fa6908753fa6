#pragma once
// A camera that passes every exchange on to another one, but holds one command back for a while
// first: a camera command that takes longer than the engine is prepared to wait.

#include "camera/CamUpdate.h"
#include "core/TickClock.h"
#include "engine/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>

namespace qir::test {

class SlowCamera final : public CCamUpdate {
public:
    SlowCamera(CCamUpdate& inner, std::uint16_t slowCode, std::uint32_t delayTicks)
        : m_inner(inner), m_slowCode(slowCode), m_delay(delayTicks) {}

    Result Transfer(std::uint8_t* command, std::int32_t commandLength, std::uint8_t* response,
                    std::uint32_t responseLength, std::uint32_t timeout) override {
        const auto code = static_cast<std::uint16_t>(command[0] | (command[1] << 8));
        const bool slow = code == m_slowCode;
        if (slow)
            SleepTicks(m_delay);
        const Result r =
            m_inner.Transfer(command, commandLength, response, responseLength, timeout);
        if (slow)
            slowDone = true;
        return r;
    }
    Result CloseInterface() override { return m_inner.CloseInterface(); }
    Result ReopenInterface() override { return m_inner.ReopenInterface(); }

    std::atomic<bool> slowDone{false}; // the held-back command has been answered

private:
    CCamUpdate& m_inner;
    std::uint16_t m_slowCode;
    std::uint32_t m_delay;
};

// While it lives, no worker thread can be created.
class NoThreads {
public:
    NoThreads() { CWorkerThread::SetLauncher(&Refuse); }
    ~NoThreads() { CWorkerThread::SetLauncher(nullptr); }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;

private:
    static std::thread Refuse(std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

} // namespace qir::test
