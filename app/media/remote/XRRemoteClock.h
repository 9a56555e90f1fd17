#pragma once

#include <functional>
#include <memory>

// A timer of the phone link; firing happens on the main thread.
class XRRemoteTimer
{
public:
    virtual ~XRRemoteTimer() = default;
    // Stops the timer; it will not fire again. Safe to call more than once.
    virtual void invalidate() = 0;
};

using XRRemoteTimerRef = std::shared_ptr<XRRemoteTimer>;

// The time and the timers of the phone link: the wall clock and Qt timers, or a test's clock that it moves by
// hand.
class XRRemoteClock
{
public:
    virtual ~XRRemoteClock() = default;
    // Seconds since the reference date (1 January 2001, UTC). Thread-safe: the frame thread reads it.
    virtual double now() const = 0;
    // Main thread. The timer fires `seconds` from now (and every `seconds` after, when it repeats) until it is
    // invalidated or the last reference to it goes.
    virtual XRRemoteTimerRef schedule(double seconds, bool repeats, std::function<void()> fire) = 0;

    static std::shared_ptr<XRRemoteClock> system();
};
