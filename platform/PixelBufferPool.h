#pragma once

#include "platform/PixelBuffer.h"

#include <chrono>
#include <memory>

namespace platform {

// A pool of same-sized pixel buffers. A buffer handed out goes back to the pool when its last reference is
// released (even after the pool itself is gone, in which case it is simply freed). Unused buffers older than
// the maximum age are freed on the next request or flush. Thread-safe.
class PixelBufferPool
{
public:
    struct Attributes {
        int width = 0;
        int height = 0;
        PixelFormat pixelFormat = PixelFormat::BGRA32;
        double maximumBufferAgeSeconds = 1.0;  // the platform's default
        std::shared_ptr<const ColorSpace> colorSpace;  // tagged on every buffer handed out
    };

    // Null and *status set when the attributes cannot describe a buffer.
    static std::shared_ptr<PixelBufferPool> create(const Attributes& attributes, std::int32_t* status = nullptr);
    ~PixelBufferPool();

    // `pool` while it makes buffers of width × height, else a new pool of that size (the rest of its attributes
    // from `attributes`) put in its place. Null, and *status set, when the attributes cannot describe a buffer.
    static const std::shared_ptr<PixelBufferPool>& poolOfSize(std::shared_ptr<PixelBufferPool>& pool, int width,
                                                              int height, Attributes attributes,
                                                              std::int32_t* status = nullptr);
    static const std::shared_ptr<PixelBufferPool>& poolOfSize(std::shared_ptr<PixelBufferPool>& pool, int width,
                                                              int height)
    {
        return poolOfSize(pool, width, height, Attributes());
    }

    // A buffer with no attachments but the pool's colour space. Null and *status on failure.
    PixelBufferRef createPixelBuffer(std::int32_t* status = nullptr);

    // Frees every unused buffer now.
    void flush();

    const Attributes& attributes() const { return m_attributes; }
    // For tests and statistics: buffers waiting for reuse, and buffers handed out right now.
    int unusedBufferCount() const;
    int buffersInUse() const;

    using Clock = std::chrono::steady_clock;
    // Tests drive the ageing with a clock of their own.
    void setClockForTesting(std::function<Clock::time_point()> now);

private:
    struct Shared;
    PixelBufferPool(const Attributes& attributes);
    Attributes m_attributes;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace platform
