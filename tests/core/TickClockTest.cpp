/*
 * Checks the 32-bit tick clock under ScopedFastClock, whose first argument speeds ticks up against
 * real time and whose optional second argument sets the starting tick.
 */
#include "core/TickClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace qir {
namespace {

TEST(TickClock, FastClockPassesLongWaitsQuickly) {
    ScopedFastClock fast(1000);
    const auto realStart = std::chrono::steady_clock::now();
    const std::uint32_t start = GetTickCount32();
    // At a speed-up of 1000, 6000 ticks take about 6 ms of real time, well inside the 2 s bound.
    SleepTicks(6000); // a 6 s boot wait
    const std::uint32_t elapsed = TicksSince(start);
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(elapsed, 6000u);
    EXPECT_LT(real, std::chrono::seconds(2));
}

TEST(TickClock, DurationsSurviveTheWrapAround) {
    // Starting 256 ticks below the wrap point, a 1000-tick sleep passes 0. The later reading is
    // smaller, but TicksSince must still give at least 1000.
    ScopedFastClock fast(1000, 0xFFFFFF00u);
    const std::uint32_t start = GetTickCount32();
    SleepTicks(1000);
    EXPECT_LT(GetTickCount32(), start); // wrapped
    EXPECT_GE(TicksSince(start), 1000u);
}

TEST(TickClock, TimedWaitEndsOnTheConditionOrTheDeadline) {
    ScopedFastClock fast(1000);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    {
        std::unique_lock lock(m);
        const std::uint32_t start = GetTickCount32();
        // Nothing sets done, so WaitTicks returns false once the 500-tick deadline passes.
        EXPECT_FALSE(WaitTicks(cv, lock, 500, [&] { return done; }));
        EXPECT_GE(TicksSince(start), 500u);
    }
    std::thread worker([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        // The 60000-tick deadline is far away, so true shows that the condition, set by the worker
        // under the mutex, ended the wait.
        EXPECT_TRUE(WaitTicks(cv, lock, 60000, [&] { return done; }));
    }
    worker.join();
}

TEST(TickClock, MonotonicClockIsRestoredAfterTheTest) {
    { ScopedFastClock fast(1000); }
    // Once the fast clock is destroyed, ticks map back to real time one to one: 5 ticks span 5 ms.
    EXPECT_EQ(Ticks().RealSpan(5), std::chrono::milliseconds(5));
}

} // namespace
} // namespace qir
