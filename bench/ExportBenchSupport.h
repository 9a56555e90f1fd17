#pragma once

// What the export benchmarks share: a screen recording written by the store's own writers as dirty-rectangle
// JPEG frames, a delegate that waits for an export's end, and the composited frames of a recording as an export
// sees them.

#include "app/compositing/PLCompositedFrameProducer.h"
#include "app/compositing/XRCompositedMovie.h"
#include "app/compositing/pixels/XRColorSpaces.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameStreamer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// Paints frame n into the picture (BGRA words, `stride` words a row, still holding frame n − 1) and answers the
// rectangles it changed; frame 0 is recorded whole whatever it answers.
using FramePainter = std::function<std::vector<QRectF>(int n, std::uint32_t* pixels, std::size_t stride)>;

// A recording of seconds × fps frames at `fps`, without sound, into `folder`.
inline bool writeRecording(const QString& folder, int width, int height, double seconds, double fps,
                           const FramePainter& paint)
{
    QDir().mkpath(folder);
    const int frames = int(seconds * fps);
    QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieWidthKey, width},
                     {XRCapturedMovieHeightKey, height},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    auto compressor = XRTJCompressor::create({}, width, height, fps, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {width, height},
                                                          XRVideoCodecPLJ1, false, &error);
    if (!compressor || !streamer)
        return false;
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer->baseAddress());
    const std::size_t stride = buffer->bytesPerRow() / 4;
    for (int n = 0; n < frames; ++n) {
        std::vector<QRectF> rects = paint(n, pixels, stride);
        if (n == 0)
            rects = {QRectF(0, 0, width, height)};
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / fps);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, width, height));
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

// Waits for one export's ending call, which arrives through the main loop.
class ExportWaiter : public XRMovieExporterDelegate
{
public:
    void movieExporterDidChangeStatus(XRMovieExporter&, const QString&) override {}
    void movieExporterWillBeginVideoCompression(XRMovieExporter&) override {}
    void movieExporterVideoCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterWillBeginAudioCompression(XRMovieExporter&) override {}
    void movieExporterAudioCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterIsDoneCompressing(XRMovieExporter&, const QString&) override { ended = ok = true; }
    void movieExporterCompressionWasCancelled(XRMovieExporter&) override { ended = true; }
    void movieExporterCompressionFailed(XRMovieExporter&, const platform::Error& e) override
    {
        ended = true;
        error = e;
    }
    void movieExporterWillExportFrame(XRMovieExporter&, const platform::PixelBufferRef&) override {}

    // Runs the export to `path` and the main loop until it ends; true when it wrote the file.
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                     const std::shared_ptr<XRCompositedMovieOptions>& options, const QString& path)
    {
        auto exporter = XRMovieExporter::create(QStringLiteral("bench"), movie, options, this);
        exporter->beginExportingToURL(QUrl::fromLocalFile(path), nullptr);
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return ok;
    }

    bool ended = false, ok = false;
    platform::Error error;
};

// Runs the producer over the movie as an export with these options would; each frame goes to `sink` (null:
// dropped). Returns the frame count, or -1.
inline int produce(const std::shared_ptr<XRCapturedMovie>& movie, const std::shared_ptr<XRCompositedMovieOptions>& options,
                   double fps, const std::function<void(const platform::PixelBuffer&)>& sink)
{
    platform::Error error;
    auto composited = XRCompositedMovie::compositedMovieWithCaptured(movie, options,
                                                                     std::uint32_t(platform::PixelFormat::BGRA32), &error);
    if (!composited)
        return -1;
    composited->setFrameDuration(CMTimeFrameDurationForFrameRate(fps));
    auto producer = PLCompositedFrameProducer::create(composited, &error);
    if (!producer)
        return -1;
    producer->setFrameDuration(composited->frameDuration());
    producer->startRunningAtMovieTime(platform::MediaTime(0, composited->frameDuration().timescale()), false);
    int count = 0;
    while (const auto frame = producer->consume()) {
        if (sink)
            sink(*frame->pixelBuffer());
        ++count;
    }
    producer->drain();
    return count;
}

}  // namespace bench
