// The tile scan that finds changed areas between two screen images, on one core, in bytes of one image per
// second, printed beside glibc's memcmp of the same two images in the same run: memcmp is the bound of any
// comparison that reads both images once (no public tool scans tiles, and none beats reading the bytes).

#include "app/capture/pacer/XRDirtyRects.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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

// A busy picture (noise, so no stretch of bytes repeats) and a byte-for-byte copy in a buffer of its own.
struct FramePair {
    PixelBufferRef previous;
    PixelBufferRef current;
};

const FramePair& identicalPair(int sizeIndex)
{
    static FramePair pairs[2];
    FramePair& pair = pairs[sizeIndex];
    if (!pair.previous) {
        const FrameSize size = kSizes[sizeIndex];
        pair.previous = PixelBuffer::create(size.width, size.height, PixelFormat::BGRA32);
        pair.current = PixelBuffer::create(size.width, size.height, PixelFormat::BGRA32);
        std::mt19937 random(77);
        const std::size_t bytes = pair.previous->bytesPerRow() * std::size_t(size.height);
        for (std::size_t i = 0; i < bytes; i += 4) {
            const std::uint32_t word = std::uint32_t(random());
            std::memcpy(pair.previous->baseAddress() + i, &word, 4);
        }
        std::memcpy(pair.current->baseAddress(), pair.previous->baseAddress(), bytes);
    }
    return pair;
}

// The same picture moved up by one row, as a scrolled page: every tile differs in its first row.
const FramePair& scrolledPair(int sizeIndex)
{
    static FramePair pairs[2];
    FramePair& pair = pairs[sizeIndex];
    if (!pair.previous) {
        const FramePair& identical = identicalPair(sizeIndex);
        pair.previous = identical.previous;
        pair.current = PixelBuffer::create(identical.previous->width(), identical.previous->height(),
                                           PixelFormat::BGRA32);
        const std::size_t row = identical.previous->bytesPerRow();
        const std::size_t bytes = row * std::size_t(identical.previous->height());
        std::memcpy(pair.current->baseAddress(), identical.previous->baseAddress() + row, bytes - row);
        std::memcpy(pair.current->baseAddress() + bytes - row, identical.previous->baseAddress(), row);
    }
    return pair;
}

double imageBytes(const PixelBuffer& buffer)
{
    return double(buffer.width()) * buffer.height() * 4;
}

// The raw scan; argument: frame size 0 (1080p) or 1 (2160p). No tile differs, so every byte is read.
void TileScan(benchmark::State& state)
{
    const FramePair& pair = identicalPair(int(state.range(0)));
    std::vector<QRectF> rects;
    for (auto _ : state) {
        FindDifferenceRectangles_RGB(pair.previous->baseAddress(), pair.current->baseAddress(),
                                     pair.previous->width(), pair.previous->height(), pair.previous->bytesPerRow(),
                                     rects);
        benchmark::DoNotOptimize(rects.data());
    }
    if (!rects.empty())
        state.SkipWithError("identical images gave changed tiles");
    state.counters["GB/s"] = benchmark::Counter(imageBytes(*pair.previous) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// A scrolled image: the scan's early exits, every tile a rectangle.
void TileScanScrolled(benchmark::State& state)
{
    const FramePair& pair = scrolledPair(int(state.range(0)));
    std::vector<QRectF> rects;
    for (auto _ : state) {
        FindDifferenceRectangles_RGB(pair.previous->baseAddress(), pair.current->baseAddress(),
                                     pair.previous->width(), pair.previous->height(), pair.previous->bytesPerRow(),
                                     rects);
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["GB/s"] = benchmark::Counter(imageBytes(*pair.previous) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The pacer's call: locking both buffers, the scan and the merge of the rectangles.
void GetDirtyRects(benchmark::State& state)
{
    const FramePair& pair = identicalPair(int(state.range(0)));
    const QRectF whole(0, 0, pair.previous->width(), pair.previous->height());
    std::vector<QRectF> rects;
    for (auto _ : state) {
        const bool ok = XRGetDirtyRects(pair.previous, pair.current, XRDirtyRectsBottomLeftOrigin, rects, whole, whole);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["GB/s"] = benchmark::Counter(imageBytes(*pair.previous) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The reference: memcmp of the two whole images.
void Memcmp(benchmark::State& state)
{
    const FramePair& pair = identicalPair(int(state.range(0)));
    const std::size_t bytes = pair.previous->bytesPerRow() * std::size_t(pair.previous->height());
    for (auto _ : state) {
        const int result = std::memcmp(pair.previous->baseAddress(), pair.current->baseAddress(), bytes);
        benchmark::DoNotOptimize(result);
    }
    state.counters["GB/s"] = benchmark::Counter(imageBytes(*pair.previous) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(TileScan)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TileScanScrolled)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GetDirtyRects)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Memcmp)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;

    bool printedHeader = false;
    for (int size = 0; size < 2; ++size) {
        const std::optional<double> reference = reporter.time("Memcmp/size:" + std::to_string(size) + "/real_time");
        if (!reference)
            continue;
        const double bytes = double(kSizes[size].width) * kSizes[size].height * 4;
        for (const char* name : {"TileScan", "GetDirtyRects"}) {
            const std::optional<double> ours =
                reporter.time(std::string(name) + "/size:" + std::to_string(size) + "/real_time");
            if (!ours)
                continue;
            if (!printedHeader) {
                std::printf("\nIdentical images on one core against memcmp of the same images (target at least "
                            "5 GB/s at 3840 x 2160):\n");
                printedHeader = true;
            }
            std::printf("  %4d x %4d %-13s ours %6.2f GB/s, memcmp %6.2f GB/s, ratio %5.3f\n", kSizes[size].width,
                        kSizes[size].height, name, bytes / *ours / 1e3, bytes / *reference / 1e3,
                        *reference / *ours);
        }
    }
    return 0;
}
