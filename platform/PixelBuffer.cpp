#include "platform/PixelBuffer.h"

#include "platform/Assert.h"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>

namespace platform {

namespace {

constexpr std::size_t kRowAlignment = 64;

std::size_t alignedRow(std::size_t bytes)
{
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// Pictures of a megabyte and more get mappings of their own, given back to the system when freed. From the
// allocator they came from its arenas once it had freed one (it raises its mapping threshold each time), and the
// holes that pools' expired buffers left there kept a long export growing by hundreds of MiB.
constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

void* allocateStorage(std::size_t bytes)
{
    if (bytes < kMappedBytes)
        return std::aligned_alloc(kRowAlignment, bytes);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void freeStorage(void* storage, std::size_t bytes)
{
    if (bytes < kMappedBytes)
        std::free(storage);
    else
        ::munmap(storage, bytes);
}

}  // namespace

bool PixelBuffer::layout(int width, int height, PixelFormat format, Plane planes[2], int* planeCount,
                         std::size_t* totalBytes)
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    switch (format) {
    case PixelFormat::ARGB32:
    case PixelFormat::BGRA32:
        planes[0] = Plane{nullptr, alignedRow(std::size_t(width) * 4), width, height};
        *planeCount = 1;
        *totalBytes = planes[0].bytesPerRow * std::size_t(height);
        return true;
    case PixelFormat::YUV422_2vuy:
        if (width % 2)
            return false;
        planes[0] = Plane{nullptr, alignedRow(std::size_t(width) * 2), width, height};
        *planeCount = 1;
        *totalBytes = planes[0].bytesPerRow * std::size_t(height);
        return true;
    case PixelFormat::NV12VideoRange:
    case PixelFormat::NV12FullRange: {
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        planes[0] = Plane{nullptr, alignedRow(std::size_t(width)), width, height};
        planes[1] = Plane{nullptr, alignedRow(std::size_t(chromaWidth) * 2), chromaWidth, chromaHeight};
        *planeCount = 2;
        *totalBytes = planes[0].bytesPerRow * std::size_t(height) + planes[1].bytesPerRow * std::size_t(chromaHeight);
        return true;
    }
    }
    return false;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format, std::int32_t* status)
{
    return allocate(width, height, format, status);
}

std::unique_ptr<PixelBuffer> PixelBuffer::allocate(int width, int height, PixelFormat format, std::int32_t* status)
{
    std::unique_ptr<PixelBuffer> buffer(new PixelBuffer);
    std::size_t total = 0;
    if (!layout(width, height, format, buffer->m_planes, &buffer->m_planeCount, &total)) {
        if (status)
            *status = (width <= 0 || height <= 0 || width > 65535 || height > 65535) ? kPixelBufferErrorInvalidSize
                                                                                       : kPixelBufferErrorInvalidPixelFormat;
        return nullptr;
    }
    void* storage = allocateStorage(alignedRow(total));
    if (!storage) {
        if (status)
            *status = kPixelBufferErrorAllocationFailed;
        return nullptr;
    }
    buffer->m_width = width;
    buffer->m_height = height;
    buffer->m_format = format;
    buffer->m_storage = storage;
    buffer->m_storageBytes = total;
    auto* bytes = static_cast<std::uint8_t*>(storage);
    buffer->m_planes[0].base = bytes;
    if (buffer->m_planeCount == 2)
        buffer->m_planes[1].base = bytes + buffer->m_planes[0].bytesPerRow * std::size_t(height);
    if (status)
        *status = kPixelBufferSuccess;
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::createWithBytes(int width, int height, PixelFormat format, void* base,
                                                          std::size_t bytesPerRow, ReleaseBytesCallback release,
                                                          std::int32_t* status)
{
    const auto refuse = [&](std::int32_t code) -> std::shared_ptr<PixelBuffer> {
        if (status)
            *status = code;
        return nullptr;
    };
    if (!isPixelFormat32Bit(format))
        return refuse(kPixelBufferErrorInvalidPixelFormat);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return refuse(kPixelBufferErrorInvalidSize);
    if (!base || bytesPerRow < std::size_t(width) * 4)
        return refuse(kPixelBufferErrorInvalidArgument);
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer);
    buffer->m_width = width;
    buffer->m_height = height;
    buffer->m_format = format;
    buffer->m_planeCount = 1;
    buffer->m_planes[0] = Plane{static_cast<std::uint8_t*>(base), bytesPerRow, width, height};
    buffer->m_release = std::move(release);
    if (status)
        *status = kPixelBufferSuccess;
    return buffer;
}

PixelBuffer::~PixelBuffer()
{
    if (m_storage)
        freeStorage(m_storage, alignedRow(m_storageBytes));
    else if (m_release)
        m_release(m_planes[0].base);
}

std::size_t PixelBuffer::dataSize() const
{
    std::size_t total = 0;
    for (int plane = 0; plane < m_planeCount; ++plane)
        total += m_planes[plane].bytesPerRow * std::size_t(m_planes[plane].height);
    return total;
}

std::int32_t PixelBuffer::lockBaseAddress(std::uint32_t)
{
    m_lockCount.fetch_add(1);
    return kPixelBufferSuccess;
}

std::int32_t PixelBuffer::unlockBaseAddress(std::uint32_t)
{
    const int before = m_lockCount.fetch_sub(1);
    MV_ASSERT(before > 0);
    return kPixelBufferSuccess;
}

QVariant PixelBuffer::attachment(const QString& key) const
{
    std::lock_guard lock(m_attachmentMutex);
    return m_attachments.value(key);
}

void PixelBuffer::setAttachment(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_attachmentMutex);
    m_attachments.insert(key, value);
}

void PixelBuffer::removeAttachment(const QString& key)
{
    std::lock_guard lock(m_attachmentMutex);
    m_attachments.remove(key);
}

QVariantMap PixelBuffer::attachments() const
{
    std::lock_guard lock(m_attachmentMutex);
    return m_attachments;
}

void PixelBuffer::removeAllAttachments()
{
    std::lock_guard lock(m_attachmentMutex);
    m_attachments.clear();
    m_colorSpace.reset();
}

std::shared_ptr<const ColorSpace> PixelBuffer::colorSpace() const
{
    std::lock_guard lock(m_attachmentMutex);
    return m_colorSpace;
}

void PixelBuffer::setColorSpace(std::shared_ptr<const ColorSpace> colorSpace)
{
    std::lock_guard lock(m_attachmentMutex);
    m_colorSpace = std::move(colorSpace);
}

}  // namespace platform
