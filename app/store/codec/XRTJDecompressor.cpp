#include "app/store/codec/XRTJDecompressor.h"

#include "foundation/MVCrashReporter.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QtEndian>

#include <turbojpeg.h>

#include <cstring>

struct XRTJDecompressor::Handle {
    explicit Handle(tjhandle h) : handle(h) {}
    ~Handle() { tjDestroy(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    tjhandle handle;
};

XRTJDecompressor::XRTJDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height)
    : XRFrameDecompressor(options, width, height)
{
}

std::unique_ptr<XRTJDecompressor> XRTJDecompressor::create(const QVariantMap& options, std::uint32_t width,
                                                           std::uint32_t height, platform::Error* error)
{
    std::unique_ptr<XRTJDecompressor> decompressor(new XRTJDecompressor(options, width, height));
    std::vector<std::shared_ptr<Handle>> handles;
    for (int i = 0; i < kNumberOfHandles; ++i) {
        tjhandle handle = tjInitDecompress();
        if (!handle) {
            // A reader that cannot decode reports it to whoever opened the recording; the process goes on.
            const QString reason = QString::fromUtf8(tjGetErrorStr2(nullptr));
            MVLog(kMVLogLevelError, "XRTJDecompressor: tjInitDecompress failed: %s", qUtf8Printable(reason));
            platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
                builder.setDomain(platform::kApplicationErrorDomain);
                builder.setCode(0);
                builder.setLocalizedDescription(QStringLiteral("Video decoding cannot continue."));
                builder.setLocalizedFailureReason(reason);
                builder.setLocalizedRecoverySuggestion(
                    QStringLiteral("The decompressor failed to initialize. Please contact Morvane support at "
                                   "support@tessaro.org if the problem persists."));
            }));
            return nullptr;
        }
        handles.push_back(std::make_shared<Handle>(handle));
    }
    decompressor->m_tjs = handles;
    decompressor->m_tjPool.addObjects(handles);
    return decompressor;
}

XRTJDecompressor::~XRTJDecompressor() = default;

std::uint64_t XRTJDecompressor::maxCompressedLengthForWidth(int width, int height) const
{
    const unsigned long size = tjBufSize(width, height, TJSAMP_444);
    return size == static_cast<unsigned long>(-1) ? 0 : size;
}

int XRTJDecompressor::decompress(const std::uint8_t* data, std::uint64_t dataLength, int width, int height,
                                 std::uint8_t* into, std::size_t bytesPerRow, platform::PixelFormat format)
{
    int pixelFormat = TJPF_BGRA;
    switch (format) {
    case platform::PixelFormat::ARGB32:
        pixelFormat = TJPF_ARGB;
        break;
    case platform::PixelFormat::BGRA32:
        pixelFormat = TJPF_BGRA;
        break;
    default:
        MV_ASSERT(!"Unknown pixel format.");
    }
    MV_ASSERT(into != nullptr && "uncompressed != nil");

    // TurboJPEG takes a width or height of 0 as "the JPEG's own", which could write past the rectangle.
    if (width <= 0 || height <= 0) {
        MVLog(kMVLogLevelError, "XRTJDecompressor: refused a rectangle of %d x %d pixels", width, height);
        return 0;
    }
    // The stored JPEG length is outside input: TurboJPEG would read as far as it says.
    std::uint32_t jpegLength = 0;
    if (dataLength < sizeof jpegLength) {
        MVLog(kMVLogLevelError, "XRTJDecompressor: rectangle data of %llu bytes holds no JPEG",
              static_cast<unsigned long long>(dataLength));
        return 0;
    }
    std::memcpy(&jpegLength, data, sizeof jpegLength);
    jpegLength = qFromLittleEndian(jpegLength);
    if (jpegLength > dataLength - sizeof jpegLength) {
        MVLog(kMVLogLevelError, "XRTJDecompressor: JPEG length %u exceeds the rectangle's data of %llu bytes",
              jpegLength, static_cast<unsigned long long>(dataLength));
        return 0;
    }
    const unsigned char* jpeg = data + sizeof jpegLength;

    const std::shared_ptr<Handle> handle = m_tjPool.borrowObject();
    int headerWidth = 0;
    int headerHeight = 0;
    int subsampling = 0;
    int colorspace = 0;
    const int headerResult =
        tjDecompressHeader3(handle->handle, jpeg, jpegLength, &headerWidth, &headerHeight, &subsampling, &colorspace);
    if (headerResult != 0) {
        const QString text = QStringLiteral("tjDecompressHeader error %1 / %2")
                                 .arg(headerResult)
                                 .arg(QString::fromUtf8(tjGetErrorStr2(handle->handle)));
        MVLogString(kMVLogLevelError, text);
        OSXCrashReporterInfoSet(text);
    } else if (headerWidth == width && headerHeight == height) {
        OSXCrashReporterInfoClear();
    } else {
        const QString text = QStringLiteral("tjDecompressHeader mismatch {%1, %2} != {%3, %4}")
                                 .arg(headerWidth)
                                 .arg(headerHeight)
                                 .arg(width)
                                 .arg(height);
        MVLogString(kMVLogLevelError, text);
        OSXCrashReporterInfoSet(text);
    }

    if (tjDecompress2(handle->handle, jpeg, jpegLength, into, width, int(bytesPerRow), height, pixelFormat, 0) != 0)
        MVLog(kMVLogLevelError, "tjDecompress error: %s", tjGetErrorStr2(handle->handle));

    OSXCrashReporterInfoClear();
    m_tjPool.returnObject(handle);
    return 0;
}
