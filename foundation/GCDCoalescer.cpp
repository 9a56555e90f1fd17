#include "foundation/GCDCoalescer.h"

#include "foundation/MVDispatchHelpers.h"

void GCDCoalescer::dispatchOn(const platform::DispatchQueue& queue, double delaySeconds, platform::DispatchBlock block)
{
    const std::uint64_t generation = ++*m_count;
    queue.after(foundation::detail::delayNs(delaySeconds), [count = m_count, generation, block = std::move(block)] {
        if (count->load() > generation)
            return;
        block();
    });
}
