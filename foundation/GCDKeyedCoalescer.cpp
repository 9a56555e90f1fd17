#include "foundation/GCDKeyedCoalescer.h"

#include "foundation/MVDispatchHelpers.h"

namespace {
constexpr std::size_t kCounterGrowth = 16;
}

GCDKeyedCoalescer::GCDKeyedCoalescer() : m_counters(std::make_shared<Counters>())
{
    m_counters->counts = std::make_unique<std::atomic<std::uint64_t>[]>(kCounterGrowth);
    m_counters->capacity = kCounterGrowth;
}

std::size_t GCDKeyedCoalescer::capacity() const
{
    std::lock_guard lock(m_counters->lock);
    return m_counters->capacity;
}

void GCDKeyedCoalescer::dispatch(const QVariant& key, const platform::DispatchQueue& queue, double delaySeconds,
                                 platform::DispatchBlock block)
{
    Counters& counters = *m_counters;
    std::size_t index = static_cast<std::size_t>(m_keys.indexOf(key));
    if (index == static_cast<std::size_t>(-1)) {
        if (counters.numCounts == counters.capacity) {
            std::lock_guard lock(counters.lock);
            auto grown = std::make_unique<std::atomic<std::uint64_t>[]>(counters.capacity + kCounterGrowth);
            for (std::size_t i = 0; i < counters.numCounts; ++i)
                grown[i].store(counters.counts[i].load());
            counters.counts = std::move(grown);
            counters.capacity += kCounterGrowth;
        }
        m_keys.append(key);
        index = counters.numCounts;
        counters.counts[index].store(0);
        ++counters.numCounts;
    }
    std::uint64_t generation;
    {
        // The lock keeps a firing block's read off the array while another call grows it; the growth itself
        // happens on this thread, so the increment needs no more than the lock's ordering.
        std::lock_guard lock(counters.lock);
        generation = ++counters.counts[index];
    }
    queue.after(foundation::detail::delayNs(delaySeconds),
                [counters = m_counters, index, generation, block = std::move(block)] {
                    {
                        std::lock_guard lock(counters->lock);
                        if (counters->counts[index].load() > generation)
                            return;
                    }
                    block();
                });
}
