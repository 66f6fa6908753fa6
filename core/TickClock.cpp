/*
 * Holds the process-wide clock pointer, which starts at a static monotonic clock; GetTickCount32
 * and SleepTicks always go through whichever clock is installed. The fast clock scales the elapsed
 * real time by its speedup.
 */
#include "core/TickClock.h"

#include <atomic>
#include <thread>

namespace qir {
namespace {

MonotonicTickClock g_monotonic;
std::atomic<TickClock*> g_clock{&g_monotonic};

} // namespace

std::uint32_t MonotonicTickClock::Now() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Truncating to 32 bits wraps about every 49.7 days; tick differences stay correct modulo
    // 2^32.
    return static_cast<std::uint32_t>(ms.count());
}

std::chrono::nanoseconds MonotonicTickClock::RealSpan(std::uint32_t ms) const {
    return std::chrono::milliseconds(ms);
}

FastTickClock::FastTickClock(std::uint32_t speedup, std::uint32_t startTick)
    : m_speedup(speedup == 0 ? 1 : speedup), m_startTick(startTick),
      m_start(std::chrono::steady_clock::now()) {}

std::uint32_t FastTickClock::Now() const {
    const auto real = std::chrono::steady_clock::now() - m_start;
    const auto ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(real).count() * m_speedup / 1000;
    return m_startTick + static_cast<std::uint32_t>(ticks);
}

std::chrono::nanoseconds FastTickClock::RealSpan(std::uint32_t ms) const {
    // For example, 5000 ticks at speedup 1000 last 5,000,000 ns, that is 5 ms of real time.
    return std::chrono::nanoseconds(std::int64_t{ms} * 1'000'000 / m_speedup);
}

TickClock& Ticks() {
    return *g_clock.load(std::memory_order_acquire);
}

void InstallTickClock(TickClock* clock) {
    g_clock.store(clock ? clock : &g_monotonic, std::memory_order_release);
}

std::uint32_t GetTickCount32() {
    return Ticks().Now();
}

void SleepTicks(std::uint32_t ms) {
    std::this_thread::sleep_for(Ticks().RealSpan(ms));
}

} // namespace qir
