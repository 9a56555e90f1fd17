#pragma once

// Our stand-in for a dispatch group: counts outstanding work, lets a thread wait for it or a block run after it.
//
// A handle: copies refer to the same group (a new DispatchGroup() is a new, empty group), and blocks submitted
// through it keep it alive. Every member is thread-safe. A pool thread that waits here lets the global pool
// start another thread meanwhile.

#include "platform/DispatchQueue.h"

#include <cstdint>
#include <memory>

namespace platform {

class DispatchGroup
{
public:
    DispatchGroup();

    // One more piece of outstanding work / one piece done. Leaving more often than entering is a broken
    // invariant.
    void enter() const;
    void leave() const;

    // Submits the block to the queue as work of this group.
    void async(const DispatchQueue& queue, DispatchBlock block) const;

    // Waits until no work is outstanding, at most timeoutNs (DispatchTime::kForever: no limit) / until the
    // absolute host time deadlineNs. Returns false when the time ran out first.
    bool wait(std::int64_t timeoutNs = DispatchTime::kForever) const;
    bool waitUntil(std::int64_t deadlineNs) const;

    // Submits the block to the queue once no work is outstanding: at once when none is now. Each block is
    // submitted once.
    void notify(const DispatchQueue& queue, DispatchBlock block) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace platform
