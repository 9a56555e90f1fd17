// Dirty-rectangle compression of whole 1920 x 1080 and 3840 x 2160 frames at each recording quality level with
// one coding slot, printed beside tjbench (libjpeg-turbo's own benchmark) compressing the same picture with the
// same quality, subsampling and pixel format; and the frame-writing pipeline with every slot against one slot.
// On a busy machine run it with --benchmark_repetitions=N: each figure, ours and tjbench's, is the best of N runs.

#include "app/store/video/XRFrameWritingPipeline.h"
#include "app/store/codec/XRTJCompressor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

struct FrameSize {
    int width;
    int height;
};
const FrameSize kSizes[] = {{1920, 1080}, {3840, 2160}};

// Something like a desktop: soft gradients, flat windows, and dense blocks of "text" whose edges JPEG has to
// work for. The same seed gives the same picture to us and to tjbench.
PixelBufferRef screenPicture(int width, int height)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    std::mt19937 random(1234);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + std::size_t(x) * 4;
            p[0] = std::uint8_t(200 - y * 120 / height), p[1] = std::uint8_t(90 + x * 100 / width), p[2] = 60;
            p[3] = 255;
        }
    }
    for (int window = 0; window < 12; ++window) {
        const int w = width / 4 + int(random() % unsigned(width / 4)), h = height / 4 + int(random() % unsigned(height / 4));
        const int x0 = int(random() % unsigned(width - w)), y0 = int(random() % unsigned(height - h));
        for (int y = y0; y < y0 + h; ++y) {
            std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
            for (int x = x0; x < x0 + w; ++x) {
                std::uint8_t* p = row + std::size_t(x) * 4;
                const bool text = (y - y0) % 18 < 12 && (x - x0) % 9 < 7 && (x - x0) > 10 && (random() & 3) != 0;
                const std::uint8_t v = text ? std::uint8_t(random() % 60) : std::uint8_t(235 + window);
                p[0] = p[1] = p[2] = v;
            }
        }
    }
    return buffer;
}

const PixelBufferRef& picture(int sizeIndex)
{
    static PixelBufferRef pictures[2];
    if (!pictures[sizeIndex])
        pictures[sizeIndex] = screenPicture(kSizes[sizeIndex].width, kSizes[sizeIndex].height);
    return pictures[sizeIndex];
}

std::shared_ptr<XRRawVideoFrame> frameOf(const PixelBufferRef& buffer, std::vector<QRectF> rects)
{
    auto frame = std::make_shared<XRRawVideoFrame>(buffer);
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(rects.size());
    frame->setDirtyRectsWithinFrame(rects);
    frame->setDirtyRectsWithinBuffer(std::move(rects));
    return frame;
}

// Arguments: quality level 1 to 5, frame size 0 (1080p) or 1 (2160p).
void DirtyRectCompression(benchmark::State& state)
{
    const int level = int(state.range(0));
    const PixelBufferRef& buffer = picture(int(state.range(1)));
    platform::Error error;
    auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), level}},
                                             std::uint32_t(buffer->width()), std::uint32_t(buffer->height()), 30.0, 1,
                                             &error);
    const auto frame = frameOf(buffer, {QRectF(0, 0, buffer->width(), buffer->height())});
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
        bytes = compressed ? compressed->buffer()->usedSize() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    const double pixels = double(buffer->width()) * buffer->height();
    state.counters["Mpixels/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = pixels * 4 / double(bytes ? bytes : 1);
}

// Frames of 1920 x 1080 with eight changed bands each, through the pipeline; argument: the number of slots.
void Pipeline(benchmark::State& state)
{
    constexpr int kFrames = 48;
    const PixelBufferRef& buffer = picture(0);
    std::vector<QRectF> bands;
    for (int i = 0; i < 8; ++i)
        bands.emplace_back(0, i * 135, 1920, 135);
    const auto frame = frameOf(buffer, bands);
    platform::Error error;
    auto compressor = XRTJCompressor::create({}, 1920, 1080, 30.0, int(state.range(0)), &error);
    std::atomic<std::uint64_t> written{0};
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& f) { return compressor->compressFrame(*f, true); },
        [&](const XRCompressedFrameRef& f) { written += f->buffer()->usedSize(); });
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            pipeline->addFrame(frame);
        pipeline->waitUntilFinished();
    }
    state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(DirtyRectCompression)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}})
    ->ArgNames({"level", "size"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Pipeline)
    ->Arg(1)
    ->Arg(XRTJCompressor::numberOfCompressorsFor(0, XRTJCompressor::physicalCoreCount()))
    ->ArgName("slots")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture as a PPM for tjbench, which reads it into BGRX itself (-bgrx).
bool writePPM(const PixelBuffer& buffer, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(buffer.width()).arg(buffer.height()).toLatin1());
    QByteArray row(buffer.width() * 3, '\0');
    for (int y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* p = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow();
        for (int x = 0; x < buffer.width(); ++x)
            row[3 * x] = char(p[4 * x + 2]), row[3 * x + 1] = char(p[4 * x + 1]), row[3 * x + 2] = char(p[4 * x]);
        file.write(row);
    }
    return true;
}

