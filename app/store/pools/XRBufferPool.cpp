#include "app/store/pools/XRBufferPool.h"

#include "platform/Log.h"

#include <algorithm>

namespace {

struct GiveBack {
    std::shared_ptr<XRBuffer> buffer;  // keeps the memory alive for the holder even after the pool let it go
    void operator()(XRBuffer*) const
    {
        if (!buffer->inUse())
            return;
        if (std::shared_ptr<XRBufferPool> pool = buffer->pool())
            pool->bufferNoLongerInUse(buffer);
    }
};

}  // namespace

std::shared_ptr<XRBufferPool> XRBufferPool::create(std::size_t bufferSize)
{
    return std::shared_ptr<XRBufferPool>(new XRBufferPool(bufferSize));
}

XRBufferPool::XRBufferPool(std::size_t bufferSize)
    : m_bufferSize(bufferSize)
{
}

// Buffers still held elsewhere find their weak pool reference expired and are freed on their last release.
XRBufferPool::~XRBufferPool() = default;

std::shared_ptr<XRBuffer> XRBufferPool::createBuffer()
{
    std::shared_ptr<XRBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_unusedBuffers.empty()) {
            buffer = std::move(m_unusedBuffers.back());
            m_unusedBuffers.pop_back();
        } else {
            buffer = std::make_shared<XRBuffer>(m_bufferSize);
        }
        m_usedBuffers.push_back(buffer);
        buffer->setInUse(true);
        buffer->setUsedSize(0);
        buffer->setPool(weak_from_this());
    }
    XRBuffer* raw = buffer.get();
    return std::shared_ptr<XRBuffer>(raw, GiveBack{std::move(buffer)});
}

void XRBufferPool::bufferNoLongerInUse(const std::shared_ptr<XRBuffer>& buffer)
{
    std::shared_ptr<XRBuffer> dropped;  // freed after the lock is released
    std::lock_guard lock(m_mutex);
    const auto used = std::find(m_usedBuffers.begin(), m_usedBuffers.end(), buffer);
    if (used == m_usedBuffers.end())
        MVLog(kMVLogLevelError, "Buffer not in used buffers list!");
    const bool alreadyUnused = std::find(m_unusedBuffers.begin(), m_unusedBuffers.end(), buffer)
                               != m_unusedBuffers.end();
    if (alreadyUnused)
        MVLog(kMVLogLevelError, "Buffer already in unused buffers list!");
    buffer->setInUse(false);
    if (!alreadyUnused && m_unusedBuffers.size() < kMaxUnusedCount)
        m_unusedBuffers.push_back(buffer);
    if (used != m_usedBuffers.end()) {
        dropped = std::move(*used);
        m_usedBuffers.erase(used);
    }
}

std::size_t XRBufferPool::usedBufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_usedBuffers.size();
}

std::size_t XRBufferPool::unusedBufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_unusedBuffers.size();
}
