#include "app/store/codec/XRTJCompressor.h"

#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

// One compression at a time: the handle codes into its own buffer only. The buffer is sized by us before each
// call to hold the worst case of the rectangle (tjBufSize), so TurboJPEG writes into it without reallocating;
// pages past the coded bytes are never touched, so a large buffer costs address space, not memory.
struct XRTJCompressor::Slot {
    Slot(tjhandle h, unsigned char* b, unsigned long s) : handle(h), bytes(b), size(s) {}
    ~Slot()
    {
        tjDestroy(handle);
        tjFree(bytes);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // False when no buffer of that size can be had; the slot then keeps the buffer it had.
    bool reserve(unsigned long needed)
    {
        if (size >= needed)
            return true;
        unsigned char* larger = tjAlloc(int(needed));
        if (!larger)
            return false;
        tjFree(bytes);
        bytes = larger;
        size = needed;
        return true;
    }

    tjhandle handle;
    unsigned char* bytes;
    unsigned long size;
};

namespace {

platform::Error initError(const QString& reason)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(QStringLiteral("Video encoding cannot start."));
        builder.setLocalizedFailureReason(reason);
        builder.setLocalizedRecoverySuggestion(QStringLiteral("The compressor failed to initialize."));
    });
}

}  // namespace

XRTJCompressor::Quality XRTJCompressor::qualityForLevel(const QVariant& recordingQualityLevel)
{
    bool ok = false;
    const qint64 level = recordingQualityLevel.isValid() ? recordingQualityLevel.toLongLong(&ok) : 0;
    switch (ok ? level : 0) {
    case 1:
        return {75, TJSAMP_422};
    case 2:
        return {81, TJSAMP_422};
    case 3:
        return {88, TJSAMP_422};
    case 4:
        return {95, TJSAMP_422};
    case 5:
        return {100, TJSAMP_444};
    default:
        return {88, TJSAMP_422};
    }
}

int XRTJCompressor::numberOfCompressorsFor(qint64 maximumNumberOfCompressors, int physicalCoreCount)
{
    qint64 count = maximumNumberOfCompressors;
    if (count == 0) {
        if (physicalCoreCount < 1)
            count = 4;
        else if (physicalCoreCount <= 4)
            count = physicalCoreCount;
        else
            count = physicalCoreCount - 2;
    }
    // Taken as unsigned, as the default always was: a negative value means "as many as allowed".
    const std::uint64_t asUnsigned = std::uint64_t(count);
    return int(std::clamp<std::uint64_t>(asUnsigned, 1, kMaxNumberOfCompressors));
}

int XRTJCompressor::physicalCoreCount()
{
    QSet<QString> cores;
    const QDir cpus(QStringLiteral("/sys/devices/system/cpu"));
    const QStringList entries = cpus.entryList({QStringLiteral("cpu[0-9]*")}, QDir::Dirs);
    for (const QString& cpu : entries) {
        QFile package(cpus.filePath(cpu + QStringLiteral("/topology/physical_package_id")));
        QFile core(cpus.filePath(cpu + QStringLiteral("/topology/core_id")));
        if (!package.open(QIODevice::ReadOnly) || !core.open(QIODevice::ReadOnly))
            continue;
        cores.insert(QString::fromLatin1(package.readAll().trimmed() + ':' + core.readAll().trimmed()));
    }
    return int(cores.size());
}

XRTJCompressor::XRTJCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height,
                               double targetFrameRate)
    : XRDirtyRectFrameCompressor(options, width, height, targetFrameRate)
{
}

XRTJCompressor::~XRTJCompressor() = default;

std::unique_ptr<XRTJCompressor> XRTJCompressor::create(const QVariantMap& options, std::uint32_t width,
                                                       std::uint32_t height, double targetFrameRate,
                                                       platform::Error* error)
{
    const qint64 maximum = platform::UserDefaultsStore::standard().integerForKey(
        QStringLiteral("maximumNumberOfCompressors"));
    return create(options, width, height, targetFrameRate, numberOfCompressorsFor(maximum, physicalCoreCount()),
                  error);
}

