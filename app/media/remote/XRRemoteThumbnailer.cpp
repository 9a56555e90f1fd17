#include "app/media/remote/XRRemoteThumbnailer.h"

#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/Log.h"

#include <turbojpeg.h>

#include <cmath>

struct XRRemoteThumbnailer::Encoder {
    tjhandle handle = nullptr;
    unsigned char* output = nullptr;
    unsigned long capacity = 0;

    ~Encoder()
    {
        if (output)
            tjFree(output);
        if (handle)
            tjDestroy(handle);
    }
};

XRRemoteThumbnailer::XRRemoteThumbnailer() : m_encoder(std::make_unique<Encoder>()) {}

XRRemoteThumbnailer::~XRRemoteThumbnailer() = default;

QSize XRRemoteThumbnailer::thumbnailSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QSize();
    const double aspect = double(width) / double(height);
    double w = width;
    double h = height;
    if (w > kMaxWidth) {
        w = kMaxWidth;
        h = std::floor(kMaxWidth / aspect);
    }
    if (h > kMaxHeight) {
        w = std::floor(kMaxHeight * aspect);
        h = kMaxHeight;
    }
    return QSize(std::max(1, int(w)), std::max(1, int(h)));
}

bool XRRemoteThumbnailer::makeThumbnailPixelBuffer(int width, int height, platform::PixelFormat format)
{
    if (m_thumbnailPixelBuffer && m_thumbnailPixelBuffer->width() == width
        && m_thumbnailPixelBuffer->height() == height && m_thumbnailPixelBuffer->pixelFormat() == format)
        return true;
    m_thumbnailPixelBuffer.reset();
    std::int32_t status = 0;
    m_thumbnailPixelBuffer = platform::PixelBuffer::create(width, height, format, &status);
    if (!m_thumbnailPixelBuffer) {
        MVLog(kMVLogLevelError, "XRRemoteController could not create thumbnail pb %d", int(status));
        return false;
    }
    return true;
}

QByteArray XRRemoteThumbnailer::makeThumbnail(const platform::PixelBufferRef& frame)
{
    if (!frame || !platform::isPixelFormat32Bit(frame->pixelFormat())) {
        if (!m_hasReportedFailure)
            MVLog(kMVLogLevelError, "XRRemoteController: no thumbnail of a frame that is not 32-bit");
        m_hasReportedFailure = true;
        return QByteArray();
    }
    const QSize size = thumbnailSize(frame->width(), frame->height());
    // The thumbnail keeps the frame's byte order, so scaling never converts.
    if (size.isEmpty() || !makeThumbnailPixelBuffer(size.width(), size.height(), frame->pixelFormat()))
        return QByteArray();
    const platform::PixelBufferRef scaled =
        XRResizePixelBuffer(frame, XRResizeModeToFit, size.width(), size.height(), nullptr, m_thumbnailPixelBuffer);
    if (!scaled)
        return QByteArray();

    if (!m_encoder->handle)
        m_encoder->handle = tjInitCompress();
    if (!m_encoder->handle)
        return QByteArray();
    const unsigned long needed = tjBufSize(size.width(), size.height(), TJSAMP_420);
    if (m_encoder->capacity < needed) {
        if (m_encoder->output)
            tjFree(m_encoder->output);
        m_encoder->output = tjAlloc(int(needed));
        m_encoder->capacity = m_encoder->output ? needed : 0;
        if (!m_encoder->output)
            return QByteArray();
    }
    unsigned long jpegBytes = m_encoder->capacity;
    const int pixelFormat = scaled->pixelFormat() == platform::PixelFormat::BGRA32 ? TJPF_BGRA : TJPF_ARGB;
    scaled->lockBaseAddress(platform::kPixelBufferLockReadOnly);
    const int rc = tjCompress2(m_encoder->handle, scaled->baseAddress(), scaled->width(), int(scaled->bytesPerRow()),
                               scaled->height(), pixelFormat, &m_encoder->output, &jpegBytes, TJSAMP_420, kJpegQuality,
                               TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
    scaled->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    if (rc != 0) {
        if (!m_hasReportedFailure)
            MVLog(kMVLogLevelError, "XRRemoteController: JPEG encoding failed: %s", tjGetErrorStr2(m_encoder->handle));
        m_hasReportedFailure = true;
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(m_encoder->output), qsizetype(jpegBytes));
}
