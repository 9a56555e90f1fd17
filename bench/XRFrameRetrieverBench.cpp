// The frame retriever's worst case at 1920 x 1080: the frame just before a key frame, 90 records after the key
// frame before it, for a version-3 (TurboJPEG rectangles) and a version-4 (H.264) recording of the same frames;
// printed beside ffmpeg seeking to that frame (-ss before -i, which decodes from the key frame before it) in an
// H.264 file of the same frames with the same key-frame interval.

#include "app/pixels/XRColorSpaces.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameCompressor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kKeyInterval = 91;            // key frames 0 and 91
constexpr int kFrames = kKeyInterval + 1;
constexpr int kRequested = kKeyInterval - 1;  // 90 records after key frame 0
constexpr double kFrameRate = 30.0;

// A desktop (gradient, windows with dense "text") and a window of 480 x 320 that moves 6 pixels a frame.
QRect movingWindow(int frame) { return QRect(200 + frame * 6, 300 + frame * 2, 480, 320); }

PixelBufferRef desktop(int frame)
{
    static const PixelBufferRef background = [] {
        PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
        std::mt19937 random(1234);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
                const bool window = x > 300 && x < 1500 && y > 150 && y < 900;
                const bool text = window && (y % 18) < 12 && (x % 9) < 7 && (random() & 3) != 0;
                const std::uint8_t v = text ? std::uint8_t(random() % 60) : 240;
                p[0] = window ? v : std::uint8_t(200 - y * 120 / kHeight);
                p[1] = window ? v : std::uint8_t(90 + x * 100 / kWidth);
                p[2] = window ? v : 60;
                p[3] = 255;
            }
        return buffer;
    }();
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    std::memcpy(buffer->baseAddress(), background->baseAddress(), background->bytesPerRow() * kHeight);
    const QRect window = movingWindow(frame);
    for (int y = window.top(); y <= window.bottom(); ++y)
        for (int x = window.left(); x <= window.right(); ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            p[0] = std::uint8_t(x * 3), p[1] = std::uint8_t(y * 2), p[2] = std::uint8_t(180 + (x ^ y) % 60);
        }
    return buffer;
}

struct Recordings {
    QTemporaryDir dir;
    std::shared_ptr<XRCapturedMovie> version3;
    std::shared_ptr<XRCapturedMovie> version4;
    QString h264File;
    bool ok = false;
};

std::shared_ptr<XRCapturedMovie> openPackage(const QString& path)
{
    platform::Error error;
    QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, kFrameRate},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709WithGamma1_96()}};
    if (!XRCapturedMovieInfo::writeInfoFile(path + QStringLiteral("/Info.plist"), info, &error))
        return nullptr;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(path, &error);
    if (!movie)
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(error.description()));
    return movie;
}

