#pragma once

#include "app/store/pools/XRBuffer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Growable record buffers, one compressed frame record each. Buffers are taken on the compression threads and
// come back when the compressed frame that holds one is let go (usually on the write queue); up to four unused
// buffers are kept for reuse, the rest are freed.
//
// Thread-safe. A buffer refers to its pool weakly: buffers still held when the pool goes are simply freed on
// their last release.
class XRBufferPool : public std::enable_shared_from_this<XRBufferPool>
{
public:
    static constexpr std::size_t kMaxUnusedCount = 4;

    // initWithBuffersOfSize: (bytes of each new buffer's data).
    static std::shared_ptr<XRBufferPool> create(std::size_t bufferSize);
    ~XRBufferPool();
    XRBufferPool(const XRBufferPool&) = delete;
    XRBufferPool& operator=(const XRBufferPool&) = delete;

    // A buffer with used size 0: the last unused one, else a new one of the pool's size.
    std::shared_ptr<XRBuffer> createBuffer();

    // Called by a buffer on its last release.
    void bufferNoLongerInUse(const std::shared_ptr<XRBuffer>& buffer);

    std::size_t bufferSize() const { return m_bufferSize; }
    // For tests and statistics.
    std::size_t usedBufferCount() const;
    std::size_t unusedBufferCount() const;

private:
    explicit XRBufferPool(std::size_t bufferSize);

    std::size_t m_bufferSize = 0;
    mutable std::mutex m_mutex;  // guards both lists
    std::vector<std::shared_ptr<XRBuffer>> m_usedBuffers;    // the pool's reference to each buffer handed out
    std::vector<std::shared_ptr<XRBuffer>> m_unusedBuffers;  // at most kMaxUnusedCount
};
