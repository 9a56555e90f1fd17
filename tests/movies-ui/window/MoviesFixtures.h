#pragma once

// Recordings for the movies window's tests, written by the store's own writers: 640 × 360 frames that paint their
// number as eight large blocks (bit 7 first, white for 1) on a dark picture, so the frame on screen can be read
// back from the X server's pixels at any scale.

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameStreamer.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QRectF>
#include <QUuid>

#include <cstdlib>
#include <cstring>

namespace moviesfixtures {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kBlocks = 8;
constexpr int kBlockTop = 100;  // pixels from the top of the picture
constexpr int kBlockSize = 60;
constexpr int kBlockStep = 76;
constexpr int kBlockLeft = 20;

// Where block `bit` lies in the picture (y down), as fractions of the picture.
inline QPointF blockCentreFraction(int bit)
{
    return QPointF((kBlockLeft + bit * kBlockStep + kBlockSize / 2.0) / kWidth, (kBlockTop + kBlockSize / 2.0) / kHeight);
}

inline void paintNumber(std::uint32_t* pixels, std::size_t stride, int n)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[std::size_t(y) * stride + x] = 0xff203040u;
    for (int bit = 0; bit < kBlocks; ++bit) {
        const bool on = (n >> (kBlocks - 1 - bit)) & 1;
        const std::uint32_t colour = on ? 0xfff0f0f0u : 0xff080808u;
        for (int y = kBlockTop; y < kBlockTop + kBlockSize; ++y)
            for (int x = kBlockLeft + bit * kBlockStep; x < kBlockLeft + bit * kBlockStep + kBlockSize; ++x)
                pixels[std::size_t(y) * stride + x] = colour;
    }
}

// The number shown in `image` when the picture fills `video` (y down, in the image's pixels); -1 when a block is
// neither light nor dark, or when the picture's own background is not where it should be (so a black or a
// foreign area never reads as frame 0).
inline int readNumber(const QImage& image, const QRectF& video, bool checkBackground = true)
{
    if (checkBackground) {
        const QPoint b(int(video.x() + 0.5 * video.width()), int(video.y() + 0.8 * video.height()));
        if (!image.rect().contains(b))
            return -1;
        const QColor c = image.pixelColor(b);
        if (std::abs(c.red() - 0x20) > 14 || std::abs(c.green() - 0x30) > 14 || std::abs(c.blue() - 0x40) > 14)
            return -1;
    }
    int n = 0;
    for (int bit = 0; bit < kBlocks; ++bit) {
        const QPointF f = blockCentreFraction(bit);
        const QPoint p(int(video.x() + f.x() * video.width()), int(video.y() + f.y() * video.height()));
        if (!image.rect().contains(p))
            return -1;
        const int grey = qGray(image.pixel(p));
        if (grey > 180)
            n = n * 2 + 1;
        else if (grey < 60)
            n = n * 2;
        else
            return -1;
    }
    return n;
}

// A package of `frames` frames at `fps` in `folder`; false when a writer failed. `extraInfo` goes into its info
// file over the rest (such as sound or events, whose files the caller writes).
inline bool writeNumberedRecording(const QString& folder, int frames, double fps, const QDateTime& date,
                                   const QVariantMap& extraInfo = {})
{
    QDir().mkpath(folder);
    QVariantMap info{{XRCapturedMovieUUIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, date},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieWidthKey, kWidth},
                     {XRCapturedMovieHeightKey, kHeight},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    info.insert(extraInfo);
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, fps, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {kWidth, kHeight},
                                                          XRVideoCodecPLJ1, false, &error);
    if (!compressor || !streamer)
        return false;
    auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer->baseAddress());
    const std::size_t stride = buffer->bytesPerRow() / 4;
    for (int n = 0; n < frames; ++n) {
        paintNumber(pixels, stride, n);
        const std::vector<QRectF> rects{QRectF(0, 0, kWidth, kHeight)};
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / fps);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
        frame.setUsesDirtyRects(true);
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
        if (!compressed || !streamer->writeCompressedFrame(*compressed, &error))
            return false;
    }
    streamer->setDuration((frames - 1) / fps);
    streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    return streamer->finish(&error);
}

}  // namespace moviesfixtures
