#pragma once

// Makes the phone's picture of the screen: the frame scaled to fit 480 × 300 with its aspect kept, as a JPEG.
// The scaled buffer, the encoder and its output buffer are made once per size and reused.
//
// Not thread-safe: one thumbnailer per queue (the link's thumbnail queue).

#include "platform/PixelBuffer.h"

#include <QByteArray>
#include <QSize>

#include <memory>

class XRRemoteThumbnailer
{
public:
    static constexpr int kMaxWidth = 480;
    static constexpr int kMaxHeight = 300;
    static constexpr int kJpegQuality = 75;

    XRRemoteThumbnailer();
    ~XRRemoteThumbnailer();
    XRRemoteThumbnailer(const XRRemoteThumbnailer&) = delete;
    XRRemoteThumbnailer& operator=(const XRRemoteThumbnailer&) = delete;

    // The size a frame of `width` × `height` is scaled to: width at most 480, then height at most 300, each
    // step rounding down (1920 × 1080 → 480 × 270, 1080 × 1920 → 168 × 300).
    static QSize thumbnailSize(int width, int height);

    // The JPEG of `frame` (32-bit BGRA or ARGB); empty when the frame cannot be used or encoding fails (logged
    // once).
    QByteArray makeThumbnail(const platform::PixelBufferRef& frame);

private:
    bool makeThumbnailPixelBuffer(int width, int height, platform::PixelFormat format);

    platform::PixelBufferRef m_thumbnailPixelBuffer;
    struct Encoder;
    std::unique_ptr<Encoder> m_encoder;
    bool m_hasReportedFailure = false;
};
