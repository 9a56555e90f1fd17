#pragma once

// Our stand-in for the platform's pixel buffers: an image in plain memory with a pixel format, one or two
// planes, attachments and a counted base-address lock. Buffers are shared (std::shared_ptr); a buffer that came
// from a PixelBufferPool goes back to it on its last release.

#include "platform/ColorSpace.h"

#include <QVariantMap>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Four-character codes keep the platform's values: they are written into recording files and compared there.
enum class PixelFormat : std::uint32_t {
    ARGB32 = 0x00000020,        // 'ARGB' in memory order A R G B (the platform's code 32)
    BGRA32 = 0x42475241,        // 'BGRA', memory order B G R A (little-endian 32-bit ARGB)
    NV12VideoRange = 0x34323076,  // '420v': Y plane, then interleaved CbCr at half size, video range
    NV12FullRange = 0x34323066,   // '420f'
    YUV422_2vuy = 0x32767579,     // '2vuy': Cb Y0 Cr Y1, 8 bits each
};

// Status codes the pool and creation calls answer, with the platform's values.
enum PixelBufferStatus : std::int32_t {
    kPixelBufferSuccess = 0,
    kPixelBufferErrorInvalidArgument = -6661,
    kPixelBufferErrorAllocationFailed = -6662,
    kPixelBufferErrorInvalidPixelFormat = -6680,
    kPixelBufferErrorInvalidSize = -6681,
};

inline constexpr std::uint32_t kPixelBufferLockReadOnly = 1;

class PixelBuffer
{
public:
    struct Plane {
        std::uint8_t* base = nullptr;
        std::size_t bytesPerRow = 0;
        int width = 0;
        int height = 0;
    };
    using ReleaseBytesCallback = std::function<void(void* base)>;

    // Allocates the planes (rows aligned to 64 bytes). Null and *status set when the size or format is not valid.
    static std::shared_ptr<PixelBuffer> create(int width, int height, PixelFormat format,
                                               std::int32_t* status = nullptr);
    // Wraps memory the caller owns (32-bit formats only); `release` runs once the buffer is destroyed.
    static std::shared_ptr<PixelBuffer> createWithBytes(int width, int height, PixelFormat format, void* base,
                                                        std::size_t bytesPerRow, ReleaseBytesCallback release,
                                                        std::int32_t* status = nullptr);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    PixelFormat pixelFormat() const { return m_format; }
    int planeCount() const { return m_planeCount; }
    bool isPlanar() const { return m_planeCount > 1; }

    // Plane 0 for packed formats. Valid whether or not the base address is locked; the lock is bookkeeping that
    // several readers may hold at once (decoders lock one buffer concurrently).
    std::uint8_t* baseAddress(int plane = 0) const { return m_planes[plane].base; }
    std::size_t bytesPerRow(int plane = 0) const { return m_planes[plane].bytesPerRow; }
    int widthOfPlane(int plane) const { return m_planes[plane].width; }
    int heightOfPlane(int plane) const { return m_planes[plane].height; }
    std::size_t dataSize() const;

    // Counted: every lock needs one unlock with the same flags. Returns kPixelBufferSuccess.
    std::int32_t lockBaseAddress(std::uint32_t flags);
    std::int32_t unlockBaseAddress(std::uint32_t flags);
    int lockCount() const { return m_lockCount.load(); }

    // Thread-safe. Attachments are plain values; the colour space has its own slot.
    QVariant attachment(const QString& key) const;
    void setAttachment(const QString& key, const QVariant& value);
    void removeAttachment(const QString& key);
    QVariantMap attachments() const;
    void removeAllAttachments();
    std::shared_ptr<const ColorSpace> colorSpace() const;
    void setColorSpace(std::shared_ptr<const ColorSpace> colorSpace);

private:
    PixelBuffer() = default;
    friend class PixelBufferPool;
    static bool layout(int width, int height, PixelFormat format, Plane planes[2], int* planeCount,
                       std::size_t* totalBytes);
    static std::unique_ptr<PixelBuffer> allocate(int width, int height, PixelFormat format, std::int32_t* status);

    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format = PixelFormat::BGRA32;
    int m_planeCount = 1;
    Plane m_planes[2];
    void* m_storage = nullptr;  // owned allocation, or null for wrapped memory
    std::size_t m_storageBytes = 0;
    ReleaseBytesCallback m_release;
    std::atomic<int> m_lockCount{0};

    mutable std::mutex m_attachmentMutex;  // guards the two fields below
    QVariantMap m_attachments;
    std::shared_ptr<const ColorSpace> m_colorSpace;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

inline bool isPixelFormat32Bit(PixelFormat format)
{
    return format == PixelFormat::ARGB32 || format == PixelFormat::BGRA32;
}

}  // namespace platform
