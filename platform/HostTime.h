#pragma once

#include <cstdint>

namespace platform {

// The machine's host time: an unsigned 64-bit tick counter that never goes back and keeps counting while the
// process runs. Ticks convert to nanoseconds as ticks × numerator / denominator. Here a tick is one nanosecond
// of CLOCK_MONOTONIC and the timebase is 1/1; code that converts must still go through the timebase, which
// tests replace (with 125/3, say, where one second is 24,000,000 ticks) together with a virtual clock so that
// pacing and recording-clock code can be driven without sleeping.
//
// Thread-safe: any thread may read; an override is meant to be installed before the code under test starts
// and removed after it has stopped.
class HostTime
{
public:
    struct Timebase {
        std::uint32_t numerator = 1;
        std::uint32_t denominator = 1;
    };

    // The current host time in ticks (the virtual clock's value while one is installed).
    static std::uint64_t now();
    static Timebase timebase();

    // For tests: replaces the timebase and makes now() answer `nowTicks` until advanced, set again or
    // restored. A timebase with a zero field is refused (the call does nothing).
    static void installTestClock(Timebase timebase, std::uint64_t nowTicks);
    static void setTestNow(std::uint64_t nowTicks);
    static void advanceTestNow(std::uint64_t ticks);
    // Back to CLOCK_MONOTONIC and 1/1.
    static void removeTestClock();

    // Installs a test clock for the life of a scope.
    class ScopedTestClock
    {
    public:
        ScopedTestClock(Timebase timebase, std::uint64_t nowTicks) { installTestClock(timebase, nowTicks); }
        ~ScopedTestClock() { removeTestClock(); }
        ScopedTestClock(const ScopedTestClock&) = delete;
        ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    };
};

}  // namespace platform
