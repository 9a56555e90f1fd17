#include "platform/PixelBufferPool.h"

#include <mutex>
#include <vector>

namespace platform {

struct PixelBufferPool::Shared {
    std::mutex mutex;  // guards every field below
    struct Idle {
        std::unique_ptr<PixelBuffer> buffer;
        Clock::time_point returned;
    };
    std::vector<Idle> idle;
    int inUse = 0;
    double maximumAgeSeconds = 1.0;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    void dropOld(Clock::time_point now_)
    {
        const auto maxAge = std::chrono::duration<double>(maximumAgeSeconds);
        std::erase_if(idle, [&](const Idle& entry) { return now_ - entry.returned > maxAge; });
    }
};

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(const Attributes& attributes, std::int32_t* status)
{
    PixelBuffer::Plane planes[2];
    int planeCount = 0;
    std::size_t total = 0;
    if (!PixelBuffer::layout(attributes.width, attributes.height, attributes.pixelFormat, planes, &planeCount, &total)) {
        if (status)
            *status = kPixelBufferErrorInvalidArgument;
        return nullptr;
    }
    if (status)
        *status = kPixelBufferSuccess;
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(attributes));
}

PixelBufferPool::PixelBufferPool(const Attributes& attributes)
    : m_attributes(attributes), m_shared(std::make_shared<Shared>())
{
    m_shared->maximumAgeSeconds = attributes.maximumBufferAgeSeconds;
}

PixelBufferPool::~PixelBufferPool() = default;

const std::shared_ptr<PixelBufferPool>& PixelBufferPool::poolOfSize(std::shared_ptr<PixelBufferPool>& pool, int width,
                                                                    int height, Attributes attributes,
                                                                    std::int32_t* status)
{
    if (!pool || pool->attributes().width != width || pool->attributes().height != height) {
        attributes.width = width;
        attributes.height = height;
        pool = create(attributes, status);
    } else if (status) {
        *status = kPixelBufferSuccess;
    }
    return pool;
}

PixelBufferRef PixelBufferPool::createPixelBuffer(std::int32_t* status)
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(m_shared->mutex);
        const Clock::time_point now = m_shared->now();
        m_shared->dropOld(now);
        if (!m_shared->idle.empty()) {
            buffer = std::move(m_shared->idle.back().buffer);
            m_shared->idle.pop_back();
        }
    }
    if (!buffer) {
        buffer = PixelBuffer::allocate(m_attributes.width, m_attributes.height, m_attributes.pixelFormat, status);
        if (!buffer)
            return nullptr;
    }
    buffer->removeAllAttachments();
    buffer->setColorSpace(m_attributes.colorSpace);
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->inUse;
    }
    if (status)
        *status = kPixelBufferSuccess;
    std::weak_ptr<Shared> weakShared = m_shared;
    return PixelBufferRef(buffer.release(), [weakShared](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        if (const std::shared_ptr<Shared> shared = weakShared.lock()) {
            std::lock_guard lock(shared->mutex);
            --shared->inUse;
            owned->m_lockCount.store(0);
            shared->idle.push_back(Shared::Idle{std::move(owned), shared->now()});
        }
    });
}

void PixelBufferPool::flush()
{
    std::vector<Shared::Idle> dropped;
    std::lock_guard lock(m_shared->mutex);
    dropped.swap(m_shared->idle);
}

int PixelBufferPool::unusedBufferCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return int(m_shared->idle.size());
}

int PixelBufferPool::buffersInUse() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->inUse;
}

void PixelBufferPool::setClockForTesting(std::function<Clock::time_point()> now)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->now = std::move(now);
}

}  // namespace platform
