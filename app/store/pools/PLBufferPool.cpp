#include "app/store/pools/PLBufferPool.h"

#include "app/store/support/XRHostTime.h"
#include "platform/Assert.h"

#include <algorithm>

namespace {

// The holder's handle: its deleter gives the buffer back while the pool still lends it. It holds the pool's
// own reference to the buffer, so the memory outlives the handle's last release even if the pool drops it.
struct GiveBack {
    std::shared_ptr<PLBuffer> buffer;
    void operator()(PLBuffer*) const
    {
        if (!buffer->inUse())
            return;
        // Keep the pool alive across the call: giving the buffer back clears its pool reference, which may be
        // the last one.
        if (std::shared_ptr<PLBufferPool> pool = buffer->pool())
            pool->bufferNoLongerInUse(buffer.get());
    }
};

}  // namespace

std::shared_ptr<PLBufferPool> PLBufferPool::create(double maximumBufferAgeSeconds)
{
    return std::shared_ptr<PLBufferPool>(new PLBufferPool(maximumBufferAgeSeconds));
}

PLBufferPool::PLBufferPool(double maximumBufferAgeSeconds)
    : m_maxBufferAge(maximumBufferAgeSeconds)
{
    m_usedBuffers.reserve(kInitialListCapacity);
    m_availableBuffers.reserve(kInitialListCapacity);
}

PLBufferPool::~PLBufferPool()
{
    std::lock_guard lock(m_mutex);
    MV_ASSERT(m_usedBuffers.empty());
}

std::shared_ptr<PLBuffer> PLBufferPool::makeBufferOfSize(std::size_t size)
{
    std::shared_ptr<PLBuffer> picked;
    {
        std::lock_guard lock(m_mutex);

        // Best fit; of equally small buffers the one that came back last.
        std::ptrdiff_t best = -1;
        for (std::size_t i = 0; i < m_availableBuffers.size(); ++i) {
            const std::size_t candidate = m_availableBuffers[i]->bufferSize();
            if (candidate >= size && (best < 0 || candidate <= m_availableBuffers[std::size_t(best)]->bufferSize()))
                best = std::ptrdiff_t(i);
        }
        if (best >= 0) {
            picked = std::move(m_availableBuffers[std::size_t(best)]);
            m_availableBuffers.erase(m_availableBuffers.begin() + best);
        }

        // Eviction only while something stays available, so a lone buffer survives any pause.
        if (!m_availableBuffers.empty()) {
            const double now = XRCurrentHostSeconds();
            for (std::size_t i = m_availableBuffers.size(); i-- > 0;) {
                PLBuffer* stale = m_availableBuffers[i].get();
                if (now - stale->lastUsed() > m_maxBufferAge) {
                    MV_ASSERT(!stale->pool());
                    m_availableBuffers.erase(m_availableBuffers.begin() + std::ptrdiff_t(i));
                }
            }
        }

        if (!picked) {
            const std::size_t rounded = (size + kPageBytes - 1) / kPageBytes * kPageBytes;
            picked = std::make_shared<PLBuffer>(rounded);
        }
        m_usedBuffers.push_back(picked);
        picked->setInUse(true);
        picked->setPool(shared_from_this());
    }
    PLBuffer* raw = picked.get();
    return std::shared_ptr<PLBuffer>(raw, GiveBack{std::move(picked)});
}

void PLBufferPool::bufferNoLongerInUse(PLBuffer* buffer)
{
    std::shared_ptr<PLBufferPool> self;  // the buffer's reference to us, dropped after the lock is released
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_usedBuffers.begin(), m_usedBuffers.end(),
                                 [buffer](const std::shared_ptr<PLBuffer>& b) { return b.get() == buffer; });
    if (it == m_usedBuffers.end())
        return;
    std::shared_ptr<PLBuffer> returned = std::move(*it);
    m_usedBuffers.erase(it);
    returned->setInUse(false);
    returned->setLastUsed(XRCurrentHostSeconds());
    self = returned->pool();
    returned->setPool(nullptr);
    m_availableBuffers.push_back(std::move(returned));
}

std::size_t PLBufferPool::usedBufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_usedBuffers.size();
}

std::size_t PLBufferPool::availableBufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_availableBuffers.size();
}

std::vector<std::size_t> PLBufferPool::availableBufferSizes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::size_t> sizes;
    for (const auto& b : m_availableBuffers)
        sizes.push_back(b->bufferSize());
    return sizes;
}
