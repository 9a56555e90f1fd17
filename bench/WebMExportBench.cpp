// WebM exports of a screen recording (1920 x 1080 at 30 fps, 10 s by default) through the movie exporter, beside
// ffmpeg's libvpx encoding the same composited frames, piped in as raw BGRA, with the settings the encoder gives
// libvpx at that quality (VPXEncoder::tuningFor: deadline, cpu-used, threads, token partitions or tile columns
// and row threads), the export page's default bit rate at 1080p30 (13 Mbit/s, megabits × 2^20), no lag and a key
// interval of 240, in the same run. ffmpeg converts to 4:2:0 with the exporter's scaler settings (BT.709 studio
// range, bilinear, accurate rounding, full chroma input).
//
// Runs alternate, ours then ffmpeg's, at least three of each, with the machine's load beside each one; the
// figures are medians. Each file's PSNR is measured by ffmpeg's psnr filter against the same composited frames
// converted the same way, and averaged over the frames' mean squared error.
//
// Each export of ours runs in a process of its own (this program with --export), so that its peak resident
// memory is the export's alone; ffmpeg's is read the same way. The child also says when the first frame was
// written: the quick test encodes at the export's quality, so this is how long its first frame takes. A second
// export of each codec, of a longer recording (30 s by default), shows whether the memory grows with the length
// of the movie: it must not, since the exporter holds back composition while the encoder has frames waiting.
//
// The recording is the one the H.264 export benchmark writes (bench/BenchRecording.h).
//
// Usage: bench_WebMExportBench [--seconds S] [--long-seconds S (0: none)] [--codecs vp8,vp9]
//                              [--qualities best,speed,realtime] [--repetitions N (at least 3)]
// "best" is what the export page sends (not real time), "speed" its speed-over-quality setting without the
// real-time key, "realtime" the real-time key.

#include "bench/BenchRecording.h"

#include "app/export/webm/VPXEncoder.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kFps = 30.0;
constexpr int kBitRate = 13 * 1048576;
constexpr int kKeyInterval = 240;
// The exporter's conversion to 4:2:0, as ffmpeg's scale filter says it.
constexpr const char* kScale =
    "scale=flags=bilinear+accurate_rnd+full_chroma_inp:in_range=pc:out_range=tv:out_color_matrix=bt709,format=yuv420p";

std::uint32_t codecFor(const QString& name)
{
    return name == QLatin1String("vp8") ? VPXEncoder::kCodecVP8 : VPXEncoder::kCodecVP9;
}

std::uint64_t deadlineFor(const QString& quality)
{
    if (quality == QLatin1String("realtime"))
        return VPXEncoder::kDeadlineRealTime;
    return quality == QLatin1String("speed") ? VPXEncoder::kDeadlineGoodQuality : VPXEncoder::kDeadlineBestQuality;
}

VPXEncoderTuning tuningFor(const QString& codec, const QString& quality)
{
    return VPXEncoder::tuningFor(codecFor(codec), deadlineFor(quality), bench::kRecordingWidth,
                                 std::thread::hardware_concurrency());
}