// tjbench's compression rate in megapixels per second, or 0 when it cannot run.
double tjbenchMegapixelsPerSecond(const QString& ppm, int quality, int subsampling)
{
    const std::string command = "tjbench '" + ppm.toStdString() + "' " + std::to_string(quality) + " -subsamp "
                                + (subsampling == TJSAMP_444 ? "444" : "422")
                                + " -bgrx -componly -nowrite -quiet -benchtime 2 -warmup 0.5 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[512];
    double rate = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        char format[32], td[32], subsamp[32];
        int q = 0, w = 0, h = 0;
        double perf = 0;
        if (std::sscanf(line, "%31s %31s %31s %d %d %d %lf", format, td, subsamp, &q, &w, &h, &perf) == 7)
            rate = perf;
    }
    pclose(pipe);
    return rate;
}

// tjbench's best compression rate over `runs` runs in megapixels per second, or 0 when it cannot run.
double tjbenchMegapixelsPerSecond(const QString& ppm, int quality, int subsampling, int runs)
{
    double best = 0;
    for (int run = 0; run < runs; ++run)
        best = std::max(best, tjbenchMegapixelsPerSecond(ppm, quality, subsampling));
    return best;
}

// The summed rate of `processes` tjbench runs started together, in megapixels per second; 0 when one fails.
double tjbenchParallelMegapixelsPerSecond(const QString& ppm, int quality, int subsampling, int processes)
{
    std::vector<std::future<double>> runs;
    for (int i = 0; i < processes; ++i)
        runs.push_back(std::async(std::launch::async, [&] {
            return tjbenchMegapixelsPerSecond(ppm, quality, subsampling);
        }));
    double total = 0;
    bool allRan = true;
    for (std::future<double>& run : runs) {
        const double rate = run.get();
        allRan = allRan && rate > 0;
        total += rate;
    }
    return allRan ? total : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;

    QTemporaryDir dir;
    bool printedHeader = false;
    for (int size = 0; size < 2; ++size) {
        const PixelBufferRef& buffer = picture(size);
        const QString ppm = dir.filePath(QStringLiteral("picture-%1.ppm").arg(size));
        for (int level = 1; level <= 5; ++level) {
            const std::optional<double> measured = reporter.time("DirtyRectCompression/level:" + std::to_string(level)
                                                                 + "/size:" + std::to_string(size) + "/real_time");
            if (!measured)
                continue;
            if (!QFile::exists(ppm) && !writePPM(*buffer, ppm))
                continue;
            const XRTJCompressor::Quality quality = XRTJCompressor::qualityForLevel(level);
            const double tjRate = tjbenchMegapixelsPerSecond(ppm, quality.quality, quality.subsampling, reporter.repetitions());
            if (tjRate <= 0)
                continue;
            if (!printedHeader) {
                std::printf("\nCost per pixel against tjbench on the same picture (target at most 1.15):\n");
                printedHeader = true;
            }
            const double pixels = double(buffer->width()) * buffer->height();
            const double oursNsPerPixel = *measured * 1e6 / pixels;
            const double tjNsPerPixel = 1e3 / tjRate;
            std::printf("  %4d x %4d level %d (q %3d): ours %6.2f ns/px, tjbench %6.2f ns/px, ratio %5.3f\n",
                        buffer->width(), buffer->height(), level, quality.quality, oursNsPerPixel, tjNsPerPixel,
                        oursNsPerPixel / tjNsPerPixel);
        }
    }
    const int all = XRTJCompressor::numberOfCompressorsFor(0, XRTJCompressor::physicalCoreCount());
    const std::optional<double> one = reporter.time("Pipeline/slots:1/real_time");
    const std::optional<double> every = reporter.time("Pipeline/slots:" + std::to_string(all) + "/real_time");
    if (one && every) {
        std::printf("\nPipeline with %d slots against one slot: %.2f x faster (target at least 5 on 8 cores)\n", all,
                    *one / *every);
        // What the machine gives to that many coders at this moment: as many tjbench processes at once against
        // one, on the pipeline's picture at its quality.
        const QString ppm = dir.filePath(QStringLiteral("picture-0.ppm"));
        if (QFile::exists(ppm) || writePPM(*picture(0), ppm)) {
            const XRTJCompressor::Quality quality = XRTJCompressor::qualityForLevel(QVariant());
            const double alone = tjbenchMegapixelsPerSecond(ppm, quality.quality, quality.subsampling);
            const double together = tjbenchParallelMegapixelsPerSecond(ppm, quality.quality, quality.subsampling, all);
            if (alone > 0 && together > 0)
                std::printf("%d tjbench processes at once against one on this machine now: %.2f x\n", all,
                            together / alone);
        }
    }
    return 0;
}
