#pragma once

// Video files written by the store's own writers from known pictures, for the readers and retrievers to read
// back: version 3 (TurboJPEG dirty rectangles at quality level 5) and version 4 (H.264).

#include "app/store/video/XRFrameStreamer.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameCompressor.h"

#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace storetest {

struct RecordedVideo {
    int width = 0;
    int height = 0;
    // The picture each frame shows.
    std::vector<platform::PixelBufferRef> pictures;
    // Frame numbers written as key frames (version 3) or made key frames by the encoder (version 4).
    std::vector<int> keyFrames;
};

// A smooth background with a box that moves `step` pixels a frame: the box is the only change between frames.
inline QRect movingBox(int position) { return QRect(8 + position, 10, 24, 20); }

inline platform::PixelBufferRef movingBoxPicture(int width, int height, int position)
{
    platform::PixelBufferRef buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    const QRect box = movingBox(position);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            const bool inBox = box.contains(x, y);
            p[0] = inBox ? std::uint8_t(30 + (x - box.left()) * 4) : std::uint8_t(128 + 60 * std::sin(x / 9.0));
            p[1] = inBox ? 200 : std::uint8_t(40 + y);
            p[2] = inBox ? std::uint8_t(60 + (y - box.top()) * 5) : std::uint8_t(90 + x / 2);
            p[3] = 255;
        }
    return buffer;
}

// Peak signal-to-noise ratio of the colour channels over the whole of both buffers (same size).
inline double psnr(const platform::PixelBuffer& a, const platform::PixelBuffer& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x) * 4 + c]) -
                                 double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Box positions of the frames: one step a frame, except that `unchanged` repeats the frame before it.
inline std::vector<int> boxPositions(int frames, int unchanged)
{
    std::vector<int> positions;
    for (int i = 0, position = 0; i < frames; ++i) {
        if (i > 0 && i != unchanged)
            ++position;
        positions.push_back(position);
    }
    return positions;
}

inline std::shared_ptr<XRRawVideoFrame> capturedFrame(platform::PixelBufferRef picture, double timestamp,
                                                      std::uint32_t flags)
{
    auto frame = std::make_shared<XRRawVideoFrame>(std::move(picture));
    frame->setTimestamp(timestamp);
    frame->setFlags(flags);
    frame->setGlobalCaptureRect(QRectF(100, 200, frame->pixelBuffer()->width(), frame->pixelBuffer()->height()));
    return frame;
}

// Version 3: a key frame (one rectangle over the whole frame) every `keyInterval` frames, otherwise the box's
// old and new places as one rectangle, and no rectangle for the unchanged frame.
inline void writeVersion3(const QString& videoPath, RecordedVideo* video, int width, int height, int frames,
                          int keyInterval, int unchanged, bool finishHeader = true)
{
    platform::Error error;
    auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), 5}}, std::uint32_t(width),
                                             std::uint32_t(height), 30.0, 2, &error);
    ASSERT_TRUE(compressor) << qPrintable(error.description());
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath, {width, height}, XRVideoCodecPLJ1, false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    *video = RecordedVideo{width, height, {}, {}};
    const std::vector<int> positions = boxPositions(frames, unchanged);
    for (int i = 0; i < frames; ++i) {
        video->pictures.push_back(movingBoxPicture(width, height, positions[std::size_t(i)]));
        const bool key = i % keyInterval == 0;
        std::vector<QRectF> rects;
        if (key)
            rects.push_back(QRectF(0, 0, width, height));
        else if (positions[std::size_t(i)] != positions[std::size_t(i) - 1])
            rects.push_back(QRectF(movingBox(positions[std::size_t(i) - 1]) | movingBox(positions[std::size_t(i)])));
        if (key)
            video->keyFrames.push_back(i);
        auto frame = capturedFrame(video->pictures.back(), i / 30.0,
                                   key ? XRFrameFlagKeyFrame : rects.empty() ? XRFrameFlagUnchanged : 0);
        frame->setUsesDirtyRects(true);
        frame->setNumberOfDirtyRects(rects.size());
        frame->setDirtyRectsWithinFrame(rects);
        frame->setDirtyRectsWithinBuffer(rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
        ASSERT_TRUE(compressed);
        ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
    }
    if (finishHeader) {
        streamer->setDuration((frames - 1) / 30.0);
        streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    }
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
}

// Version 4: H.264 (or `codec`) through the recording compressor, whose key-frame interval is the frame rate
// (at least 60). `withoutImage` is stored as a record without sample (the picture of the frame before it).
inline void writeVersion4(const QString& videoPath, RecordedVideo* video, int width, int height, int frames,
                          double frameRate, int withoutImage, bool finishHeader = true,
                          std::uint32_t codec = XRVTFormatDescription::kCodecTypeH264)
{
    platform::Error error;
    auto compressor = XRVTFrameCompressor::create(codec, {}, std::uint32_t(width), std::uint32_t(height), frameRate,
                                                  &error);
    ASSERT_TRUE(compressor) << qPrintable(error.description());
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath, {width, height}, codec, false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    *video = RecordedVideo{width, height, {}, {}};
    const std::vector<int> positions = boxPositions(frames, withoutImage);
    std::vector<XRCompressedFrameRef> compressed(static_cast<std::size_t>(frames));
    std::mutex mutex;
    for (int i = 0; i < frames; ++i) {
        video->pictures.push_back(movingBoxPicture(width, height, positions[std::size_t(i)]));
        compressor->compressFrame(capturedFrame(video->pictures.back(), i / frameRate, 0), i != withoutImage,
                                  [&, i](XRCompressedFrameRef result) {
                                      std::lock_guard lock(mutex);
                                      compressed[std::size_t(i)] = std::move(result);
                                  });
    }
    compressor->completeFrames();
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(compressed[std::size_t(i)]) << "frame " << i;
        if (compressed[std::size_t(i)]->flags() & XRFrameFlagKeyFrame)
            video->keyFrames.push_back(i);
        ASSERT_TRUE(streamer->writeCompressedFrame(*compressed[std::size_t(i)], &error))
            << qPrintable(error.description());
    }
    if (finishHeader) {
        streamer->setDuration((frames - 1) / frameRate);
        streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    }
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
}

}  // namespace storetest
