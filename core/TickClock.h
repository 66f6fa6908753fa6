#pragma once
// The process-wide tick clock: 32-bit millisecond ticks, sleeping and timed waiting. Every wait
// of the system goes through it. Production uses the monotonic clock; tests install a fast
// clock so that the long waits (boot waits, enumeration waits, reboot waits) pass in
// milliseconds of real time. Durations are differences of ticks modulo 2^32.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qir {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Current tick count in milliseconds; wraps at 2^32.
    virtual std::uint32_t Now() const = 0;
    // Real time that a span of ticks lasts on this clock.
    virtual std::chrono::nanoseconds RealSpan(std::uint32_t ms) const = 0;
};

// Ticks of the monotonic clock, one per millisecond.
class MonotonicTickClock final : public TickClock {
public:
    std::uint32_t Now() const override;
    std::chrono::nanoseconds RealSpan(std::uint32_t ms) const override;
};

// Runs `speedup` times faster than real time, starting at `startTick` (tests start it close to
// the wrap-around to show that durations are taken modulo 2^32).
class FastTickClock final : public TickClock {
public:
    explicit FastTickClock(std::uint32_t speedup = 1000, std::uint32_t startTick = 0);
    std::uint32_t Now() const override;
    std::chrono::nanoseconds RealSpan(std::uint32_t ms) const override;

private:
    std::uint32_t m_speedup;
    std::uint32_t m_startTick;
    std::chrono::steady_clock::time_point m_start;
};

// The installed clock (the monotonic one unless a test installed another).
TickClock& Ticks();
// Installs a clock for the whole process; nullptr restores the monotonic clock. Call only while
// no other thread waits on the clock.
void InstallTickClock(TickClock* clock);

std::uint32_t GetTickCount32();
void SleepTicks(std::uint32_t ms);
// Ticks elapsed since `start`, modulo 2^32.
inline std::uint32_t TicksSince(std::uint32_t start) {
    return GetTickCount32() - start;
}

// Waits until pred() holds or `ms` ticks have passed; returns pred().
template <class Pred>
bool WaitTicks(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
               Pred pred) {
    return cv.wait_for(lock, Ticks().RealSpan(ms), pred);
}

// Installs a fast clock for the lifetime of the object (tests).
class ScopedFastClock {
public:
    explicit ScopedFastClock(std::uint32_t speedup = 1000, std::uint32_t startTick = 0)
        : m_clock(speedup, startTick) {
        InstallTickClock(&m_clock);
    }
    ~ScopedFastClock() { InstallTickClock(nullptr); }
    ScopedFastClock(const ScopedFastClock&) = delete;
    ScopedFastClock& operator=(const ScopedFastClock&) = delete;
    FastTickClock& Clock() { return m_clock; }

private:
    FastTickClock m_clock;
};

} // namespace qir
