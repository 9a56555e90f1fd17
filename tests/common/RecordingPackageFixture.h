#pragma once

// Recording packages for tests, written by the store's own writers into a temporary folder.

#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/codec/XRTJCompressor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace storetest {

class RecordingPackage
{
public:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 16;
    static constexpr int kFrames = 4;
    static constexpr double kFrameRate = 10.0;

    explicit RecordingPackage(const QString& folderName = QStringLiteral("Demo.plmovie"))
    {
        m_path = m_root.filePath(folderName);
        QDir().mkpath(m_path);
    }

    const QString& path() const { return m_path; }
    QString root() const { return m_root.path(); }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    static QVariantMap standardInfo()
    {
        return {
            {XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
            {XRCapturedMoviePLVersionKey, QStringLiteral("1234")},
            {XRCapturedMovieDateKey, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)},
            {XRCapturedMovieCaptureRateKey, 29.97},
            {XRCapturedMovieHasVideoKey, true},
            {XRCapturedMovieHasAudioKey, true},
            {XRCapturedMovieIsValidKey, false},
            {XRCapturedMovieHasMouseEventsKey, true},
            {XRCapturedMovieHasKeyboardEventsKey, false},
            {XRCapturedMovieFramesContainCursor, true},
            {XRCapturedMovieColorProfileData, QByteArray("icc-profile-bytes")},
        };
    }

    void writeInfo(const QVariantMap& info = standardInfo()) const
    {
        platform::Error error;
        ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(file(QStringLiteral("Info.plist")), info, &error))
            << qPrintable(error.description());
    }

    // `Video` and `Video.index`: kFrames frames, one every 1/kFrameRate s.
    void writeVideo() const
    {
        platform::Error error;
        auto compressor = XRTJCompressor::create({}, kWidth, kHeight, kFrameRate, 1, &error);
        ASSERT_TRUE(compressor);
        auto streamer = XRFrameStreamer::streamerWithFilePath(file(QStringLiteral("Video")), {kWidth, kHeight},
                                                              XRVideoCodecPLJ1, false, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
        std::memset(buffer->baseAddress(), 0x40, buffer->bytesPerRow() * kHeight);
        for (int n = 0; n < kFrames; ++n) {
            XRRawVideoFrame frame(buffer);
            frame.setTimestamp(n / kFrameRate);
            frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : XRFrameFlagUnchanged);
            frame.setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
            frame.setUsesDirtyRects(true);
            const std::vector<QRectF> rects =
                n == 0 ? std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)} : std::vector<QRectF>{};
            frame.setNumberOfDirtyRects(rects.size());
            frame.setDirtyRectsWithinFrame(rects);
            frame.setDirtyRectsWithinBuffer(rects);
            const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
            ASSERT_TRUE(compressed);
            ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
        }
        streamer->setDuration((kFrames - 1) / kFrameRate);
        streamer->setTotalNumberOfFrames(kFrames);
        ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    }

    // One frame of writeVideoFrames(): its time, whether it is a key frame, its changed rectangles (pixels, y
    // counted from the top) and how to paint the full picture it shows.
    struct FrameSpec {
        double timestamp = 0.0;
        bool keyFrame = false;
        std::vector<QRectF> rects;
        std::function<void(platform::PixelBuffer&)> paint;
    };

    // `Video` and `Video.index` of width × height frames as given, JPEG dirty rectangles (version 3).
    void writeVideoFrames(int width, int height, double frameRate, const std::vector<FrameSpec>& frames,
                          double duration) const
    {
        platform::Error error;
        auto compressor = XRTJCompressor::create({}, width, height, frameRate, 1, &error);
        ASSERT_TRUE(compressor);
        auto streamer = XRFrameStreamer::streamerWithFilePath(file(QStringLiteral("Video")), {width, height},
                                                              XRVideoCodecPLJ1, false, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        for (const FrameSpec& spec : frames) {
            auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
            spec.paint(*buffer);
            XRRawVideoFrame frame(buffer);
            frame.setTimestamp(spec.timestamp);
            frame.setFlags(spec.keyFrame ? XRFrameFlagKeyFrame : (spec.rects.empty() ? XRFrameFlagUnchanged : 0u));
            frame.setGlobalCaptureRect(QRectF(0, 0, width, height));
            frame.setUsesDirtyRects(true);
            frame.setNumberOfDirtyRects(spec.rects.size());
            frame.setDirtyRectsWithinFrame(spec.rects);
            frame.setDirtyRectsWithinBuffer(spec.rects);
            const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
            ASSERT_TRUE(compressed);
            ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
        }
        streamer->setDuration(duration);
        streamer->setTotalNumberOfFrames(std::uint32_t(frames.size()));
        ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    }

    // `Events` and `Events.index` holding the given events.
    void writeEvents(const std::vector<XREvent>& events) const
    {
        platform::Error error;
        auto writer = XREventStreamer::createForWriting(file(QStringLiteral("Events")), file(QStringLiteral("Events.index")),
                                                        true, true, &error);
        ASSERT_TRUE(writer) << qPrintable(error.description());
        for (const XREvent& event : events)
            writer->writeEvent(event);
        ASSERT_TRUE(writer->finish(&error)) << qPrintable(error.description());
    }

    void writeEvents() const
    {
        platform::Error error;
        auto writer = XREventStreamer::createForWriting(file(QStringLiteral("Events")), file(QStringLiteral("Events.index")),
                                                        true, true, &error);
        ASSERT_TRUE(writer) << qPrintable(error.description());
        ASSERT_TRUE(writer->finish(&error)) << qPrintable(error.description());
    }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    void remove(const QString& name) const { QFile::remove(file(name)); }

    // Info.plist, Video and Video.index.
    void writeMinimal() const
    {
        writeInfo();
        writeVideo();
    }

private:
    QTemporaryDir m_root;
    QString m_path;
};

}  // namespace storetest
