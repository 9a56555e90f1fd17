#pragma once

#include "app/compositing/compositor/XRCompositedFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// The bounded hand-over between the producer's operations, which finish frames on several threads, and the one
// consumer, which takes them in order. At most `capacity` entries are stored or promised at any time; the end of
// the stream is a sentinel, and every entry stored after a sentinel is a sentinel too. Both waits give up after
// one second so that callers can look for cancellation. Thread-safe.
class PLCFPCompositedFrameListNew
{
public:
    explicit PLCFPCompositedFrameListNew(std::uint64_t capacity);

    // Reserves a slot; false when none came free within a second.
    bool waitUntilFrameCanBeInserted();
    // Stores into a reserved slot (reserving none first is a broken invariant).
    void insertCompositedFrame(const std::shared_ptr<XRCompositedFrame>& frame);
    void insertSentinel();
    // True when an entry was taken within a second: `frame` then holds it, or null for a sentinel. False leaves
    // `frame` as it was.
    bool waitForAvailableCompositedFrame(std::shared_ptr<XRCompositedFrame>* frame);
    // Drops every stored entry; promised slots stay promised.
    void empty();
    // Drops every stored entry, and each one stored later as it comes, until `stopped` holds. Whoever sets
    // `stopped` calls wakeEmptying() after it.
    void emptyUntil(const std::atomic<bool>& stopped);
    void wakeEmptying();
    void detailedDebug() const;

    std::uint64_t capacity() const { return m_capacity; }
    std::size_t storedCount() const;
    int reservedCount() const;
    bool hasPulledSentinel() const;

    // For tests: the waits' length (one second).
    void setWaitForTesting(std::chrono::milliseconds wait) { m_wait = wait; }

private:
    void insert(const std::shared_ptr<XRCompositedFrame>& frame, bool sentinel);

    const std::uint64_t m_capacity;
    std::chrono::milliseconds m_wait{1000};
    mutable std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_slotFreed;
    std::condition_variable m_entryStored;
    std::deque<std::shared_ptr<XRCompositedFrame>> m_list;  // null entries are sentinels
    int m_insertsReserved = 0;
    bool m_didEmpty = false;
    bool m_hasPulledSentinel = false;
    bool m_sentinelInserted = false;
};
