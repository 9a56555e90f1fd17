#include "app/store/codec/XRTJCompressor.h"

#include "app/store/codec/XRJPEGRowSplicer.h"

#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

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

// The JPEG of the last whole frame and the pixels it was coded from, rows packed without padding. Both are
// ours: the caller may draw its buffer over once the call returns, so what the next frame is compared with must
// never be the caller's memory.
struct XRTJCompressor::WholeFrame {
    QRect area;  // where in its buffer the frame lay
    platform::PixelFormat pixelFormat = platform::PixelFormat::BGRA32;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> jpeg;  // empty: nothing to splice from
    XRJPEGRowSplicer::Layout layout;
    // Room for the next JPEG, and which rows of blocks changed: kept so a frame allocates nothing new.
    std::vector<std::uint8_t> next;
    std::vector<char> changedBlockRows;
    std::chrono::steady_clock::time_point renewed;  // when `pixels` and `jpeg` were last taken from a frame
};

namespace {

// How long the kept picture may stay behind while nearly every row changes from one whole frame to the next.
constexpr std::chrono::milliseconds kRenewalWhileMoving(250);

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

std::uint64_t XRTJCompressor::compressWholeFrame(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth,
                                                 int bufferHeight, std::size_t bytesPerRow,
                                                 platform::PixelFormat pixelFormat, MVBinaryStream& into)
{
    const QRect area(int(truncatedValue(rect.x())), int(truncatedValue(rect.y())), int(truncatedValue(rect.width())),
                     int(truncatedValue(rect.height())));
    if ((pixelFormat != platform::PixelFormat::BGRA32 && pixelFormat != platform::PixelFormat::ARGB32) ||
        !baseAddress || area.isEmpty() || area.x() < 0 || area.y() < 0 || area.right() >= bufferWidth ||
        area.bottom() >= bufferHeight || bytesPerRow < std::size_t(bufferWidth) * 4)
        return compressRect(rect, baseAddress, bufferWidth, bufferHeight, bytesPerRow, pixelFormat, into);

    std::unique_ptr<WholeFrame> kept;
    std::vector<std::uint8_t> scratch;
    {
        std::lock_guard lock(m_wholeFrameMutex);
        if (!m_wholeFrameInUse) {
            m_wholeFrameInUse = true;
            kept = m_wholeFrame ? std::move(m_wholeFrame) : std::make_unique<WholeFrame>();
        } else if (!m_spareJPEGs.empty()) {
            scratch = std::move(m_spareJPEGs.back());
            m_spareJPEGs.pop_back();
        }
    }
    std::uint64_t appended = 0;
    if (kept) {
        appended = compressWholeFrame(*kept, area, baseAddress, bytesPerRow, pixelFormat, into);
        std::lock_guard lock(m_wholeFrameMutex);
        m_wholeFrame = std::move(kept);
        m_wholeFrameInUse = false;
    } else {
        // Another whole frame is being coded against the kept one: this one is coded whole, the same way, so
        // its bytes do not depend on which thread got there first.
        const std::uint8_t* pixels = baseAddress + std::size_t(area.y()) * bytesPerRow + std::size_t(area.x()) * 4;
        const XRJPEGRowSplicer::Settings settings{m_quality, m_subsamp != TJSAMP_444, pixelFormat};
        if (XRJPEGRowSplicer::encode(pixels, area.width(), area.height(), bytesPerRow, settings, scratch) &&
            scratch.size() <= std::numeric_limits<std::uint32_t>::max() - 4) {
            into.writeUInt32(std::uint32_t(scratch.size()));
            into.writeData(scratch.data(), scratch.size());
            appended = std::uint64_t(scratch.size()) + 4;
        }
        std::lock_guard lock(m_wholeFrameMutex);
        m_spareJPEGs.push_back(std::move(scratch));
    }
    // Coding with a restart per row failed: TurboJPEG codes it as any rectangle.
    return appended != 0 ? appended
                         : compressRect(rect, baseAddress, bufferWidth, bufferHeight, bytesPerRow, pixelFormat, into);
}

std::uint64_t XRTJCompressor::compressWholeFrame(WholeFrame& kept, const QRect& area, const std::uint8_t* baseAddress,
                                                 std::size_t bytesPerRow, platform::PixelFormat pixelFormat,
                                                 MVBinaryStream& into)
{
    const std::uint8_t* pixels = baseAddress + std::size_t(area.y()) * bytesPerRow + std::size_t(area.x()) * 4;
    const std::size_t rowBytes = std::size_t(area.width()) * 4;
    const int blockRows = XRJPEGRowSplicer::blockRowsOf(area.height());
    const bool comparable = !kept.jpeg.empty() && kept.area == area && kept.pixelFormat == pixelFormat &&
                            kept.pixels.size() == rowBytes * std::size_t(area.height());

    // Which rows of blocks differ from the kept picture: a row of blocks' compare stops at its first difference.
    kept.changedBlockRows.assign(std::size_t(blockRows), 1);
    int unchanged = 0;
    if (comparable) {
        for (int blockRow = 0; blockRow < blockRows; ++blockRow) {
            const int first = blockRow * XRJPEGRowSplicer::kRowsPerBlockRow;
            const int end = std::min(first + XRJPEGRowSplicer::kRowsPerBlockRow, area.height());
            bool changed = false;
            for (int row = first; row < end && !changed; ++row)
                changed = std::memcmp(kept.pixels.data() + std::size_t(row) * rowBytes,
                                      pixels + std::size_t(row) * bytesPerRow, rowBytes) != 0;
            kept.changedBlockRows[std::size_t(blockRow)] = changed ? 1 : 0;
            unchanged += changed ? 0 : 1;
        }
    }

    if (comparable && unchanged == blockRows) {
        // The very picture of the last whole frame: its JPEG as it is.
        into.writeUInt32(std::uint32_t(kept.jpeg.size()));
        into.writeData(kept.jpeg.data(), kept.jpeg.size());
        return std::uint64_t(kept.jpeg.size()) + 4;
    }
    const XRJPEGRowSplicer::Settings settings{m_quality, m_subsamp != TJSAMP_444, pixelFormat};
    XRJPEGRowSplicer::Layout layout;
    bool coded = comparable && unchanged > 0 &&
                 XRJPEGRowSplicer::splice(kept.jpeg, kept.layout, kept.changedBlockRows, pixels, area.width(),
                                          area.height(), bytesPerRow, settings, kept.next, layout);
    if (!coded)
        coded = XRJPEGRowSplicer::encode(pixels, area.width(), area.height(), bytesPerRow, settings, kept.next) &&
                XRJPEGRowSplicer::layout(kept.next.data(), kept.next.size(), layout);
    if (!coded || kept.next.size() > std::numeric_limits<std::uint32_t>::max() - 4) {
        MVLog(kMVLogLevelError, "XRTJCompressor: the whole %d x %d frame could not be coded with a restart per row",
              area.width(), area.height());
        kept.jpeg.clear();
        return 0;
    }

    // While nearly everything moves (a scroll, a video), copying the picture after every frame would cost more
    // than the rows it saves; the kept picture and its JPEG stay as they are, still each other's, and are renewed
    // now and then so that the next quiet key frame finds a recent picture.
    const auto now = std::chrono::steady_clock::now();
    if (comparable && (blockRows - unchanged) * 4 > blockRows * 3 && now - kept.renewed < kRenewalWhileMoving) {
        into.writeUInt32(std::uint32_t(kept.next.size()));
        into.writeData(kept.next.data(), kept.next.size());
        return std::uint64_t(kept.next.size()) + 4;
    }

    // The kept copy becomes the picture just coded: only the rows of blocks that changed need copying.
    kept.renewed = now;
    kept.pixels.resize(rowBytes * std::size_t(area.height()));
    for (int blockRow = 0; blockRow < blockRows; ++blockRow) {
        if (!kept.changedBlockRows[std::size_t(blockRow)])
            continue;
        const int first = blockRow * XRJPEGRowSplicer::kRowsPerBlockRow;
        const int end = std::min(first + XRJPEGRowSplicer::kRowsPerBlockRow, area.height());
        for (int row = first; row < end; ++row)
            std::memcpy(kept.pixels.data() + std::size_t(row) * rowBytes, pixels + std::size_t(row) * bytesPerRow,
                        rowBytes);
    }
    kept.area = area;
    kept.pixelFormat = pixelFormat;
    kept.jpeg.swap(kept.next);
    kept.layout = std::move(layout);

    into.writeUInt32(std::uint32_t(kept.jpeg.size()));
    into.writeData(kept.jpeg.data(), kept.jpeg.size());
    return std::uint64_t(kept.jpeg.size()) + 4;
}
