#pragma once

#include "platform/DispatchQueue.h"

#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// As GCDCoalescer, but per key: only a later call with an equal key (QVariant equality) cancels an earlier
// block. Keys are kept until the coalescer is destroyed; their counters lie in one array grown 16 at a time, so
// the check when a block fires is one locked read.
//
// dispatch() expects its calls from one thread at a time (the key list is not locked); the blocks run on their
// queues, and the check they make is safe against a concurrent growth of the array.
class GCDKeyedCoalescer
{
public:
    GCDKeyedCoalescer();

    void dispatch(const QVariant& key, const platform::DispatchQueue& queue, double delaySeconds, platform::DispatchBlock block);

    // The number of counters allocated.
    std::size_t capacity() const;

private:
    struct Counters
    {
        std::mutex lock;
        std::unique_ptr<std::atomic<std::uint64_t>[]> counts;  // guarded by lock while it grows
        std::size_t numCounts = 0;
        std::size_t capacity = 0;
    };

    QVariantList m_keys;                 // the counter of a key lies at the key's index
    std::shared_ptr<Counters> m_counters;  // shared with scheduled blocks
};
