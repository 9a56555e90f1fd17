#pragma once

#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The frame pacer's request clock: a thread of its own that sleeps to the absolute deadlines of a grid and runs
// each tick as a block of a serial queue, through sync. An idle serial queue runs such a block on the calling
// thread, so a tick costs this one thread's wake-up, where a timer source costs the timer service's and then a
// pool worker's (and the contention of the two on the pool). A deadline that passes while a tick runs is not
// made up: the next tick is the next grid deadline ahead, and the pacer asks for the grid points it missed.
//
// Thread-safe. cancel() on the queue stops every later tick; the destructor cancels and joins, and must not run
// on the queue (a tick waiting for the queue would never end).
class XRGridTimer
{
public:
    // `name` names the thread (at most 15 characters are kept).
    XRGridTimer(const char* name, platform::DispatchQueue queue, std::function<void()> tick);
    ~XRGridTimer();
    XRGridTimer(const XRGridTimer&) = delete;
    XRGridTimer& operator=(const XRGridTimer&) = delete;

    // From now on, ticks at anchorNs + k × intervalNs (dispatch time, CLOCK_MONOTONIC nanoseconds), the first
    // at the first of those times not before now. Replaces an earlier grid; nothing after cancel().
    void schedule(std::int64_t anchorNs, std::int64_t intervalNs);
    // No tick starts after it returns when called on the queue (elsewhere, a tick that has begun may still run).
    void cancel();
    // Deadlines that passed while a tick ran.
    std::uint64_t missedTicks() const;

private:
    void run();
    // Called with m_mutex held.
    std::int64_t firstDeadlineFrom(std::int64_t nowNs) const;

    const char* m_name;
    platform::DispatchQueue m_queue;
    std::function<void()> m_tick;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::int64_t m_anchorNs = 0;
    std::int64_t m_intervalNs = 0;  // 0 until scheduled
    std::int64_t m_nextNs = 0;
    std::uint64_t m_generation = 0;  // counts schedule() calls, so a sleep ends for a new grid
    bool m_cancelled = false;
    std::uint64_t m_missedTicks = 0;
    std::thread m_thread;
};