std::shared_ptr<XRCompositedMovieOptions> webmOptions(const QString& codec, const QString& quality, bool quickTest)
{
    QVariantMap video{{VPXEncoder::kPropertyKey_Codec, codecFor(codec)},
                      {VPXEncoder::kPropertyKey_AverageBitRate, kBitRate},
                      {VPXEncoder::kPropertyKey_MaxKeyFrameInterval, kKeyInterval}};
    if (quality == QLatin1String("speed"))
        video.insert(VPXEncoder::kPropertyKey_PrioritizeEncodingSpeedOverQuality, true);
    else
        video.insert(VPXEncoder::kPropertyKey_RealTime, quality == QLatin1String("realtime"));
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setWebMOptions({{XRWebMOptionFileTypeKey, QStringLiteral("webm")},
                                   {XRWebMOptionVideoSettingsKey, video},
                                   {XRWebMOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    auto options = bench::compositedOptions(exportOptions, bench::kRecordingWidth, bench::kRecordingHeight, kFps);
    options->setQuickTest(quickTest);
    return options;
}

double load()
{
    double averages[1] = {0};
    return getloadavg(averages, 1) == 1 ? averages[0] : -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds from the start of an export to its first written frame (its first progress report) and to its end.
class TimingWaiter : public bench::ExportWaiter
{
public:
    TimingWaiter() { m_timer.start(); }
    void movieExporterVideoCompressionDidProgress(XRMovieExporter&, double) override
    {
        if (firstFrameSeconds < 0)
            firstFrameSeconds = m_timer.elapsed() / 1000.0;
    }
    double elapsed() const { return m_timer.elapsed() / 1000.0; }
    double firstFrameSeconds = -1;

private:
    QElapsedTimer m_timer;
};

// The child: one export; "seconds first-frame-seconds" on standard output. Exit status 0 only when it succeeded.
int runExport(const QString& package, const QString& codec, const QString& quality, bool quickTest,
              const QString& destination)
{
    const auto movie = bench::openRecording(package);
    if (!movie)
        return 1;
    TimingWaiter waiter;
    auto exporter = XRMovieExporter::create(QStringLiteral("bench"), movie, webmOptions(codec, quality, quickTest), &waiter);
    exporter->beginExportingToURL(QUrl::fromLocalFile(destination), nullptr);
    bench::waitUntil(waiter.ended);
    if (!waiter.ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(waiter.error.description()));
        return 1;
    }
    std::printf("%.3f %.3f\n", waiter.elapsed(), waiter.firstFrameSeconds);
    return 0;
}

struct Run {
    double seconds = -1;
    double firstFrameSeconds = -1;
    double peakMegabytes = 0;
    double load = 0;
};

Run ours(const QString& package, const QString& codec, const QString& quality, bool quickTest, const QString& destination)
{
    Run run;
    run.load = load();
    bench::PipedChild child({QCoreApplication::applicationFilePath().toStdString(), "--export", package.toStdString(),
                             codec.toStdString(), quality.toStdString(), quickTest ? "quick" : "export",
                             destination.toStdString()},
                            false);
    std::string output;
    if (child.isRunning() && child.finish(&output))
        std::istringstream(output) >> run.seconds >> run.firstFrameSeconds;
    run.peakMegabytes = child.peakMegabytes();
    return run;
}

// Pipes the composited frames of the movie into the child's standard input; false when it stopped reading.
bool pipeFrames(const std::shared_ptr<XRCapturedMovie>& movie, const QString& codec, const QString& quality,
                bench::PipedChild& child)
{
    child.enlargeInputPipe(1 << 20);
    bool writing = true;
    bench::produceFrames(movie, webmOptions(codec, quality, false), kFps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; writing && y < buffer.height(); ++y)
            writing = child.write(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow(),
                                  std::size_t(buffer.width()) * 4);
    });
    return writing;
}

std::vector<std::string> rawInput()
{
    return {"-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(bench::kRecordingWidth) + "x" + std::to_string(bench::kRecordingHeight), "-r", "30", "-i", "-"};
}

std::vector<std::string> ffmpegArguments(const QString& codec, const QString& quality, const QString& destination)
{
    const VPXEncoderTuning tuning = tuningFor(codec, quality);
    std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-y"};
    for (const std::string& a : rawInput())
        arguments.push_back(a);
    const std::vector<std::string> encoding{
        "-vf", kScale, "-c:v", codec == QLatin1String("vp8") ? "libvpx" : "libvpx-vp9", "-b:v", std::to_string(kBitRate),
        "-deadline", std::to_string(tuning.deadline), "-cpu-used", std::to_string(tuning.cpuUsed), "-threads",
        std::to_string(tuning.threads), "-lag-in-frames", "0", "-g", std::to_string(kKeyInterval), "-colorspace",
        "bt709", "-color_range", "tv"};
    arguments.insert(arguments.end(), encoding.begin(), encoding.end());
    if (codec == QLatin1String("vp8")) {
        arguments.insert(arguments.end(), {"-slices", std::to_string(1 << tuning.tokenPartitionsLog2)});
    } else {
        arguments.insert(arguments.end(), {"-tile-columns", std::to_string(tuning.tileColumnsLog2), "-row-mt",
                                           tuning.rowMultithreading ? "1" : "0"});
    }
    arguments.push_back(destination.toStdString());
    return arguments;
}

Run ffmpeg(const std::shared_ptr<XRCapturedMovie>& movie, const QString& codec, const QString& quality,
           const QString& destination)
{
    Run run;
    run.load = load();
    QElapsedTimer timer;
    timer.start();
    bench::PipedChild child(ffmpegArguments(codec, quality, destination), true);
    if (!child.isRunning())
        return run;
    const bool written = pipeFrames(movie, codec, quality, child);
    if (child.finish() && written)
        run.seconds = timer.elapsed() / 1000.0;
    run.peakMegabytes = child.peakMegabytes();
    return run;
}

// The PSNR of `file` against the composited frames, from the mean of the frames' mean squared errors; -1 when
// ffmpeg could not say.
double psnr(const std::shared_ptr<XRCapturedMovie>& movie, const QString& codec, const QString& quality,
            const QString& file)
{
    std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-i", file.toStdString()};
    for (const std::string& a : rawInput())
        arguments.push_back(a);
    // Frame numbers as times on both sides: the file's millisecond times would pair frames off by one.
    const std::string graph = "[0]settb=1/30,setpts=N[a];[1]" + std::string(kScale) +
                              ",settb=1/30,setpts=N[b];[a][b]psnr=shortest=1:stats_file=-";
    arguments.insert(arguments.end(), {"-lavfi", graph, "-f", "null", "-"});
    bench::PipedChild child(arguments, true);
    if (!child.isRunning())
        return -1;
    // ffmpeg stops reading once the file's frames have all been paired.
    pipeFrames(movie, codec, quality, child);
    std::string output;
    if (!child.finish(&output))
        return -1;
    std::istringstream lines(output);
    std::string line;
    double sum = 0;
    int frames = 0;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("mse_avg:");
        if (at == std::string::npos)
            continue;
        sum += std::atof(line.c_str() + at + 8);
        ++frames;
    }
    if (frames == 0)
        return -1;
    const double mse = sum / frames;
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

std::vector<double> secondsOf(const std::vector<Run>& runs)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(run.seconds);
    return values;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each figure as soon as it is known.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--export") && arguments.size() == 7)
        return runExport(arguments[2], arguments[3], arguments[4], arguments[5] == QLatin1String("quick"), arguments[6]);

    double seconds = 10.0, longSeconds = 30.0;
    QStringList codecs{QStringLiteral("vp8"), QStringLiteral("vp9")};
    QStringList qualities{QStringLiteral("best")};
    int repetitions = 3;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--long-seconds") && i + 1 < arguments.size())
            longSeconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--codecs") && i + 1 < arguments.size())
            codecs = arguments[++i].split(QLatin1Char(','));
        else if (arguments[i] == QLatin1String("--qualities") && i + 1 < arguments.size())
            qualities = arguments[++i].split(QLatin1Char(','));
        else if (arguments[i] == QLatin1String("--repetitions") && i + 1 < arguments.size())
            repetitions = std::max(3, arguments[++i].toInt());
        // Anything else is for the other benchmarks that scripts/bench runs with the same arguments.
    }
    for (const QString& quality : qualities)
        if (quality != QLatin1String("best") && quality != QLatin1String("speed") && quality != QLatin1String("realtime")) {
            std::fprintf(stderr, "--qualities takes best, speed and realtime\n");
            return 1;
        }

    QTemporaryDir scratch;
    const QString package = scratch.filePath(QStringLiteral("Bench.plmovie"));
    const QString longPackage = scratch.filePath(QStringLiteral("Long.plmovie"));
    std::printf("writing %gs and %gs %dx%d recordings at %g fps; %u processors, load %.1f\n", seconds, longSeconds,
                bench::kRecordingWidth, bench::kRecordingHeight, kFps, std::thread::hardware_concurrency(), load());
    if (!bench::writeScrollingRecording(package, seconds, kFps)
        || (longSeconds > 0 && !bench::writeScrollingRecording(longPackage, longSeconds, kFps))) {
        std::fprintf(stderr, "could not write the recordings\n");
        return 1;
    }
    const auto movie = bench::openRecording(package);
    if (!movie)
        return 1;

    int failures = 0;
    for (const QString& codec : codecs) {
        for (const QString& quality : qualities) {
            const VPXEncoderTuning tuning = tuningFor(codec, quality);
            std::printf("%s %s: deadline %llu, cpu-used %d, %u threads, %s %d, lag 0, key interval %d, %d bit/s\n",
                        qPrintable(codec), qPrintable(quality), static_cast<unsigned long long>(tuning.deadline),
                        tuning.cpuUsed, tuning.threads, codec == QLatin1String("vp8") ? "token partitions" : "tile columns",
                        1 << (codec == QLatin1String("vp8") ? tuning.tokenPartitionsLog2 : tuning.tileColumnsLog2),
                        kKeyInterval, kBitRate);
            const QString ourFile = scratch.filePath(QStringLiteral("ours-%1-%2.webm").arg(codec, quality));
            const QString theirFile = scratch.filePath(QStringLiteral("ffmpeg-%1-%2.webm").arg(codec, quality));
            std::vector<Run> mine, theirs;
            bool failed = false;
            for (int i = 0; i < repetitions && !failed; ++i) {
                const Run a = ours(package, codec, quality, false, ourFile);
                std::printf("  ours   %d: %.2f s, first frame %.2f s (load %.1f)\n", i + 1, a.seconds,
                            a.firstFrameSeconds, a.load);
                const Run b = ffmpeg(movie, codec, quality, theirFile);
                std::printf("  ffmpeg %d: %.2f s (load %.1f)\n", i + 1, b.seconds, b.load);
                failed = a.seconds < 0 || b.seconds < 0;
                mine.push_back(a);
                theirs.push_back(b);
            }
            if (failed) {
                std::printf("%s %s: an export failed\n", qPrintable(codec), qPrintable(quality));
                ++failures;
                continue;
            }
            const Run quick = ours(package, codec, quality, true, scratch.filePath(QStringLiteral("quick.webm")));
            const double ourPSNR = psnr(movie, codec, quality, ourFile);
            const double theirPSNR = psnr(movie, codec, quality, theirFile);
            std::vector<double> firstFrames, loads;
            double ourPeak = 0, theirPeak = 0;
            for (std::size_t i = 0; i < mine.size(); ++i) {
                firstFrames.push_back(mine[i].firstFrameSeconds);
                loads.push_back(mine[i].load);
                loads.push_back(theirs[i].load);
                ourPeak = std::max(ourPeak, mine[i].peakMegabytes);
                theirPeak = std::max(theirPeak, theirs[i].peakMegabytes);
            }
            const double ourSeconds = median(secondsOf(mine)), theirSeconds = median(secondsOf(theirs));
            std::printf("%s %s, %gs (medians of %d, load %.1f): ours %.2f s (%.2fx real time, first frame %.2f s, %.0f MB "
                        "peak, %.2f MB file, PSNR %.2f dB), ffmpeg %.2f s (%.0f MB peak, %.2f MB file, PSNR %.2f dB); "
                        "time ratio %.2f (target at most 1.2), PSNR %+.2f dB (target within 0.5 at the same size)\n",
                        qPrintable(codec), qPrintable(quality), seconds, repetitions, median(loads), ourSeconds,
                        seconds / ourSeconds, median(firstFrames), ourPeak, QFileInfo(ourFile).size() / 1e6, ourPSNR,
                        theirSeconds, theirPeak, QFileInfo(theirFile).size() / 1e6, theirPSNR, ourSeconds / theirSeconds,
                        ourPSNR - theirPSNR);
            std::printf("%s %s quick test: first frame %.2f s, whole %.2f s (load %.1f)\n", qPrintable(codec),
                        qPrintable(quality), quick.firstFrameSeconds, quick.seconds, quick.load);
            if (longSeconds <= 0 || quality != qualities.first())
                continue;
            const Run longer =
                ours(longPackage, codec, quality, false, scratch.filePath(QStringLiteral("long-%1.webm").arg(codec)));
            if (longer.seconds < 0) {
                std::printf("%s, %gs: our export failed\n", qPrintable(codec), longSeconds);
                ++failures;
                continue;
            }
            std::printf("%s %s, %gs: ours %.2f s, %.0f MB peak: %.2f x the %gs export's peak (target: the same)\n",
                        qPrintable(codec), qPrintable(quality), longSeconds, longer.seconds, longer.peakMegabytes,
                        longer.peakMegabytes / ourPeak, seconds);
        }
    }
    return failures ? 1 : 0;
}
