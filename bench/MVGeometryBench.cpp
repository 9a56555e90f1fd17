// Breaking and merging the dirty rectangles of one frame, against a naive baseline that rasterises the same
// rectangles into a bitmap and scans it back into disjoint rectangles (no public tool does this work).

#include "foundation/MVGeometry.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Rectangles of a 1920 x 1080 frame with whole-pixel edges, the same for every run.
QList<QRectF> frameRects(int count)
{
    std::mt19937 random(20240601u + unsigned(count));
    std::uniform_int_distribution<int> side(16, 400);
    QList<QRectF> rects;
    for (int i = 0; i < count; ++i) {
        const int w = side(random), h = side(random);
        const int x = std::uniform_int_distribution<int>(0, 1920 - w)(random);
        const int y = std::uniform_int_distribution<int>(0, 1080 - h)(random);
        rects.append(QRectF(x, y, w, h));
    }
    return rects;
}

// The baseline: paint every rectangle into a byte mask over their bounding box, then turn each row's runs into
// rectangles, growing a rectangle downward while the next row has a run with the same span.
QList<QRectF> rasterMerge(const QList<QRectF>& rects)
{
    QRectF bounds;
    for (const QRectF& r : rects)
        bounds = NSUnionRect(bounds, r);
    const int x0 = int(NSMinX(bounds)), y0 = int(NSMinY(bounds));
    const int width = int(bounds.width()), height = int(bounds.height());
    std::vector<unsigned char> mask(std::size_t(width) * std::size_t(height), 0);
    for (const QRectF& r : rects)
        for (int y = int(NSMinY(r)) - y0; y < int(NSMaxY(r)) - y0; ++y)
            std::fill_n(mask.begin() + std::ptrdiff_t(y) * width + (int(NSMinX(r)) - x0), int(r.width()), 1);

    struct Open { int left, right, top; bool seen; };
    std::vector<Open> open;
    QList<QRectF> out;
    for (int y = 0; y <= height; ++y) {
        for (Open& o : open)
            o.seen = false;
        std::vector<Open> started;
        if (y < height) {
            const unsigned char* row = mask.data() + std::ptrdiff_t(y) * width;
            for (int x = 0; x < width;) {
                if (!row[x]) { ++x; continue; }
                const int left = x;
                while (x < width && row[x])
                    ++x;
                bool extended = false;
                for (Open& o : open)
                    if (o.left == left && o.right == x) { o.seen = extended = true; break; }
                if (!extended)
                    started.push_back({left, x, y, true});
            }
        }
        std::vector<Open> kept;
        for (const Open& o : open) {
            if (o.seen)
                kept.push_back(o);
            else
                out.append(QRectF(x0 + o.left, y0 + o.top, o.right - o.left, y - o.top));
        }
        kept.insert(kept.end(), started.begin(), started.end());
        open.swap(kept);
    }
    return out;
}

void NSMergeRectsBench(benchmark::State& state)
{
    const QList<QRectF> rects = frameRects(int(state.range(0)));
    qsizetype pieces = 0;
    for (auto _ : state) {
        const QList<QRectF> merged = NSMergeRects(rects);
        pieces = merged.size();
        benchmark::DoNotOptimize(merged.constData());
    }
    state.counters["pieces"] = double(pieces);
}

// Every ordered pair of the list, as a caller that breaks overlaps one pair at a time would.
void NSBreakOverlappingRectsBench(benchmark::State& state)
{
    const QList<QRectF> rects = frameRects(int(state.range(0)));
    QList<QRectF> out;
    for (auto _ : state) {
        int broken = 0;
        for (const QRectF& a : rects)
            for (const QRectF& b : rects)
                broken += NSBreakOverlappingRects(&out, a, b);
        benchmark::DoNotOptimize(broken);
    }
}

void RasterBaselineBench(benchmark::State& state)
{
    const QList<QRectF> rects = frameRects(int(state.range(0)));
    qsizetype pieces = 0;
    for (auto _ : state) {
        const QList<QRectF> merged = rasterMerge(rects);
        pieces = merged.size();
        benchmark::DoNotOptimize(merged.constData());
    }
    state.counters["pieces"] = double(pieces);
}

BENCHMARK(NSMergeRectsBench)->Name("NSMergeRects")->DenseRange(10, 50, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(NSBreakOverlappingRectsBench)->Name("NSBreakOverlappingRects")->DenseRange(10, 50, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(RasterBaselineBench)->Name("RasterBaseline")->DenseRange(10, 50, 10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;

    std::printf("\nTime relative to the raster baseline on the same rectangles (below 1 is faster):\n");
    for (int n = 10; n <= 50; n += 10) {
        const std::optional<double> baseline = reporter.time("RasterBaseline/" + std::to_string(n));
        if (!baseline)
            continue;
        for (const char* name : {"NSMergeRects", "NSBreakOverlappingRects"}) {
            const std::optional<double> measured = reporter.time(std::string(name) + "/" + std::to_string(n));
            if (measured)
                std::printf("  %-24s %2d rectangles: %8.3f x\n", name, n, *measured / *baseline);
        }
    }
    return 0;
}