std::unique_ptr<XRTJCompressor> XRTJCompressor::create(const QVariantMap& options, std::uint32_t width,
                                                       std::uint32_t height, double targetFrameRate,
                                                       int numberOfCompressors, platform::Error* error)
{
    std::unique_ptr<XRTJCompressor> compressor(new XRTJCompressor(options, width, height, targetFrameRate));
    const Quality quality = qualityForLevel(options.value(QStringLiteral("recordingQualityLevel")));
    compressor->m_quality = quality.quality;
    compressor->m_subsamp = quality.subsampling;
    compressor->m_numberOfCompressors = std::clamp(numberOfCompressors, 1, kMaxNumberOfCompressors);

    for (int i = 0; i < compressor->m_numberOfCompressors; ++i) {
        tjhandle handle = tjInitCompress();
        if (!handle) {
            const QString reason = QString::fromUtf8(tjGetErrorStr2(nullptr));
            MVLog(kMVLogLevelError, "tj failed to init: %s", qUtf8Printable(reason));
            platform::fail(error, initError(reason));
            return nullptr;
        }
        unsigned char* bytes = tjAlloc(int(kInitialOutputBufferSize));
        if (!bytes) {
            tjDestroy(handle);
            MVLog(kMVLogLevelError, "tj failed to init: no memory for an output buffer");
            platform::fail(error, initError(QStringLiteral("There is not enough memory.")));
            return nullptr;
        }
        compressor->m_slots.push_back(std::make_shared<Slot>(handle, bytes, kInitialOutputBufferSize));
    }
    compressor->m_slotPool.addObjects(compressor->m_slots);
    return compressor;
}

std::uint64_t XRTJCompressor::maxCompressedLengthForWidth(int width, int height) const
{
    const unsigned long size = tjBufSize(width, height, m_subsamp);
    return size == static_cast<unsigned long>(-1) ? 0 : size;
}

std::uint64_t XRTJCompressor::compressRect(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth,
                                           int bufferHeight, std::size_t bytesPerRow,
                                           platform::PixelFormat pixelFormat, MVBinaryStream& into)
{
    int tjPixelFormat = TJPF_BGRX;
    switch (pixelFormat) {
    case platform::PixelFormat::ARGB32:
        tjPixelFormat = TJPF_XRGB;
        break;
    case platform::PixelFormat::BGRA32:
        tjPixelFormat = TJPF_BGRX;
        break;
    default:
        MVLog(kMVLogLevelError, "XRTJCompressor: Unknown pixel format.");
        return 0;
    }
    const std::int64_t x = truncatedValue(rect.x());
    const std::int64_t y = truncatedValue(rect.y());
    const std::int64_t width = truncatedValue(rect.width());
    const std::int64_t height = truncatedValue(rect.height());
    // TurboJPEG reads height rows of width pixels from the source: all of them must lie in the buffer.
    if (!baseAddress || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > bufferWidth
        || y + height > bufferHeight || bytesPerRow < std::size_t(bufferWidth) * 4) {
        MVLog(kMVLogLevelError, "XRTJCompressor: the rectangle {%lld, %lld, %lld, %lld} is not inside the %d x %d buffer",
              static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(width),
              static_cast<long long>(height), bufferWidth, bufferHeight);
        return 0;
    }
    const unsigned char* source = baseAddress + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;

    const unsigned long needed = tjBufSize(int(width), int(height), m_subsamp);
    if (needed == static_cast<unsigned long>(-1)) {
        MVLog(kMVLogLevelError, "XRTJCompressor: no JPEG size for a %lld x %lld rectangle",
              static_cast<long long>(width), static_cast<long long>(height));
        return 0;
    }

    const std::shared_ptr<Slot> slot = m_slotPool.borrowObject();
    std::uint64_t appended = 0;
    if (!slot->reserve(needed)) {
        MVLog(kMVLogLevelError, "XRTJCompressor: no memory for the %lu bytes a %lld x %lld rectangle may need",
              needed, static_cast<long long>(width), static_cast<long long>(height));
    } else {
        unsigned long jpegSize = slot->size;
        const int result = tjCompress2(slot->handle, source, int(width), int(bytesPerRow), int(height),
                                       tjPixelFormat, &slot->bytes, &jpegSize, m_subsamp, m_quality,
                                       TJFLAG_NOREALLOC);
        if (result != 0) {
            MVLog(kMVLogLevelError, "tjCompress error: %s", tjGetErrorStr2(slot->handle));
        } else {
            into.writeUInt32(std::uint32_t(jpegSize));
            into.writeData(slot->bytes, jpegSize);
            appended = std::uint64_t(jpegSize) + 4;
        }
    }
    m_slotPool.returnObject(slot);
    return appended;
}
