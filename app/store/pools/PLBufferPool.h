#pragma once

#include "app/store/pools/PLBuffer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Raw byte buffers of varying sizes, reused best-fit and dropped once unused for longer than the maximum age.
// The version-3 frame reader keeps compressed rectangle data in them.
//
// Thread-safe: every list operation runs under one lock; buffers may come back from any thread. A buffer
// handed out keeps its pool alive, so a pool outlives every buffer it lent.
class PLBufferPool : public std::enable_shared_from_this<PLBufferPool>
{
public:
    // initWithMaximumBufferAge: (seconds).
    static std::shared_ptr<PLBufferPool> create(double maximumBufferAgeSeconds);
    ~PLBufferPool();
    PLBufferPool(const PLBufferPool&) = delete;
    PLBufferPool& operator=(const PLBufferPool&) = delete;

    // A buffer of at least `size` bytes: the tightest available one, else a new one of `size` rounded up to
    // whole 4,096-byte pages. Giving up the last reference returns it to this pool.
    std::shared_ptr<PLBuffer> makeBufferOfSize(std::size_t size);

    // Called by a buffer on its last release; moves it from the used list to the available list.
    void bufferNoLongerInUse(PLBuffer* buffer);

    double maximumBufferAge() const { return m_maxBufferAge; }
    // For tests and statistics.
    std::size_t usedBufferCount() const;
    std::size_t availableBufferCount() const;
    // The sizes of the available buffers, in the order they came back.
    std::vector<std::size_t> availableBufferSizes() const;

private:
    explicit PLBufferPool(double maximumBufferAgeSeconds);
    static constexpr std::size_t kInitialListCapacity = 128;
    static constexpr std::size_t kPageBytes = 4096;

    double m_maxBufferAge = 0.0;
    // Guards both lists and the pool fields of the buffers in them. The pool holds one reference to each.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<PLBuffer>> m_usedBuffers;
    std::vector<std::shared_ptr<PLBuffer>> m_availableBuffers;
};
