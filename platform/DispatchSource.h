#pragma once

// Our stand-in for dispatch sources: a data-add source that coalesces signals, and a timer source.
//
// A source runs its event handler on its target queue, never on the caller's thread, and never two runs at
// once. Events that arrive while a run is queued or under way are summed into one further run, so a handler
// must take all the work there is (for example drain a buffer queue until it is empty) rather than expect one
// run per event; data() tells it how much was merged.
//
// A new source is suspended: install the handlers, then resume() it. Suspension is counted; resuming more often
// than suspending is a broken invariant. While suspended, events are summed and delivered in one run after the
// last resume.
//
// cancel() stops further runs (a run under way finishes) and then submits the cancel handler to the target
// queue, also when the source is suspended. Both handlers are released after that, which breaks any cycle
// between a handler and the object that owns the source. Dropping the last handle without cancelling ends the
// source silently (no cancel handler).
//
// DispatchSource is a handle: copies refer to the same source. Every member is thread-safe.

#include "platform/DispatchQueue.h"

#include <cstdint>
#include <memory>

namespace platform {

class DispatchSource
{
public:
    enum class Type { DataAdd, Timer };
    class State;

    DispatchSource() = default;  // null

    static DispatchSource createDataAdd(const DispatchQueue& queue);
    static DispatchSource createTimer(const DispatchQueue& queue);

    bool isNull() const { return !m_state; }
    explicit operator bool() const { return m_state != nullptr; }
    Type type() const;
    DispatchQueue queue() const;

    // A handler set while runs are pending is the one they call; a null handler lets events pass unseen.
    void setEventHandler(DispatchBlock handler) const;
    void setCancelHandler(DispatchBlock handler) const;

    void resume() const;
    void suspend() const;
    void cancel() const;
    bool isCancelled() const;

    // Inside the event handler: the data merged into this run (the sum of mergeData values, or the number of
    // timer ticks, missed ones included). Meaningless elsewhere.
    std::uint64_t data() const;

    // Data-add sources: adds value to the pending data and makes sure one run follows. 0 does nothing.
    void mergeData(std::uint64_t value) const;

    // Timer sources: (re)arms the timer. It fires first at startNs (an absolute host time; 0 or any time
    // already passed fires at once, DispatchTime::kForever never fires), then every intervalNs (0 fires once),
    // each time at most leewayNs late when the machine keeps up. Ticks follow the grid startNs + k * interval,
    // so they do not drift; ticks that could not be delivered in time are counted in data(). Clears the data
    // not yet delivered.
    void setTimer(std::int64_t startNs, std::int64_t intervalNs, std::int64_t leewayNs) const;

    friend bool operator==(const DispatchSource& a, const DispatchSource& b) { return a.m_state == b.m_state; }

private:
    explicit DispatchSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

}  // namespace platform
