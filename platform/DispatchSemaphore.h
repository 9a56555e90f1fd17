#pragma once

// Our stand-in for a dispatch semaphore: a counting semaphore whose wait can time out.
//
// A handle: copies refer to the same semaphore, so a block may capture one by value and outlive the code that
// made it. Every member is thread-safe. A pool thread that waits here lets the global pool start another
// thread meanwhile, so waiting for work queued on the pool cannot deadlock it.

#include "platform/DispatchQueue.h"

#include <cstdint>
#include <memory>

namespace platform {

class DispatchSemaphore
{
public:
    // A semaphore with that many units available; a negative value is a broken invariant.
    explicit DispatchSemaphore(long value = 0);

    // Adds a unit; returns true when it woke a waiting thread.
    bool signal() const;
    // Takes a unit, waiting at most timeoutNs (DispatchTime::kForever: no limit) / until the absolute host time
    // deadlineNs. Returns false when the time ran out first.
    bool wait(std::int64_t timeoutNs = DispatchTime::kForever) const;
    bool waitUntil(std::int64_t deadlineNs) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace platform