// Writes both recordings and the H.264 file for ffmpeg from the same frames.
Recordings& recordings()
{
    static Recordings r = [] {
        Recordings made;
        const QString v3 = made.dir.filePath(QStringLiteral("Three.plmovie"));
        const QString v4 = made.dir.filePath(QStringLiteral("Four.plmovie"));
        QDir().mkpath(v3);
        QDir().mkpath(v4);
        made.h264File = made.dir.filePath(QStringLiteral("frames.mp4"));
        platform::Error error;
        auto jpeg = XRTJCompressor::create({}, kWidth, kHeight, kFrameRate, &error);
        auto h264 = XRVTFrameCompressor::create(XRVTFormatDescription::kCodecTypeH264, {}, kWidth, kHeight,
                                                kKeyInterval, &error);
        auto writer3 = XRFrameStreamer::streamerWithFilePath(v3 + QStringLiteral("/Video"), {kWidth, kHeight},
                                                             XRVideoCodecPLJ1, false, &error);
        auto writer4 = XRFrameStreamer::streamerWithFilePath(v4 + QStringLiteral("/Video"), {kWidth, kHeight},
                                                             XRVTFormatDescription::kCodecTypeH264, false, &error);
        const std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - "
                                    "-c:v libx264 -g " + std::to_string(kKeyInterval) + " -bf 0 -pix_fmt yuv420p '" +
                                    made.h264File.toStdString() + "'";
        FILE* ffmpeg = popen(command.c_str(), "w");
        if (!jpeg || !h264 || !writer3 || !writer4 || !ffmpeg)
            return made;
        std::vector<XRCompressedFrameRef> samples(kFrames);
        std::mutex mutex;
        for (int i = 0; i < kFrames; ++i) {
            const PixelBufferRef picture = desktop(i);
            auto frame = std::make_shared<XRRawVideoFrame>(picture);
            frame->setTimestamp(i / kFrameRate);
            frame->setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
            const bool key = i % kKeyInterval == 0;
            const std::vector<QRectF> rects{key ? QRectF(0, 0, kWidth, kHeight)
                                                : QRectF(movingWindow(i - 1) | movingWindow(i))};
            frame->setFlags(key ? XRFrameFlagKeyFrame : 0);
            frame->setUsesDirtyRects(true);
            frame->setNumberOfDirtyRects(1);
            frame->setDirtyRectsWithinFrame(rects);
            frame->setDirtyRectsWithinBuffer(rects);
            writer3->writeCompressedFrame(*jpeg->compressFrame(*frame, true), &error);
            auto sampleFrame = std::make_shared<XRRawVideoFrame>(picture);
            sampleFrame->setTimestamp(i / kFrameRate);
            sampleFrame->setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
            h264->compressFrame(sampleFrame, true, [&, i](XRCompressedFrameRef result) {
                std::lock_guard lock(mutex);
                samples[std::size_t(i)] = std::move(result);
            });
            for (int y = 0; y < kHeight; ++y)
                std::fwrite(picture->baseAddress() + std::size_t(y) * picture->bytesPerRow(), 4, kWidth, ffmpeg);
        }
        h264->completeFrames();
        for (const XRCompressedFrameRef& sample : samples)
            if (sample)
                writer4->writeCompressedFrame(*sample, &error);
        for (auto* writer : {writer3.get(), writer4.get()}) {
            writer->setDuration((kFrames - 1) / kFrameRate);
            writer->setTotalNumberOfFrames(kFrames);
            writer->finish(&error);
        }
        const bool encoded = pclose(ffmpeg) == 0;
        made.version3 = openPackage(v3);
        made.version4 = openPackage(v4);
        made.ok = encoded && made.version3 && made.version4;
        return made;
    }();
    return r;
}

// Argument: the file version. Each iteration builds frame 90 from key frame 0 (frame 0 is asked for first,
// untimed, so that nothing is continued from the frame before).
void FrameRetrieverWorstCase(benchmark::State& state)
{
    Recordings& r = recordings();
    if (!r.ok) {
        state.SkipWithError("the recordings could not be written");
        return;
    }
    platform::Error error;
    auto retriever = XRFrameRetriever::create(state.range(0) == 3 ? r.version3 : r.version4, &error);
    if (!retriever) {
        state.SkipWithError(qPrintable(error.description()));
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        retriever->frameAtIndex(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(retriever->frameAtIndex(kRequested));
    }
    state.counters["records/s"] = benchmark::Counter(kRequested + 1, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(FrameRetrieverWorstCase)->Arg(3)->Arg(4)->ArgName("version")->Unit(benchmark::kMillisecond)->UseRealTime();

// The median wall time of ffmpeg decoding one frame at `seconds`, in milliseconds; -1 when it cannot run.
double ffmpegMilliseconds(const QString& file, double seconds)
{
    const std::string command = "ffmpeg -loglevel error -ss " + std::to_string(seconds) + " -i '" +
                                file.toStdString() + "' -frames:v 1 -f null - 2>/dev/null";
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            return -1;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;

    Recordings& r = recordings();
    if (!r.ok)
        return 0;
    // ffmpeg's own start (opening the file, probing, one key frame) is measured apart, so that the seek's cost
    // can be told from it.
    const double seek = ffmpegMilliseconds(r.h264File, kRequested / kFrameRate);
    const double start = ffmpegMilliseconds(r.h264File, 0.0);
    if (seek < 0 || start < 0)
        return 0;
    std::printf("\nFrame %d of %d at 1920 x 1080 (90 records after key frame 0), ms per frame asked for:\n", kRequested,
                kFrames);
    std::printf("  ffmpeg -ss (whole process):             %7.1f ms; its start alone (-ss 0): %6.1f ms; seek %6.1f ms\n",
                seek, start, seek - start);
    for (const int version : {3, 4}) {
        const std::optional<double> ours =
            reporter.time("FrameRetrieverWorstCase/version:" + std::to_string(version) + "/real_time");
        if (ours)
            std::printf("  XRFrameRetriever, version %d:            %7.1f ms; against ffmpeg's seek %5.2f x\n", version,
                        *ours, *ours / std::max(seek - start, 1e-3));
    }
    return 0;
}
