// The serial frame encoder on 1920 x 1080 screen-like frames at 30 fps, H.264 at the default and the fast
// preset, beside ffmpeg's libx264 on the same frames piped in as raw BGRA (same preset, key interval 240, no
// B-frames), in the same run.

#include "bench/BenchSupport.h"

#include "app/export/encoders/PLSerialFrameEncoder.h"
#include "app/export/encoders/PLVideoSettings.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;  // 10 s
constexpr int kDistinct = 30;

// A desktop: flat panels with rows of "text", and a window that moves across it.
const std::vector<platform::PixelBufferRef>& frames()
{
    static const std::vector<platform::PixelBufferRef> pictures = [] {
        std::vector<platform::PixelBufferRef> list;
        for (int i = 0; i < kDistinct; ++i) {
            auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
            const int wx = 200 + i * 20, wy = 150 + i * 10;
            for (int y = 0; y < kHeight; ++y) {
                std::uint32_t* row = reinterpret_cast<std::uint32_t*>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
                for (int x = 0; x < kWidth; ++x) {
                    const bool inWindow = x >= wx && x < wx + 900 && y >= wy && y < wy + 600;
                    const bool text = (y % 18) < 11 && ((x * 7 + y * 3 + (inWindow ? i : 0)) % 13) < 5 && (x % 300) < 260;
                    std::uint32_t colour = inWindow ? 0xfff4f4f4u : 0xff2d5b8au;
                    if (text)
                        colour = inWindow ? 0xff202020u : 0xffd0d8e0u;
                    row[x] = colour;
                }
            }
            list.push_back(buffer);
        }
        return list;
    }();
    return pictures;
}

// Back and forth through the pictures, so motion stays smooth.
const platform::PixelBufferRef& frameAt(int n)
{
    const int period = 2 * kDistinct - 2;
    const int k = n % period;
    return frames()[std::size_t(k < kDistinct ? k : period - k)];
}

class ReplaySource : public PLFrameEncoderFrameSource
{
public:
    std::shared_ptr<XRCompositedFrame> consume() override
    {
        if (m_next >= kFrames)
            return nullptr;
        const int n = m_next++;
        return std::make_shared<XRCompositedFrame>(frameAt(n), n / 30.0, n / 30.0, 1 / 30.0, XRTimeRange{}, kFrames / 30.0);
    }
    bool isCancelled() const override { return false; }
    void setCancelled(bool) override {}

private:
    int m_next = 0;
};

void EncodeH264(benchmark::State& state)
{
    frames();
    const bool fast = state.range(0) != 0;
    for (auto _ : state) {
        QVariantMap video{{PLVideoSettings::AVVideoCodecKey, PLVideoSettings::AVVideoCodecTypeH264},
                          {PLVideoSettings::AVVideoWidthKey, kWidth},
                          {PLVideoSettings::AVVideoHeightKey, kHeight}};
        QVariantMap settings{{QStringLiteral("videoSettings"), video},
                             {QStringLiteral("frameRate"), 30.0},
                             {QStringLiteral("prioritizeSpeed"), fast}};
        platform::Error error;
        auto encoder = PLSerialFrameEncoder::create(std::make_shared<ReplaySource>(), settings, &error);
        if (!encoder) {
            state.SkipWithError("no encoder");
            return;
        }
        std::size_t bytes = 0;
        while (auto sample = encoder->consume())
            bytes += sample->totalSampleSize();
        state.counters["MB"] = double(bytes) / 1e6;
    }
}
BENCHMARK(EncodeH264)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double ffmpegSeconds(const char* preset)
{
    const std::string command = std::string("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - "
                                            "-pix_fmt yuv420p -c:v libx264 -preset ") +
                                preset + " -g 240 -bf 0 -f mp4 /dev/null";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return 0;
    std::vector<char> row(std::size_t(kWidth) * 4);
    for (int n = 0; n < kFrames; ++n) {
        const auto& buffer = frameAt(n);
        for (int y = 0; y < kHeight; ++y)
            if (std::fwrite(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), 1, row.size(), pipe) != row.size()) {
                pclose(pipe);
                return 0;
            }
    }
    if (pclose(pipe) != 0)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;
    std::printf("\n%d frames of 1920 x 1080 at 30 fps, against ffmpeg's libx264 on the same frames:\n", kFrames);
    const struct {
        int arg;
        const char* preset;
    } lines[] = {{0, "veryfast"}, {1, "superfast"}};
    for (const auto& line : lines) {
        const std::optional<double> ours = reporter.time("EncodeH264/" + std::to_string(line.arg) + "/iterations:1/real_time");
        if (!ours)
            continue;
        const double best = bench::bestSeconds(reporter.repetitions(), [&] { return ffmpegSeconds(line.preset); });
        const double seconds = *ours / 1e3;
        std::printf("  %-9s ours %.2f s (%.1f x real time), ffmpeg %.2f s, ratio %.2f (target at most 1.3)\n",
                    line.preset, seconds, kFrames / 30.0 / seconds, best, best > 0 ? seconds / best : 0.0);
    }
    return 0;
}
