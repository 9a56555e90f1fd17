// WebM exports (VP9, then VP8) of a screen recording (1920 x 1080 at 30 fps, 10 s by default) through the movie
// exporter, beside ffmpeg's libvpx encoding the same composited frames piped in as raw BGRA with the same
// settings: bit rate (2 Mbit/s, as the export page writes it), deadline, cpu-used (libvpx's default, 0, which is
// what the exporter leaves), the exporter's threads, no lag, key interval 240; in the same run.
//
// Each export of ours runs in a process of its own (this program with --export), so that its peak resident
// memory (wait4) is the export's alone; ffmpeg's is read the same way. A second export of each codec, of a
// longer recording (30 s by default), shows whether the memory grows with the length of the movie: it must not,
// since the exporter holds back composition while the encoder has frames waiting.
//
// The recording is the one the H.264 export benchmark writes (bench/BenchRecording.h).
//
// Usage: bench_WebMExportBench [--seconds S] [--long-seconds S (0: none)] [--codecs vp9,vp8]
//                              [--deadline good|best|realtime] [--repetitions N]
// libvpx at cpu-used 0 encodes 1080p VP9 at well under a frame a second here: on a shared machine, run VP9 with
// fewer seconds (for example --codecs vp9 --seconds 2 --long-seconds 6) and VP8 at the full lengths.

#include "bench/BenchRecording.h"

#include <algorithm>
#include <thread>

#include "app/export/webm/VPXEncoder.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr double kFps = 30.0;
constexpr int kBitRate = 2 * 1048576;  // the export page's megabits: × 2^20
constexpr int kKeyInterval = 240;

std::uint32_t codecFor(const QString& name)
{
    return name == QLatin1String("vp8") ? VPXEncoder::kCodecVP8 : VPXEncoder::kCodecVP9;
}

std::shared_ptr<XRCompositedMovieOptions> webmOptions(const QString& codec, const QString& deadline)
{
    QVariantMap video{{VPXEncoder::kPropertyKey_Codec, codecFor(codec)},
                      {VPXEncoder::kPropertyKey_AverageBitRate, kBitRate},
                      {VPXEncoder::kPropertyKey_MaxKeyFrameInterval, kKeyInterval}};
    // The export page writes "RealTime" only; "good" is the speed-over-quality setting.
    if (deadline == QLatin1String("good"))
        video.insert(VPXEncoder::kPropertyKey_PrioritizeEncodingSpeedOverQuality, true);
    else
        video.insert(VPXEncoder::kPropertyKey_RealTime, deadline == QLatin1String("realtime"));
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setWebMOptions({{XRWebMOptionFileTypeKey, QStringLiteral("webm")},
                                   {XRWebMOptionVideoSettingsKey, video},
                                   {XRWebMOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    return bench::compositedOptions(exportOptions, bench::kRecordingWidth, bench::kRecordingHeight, kFps);
}

// The child: one export, its seconds on standard output. Exit status 0 only when it succeeded.
int runExport(const QString& package, const QString& codec, const QString& deadline, const QString& destination)
{
    const auto movie = bench::openRecording(package);
    if (!movie)
        return 1;
    const double seconds = bench::exportInProcess(movie, webmOptions(codec, deadline), destination);
    if (seconds < 0)
        return 1;
    std::printf("%.3f\n", seconds);
    return 0;
}

struct Run {
    double seconds = -1;
    double peakMegabytes = 0;
};

Run ours(const QString& package, const QString& codec, const QString& deadline, const QString& destination)
{
    bench::PipedChild child({QCoreApplication::applicationFilePath().toStdString(), "--export", package.toStdString(),
                             codec.toStdString(), deadline.toStdString(), destination.toStdString()},
                            false);
    std::string output;
    Run run;
    if (child.isRunning() && child.finish(&output))
        run.seconds = std::stod(output);
    run.peakMegabytes = child.peakMegabytes();
    return run;
}

Run ffmpeg(const std::shared_ptr<XRCapturedMovie>& movie, const QString& codec, const QString& deadline,
           const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    // The exporter's threads: for VP9 one per core up to eight, four tile columns with row threads; one for VP8.
    const unsigned threads = codec == QLatin1String("vp8") ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::string> arguments{
        "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        std::to_string(bench::kRecordingWidth) + "x" + std::to_string(bench::kRecordingHeight), "-r", "30", "-i", "-",
        "-c:v", codec == QLatin1String("vp8") ? "libvpx" : "libvpx-vp9", "-b:v", std::to_string(kBitRate),
        "-deadline", deadline.toStdString(), "-cpu-used", "0", "-threads",
        std::to_string(threads), "-lag-in-frames", "0", "-g",
        std::to_string(kKeyInterval), "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"};
    if (codec != QLatin1String("vp8"))
        arguments.insert(arguments.end(), {"-tile-columns", "2", "-row-mt", "1"});
    arguments.push_back(destination.toStdString());
    bench::PipedChild child(arguments, true);
    Run run;
    if (!child.isRunning())
        return run;
    bool writing = true;
    bench::produceFrames(movie, webmOptions(codec, deadline), kFps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; writing && y < buffer.height(); ++y)
            writing = child.write(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow(),
                                  std::size_t(buffer.width()) * 4);
    });
    if (child.finish() && writing)
        run.seconds = timer.elapsed() / 1000.0;
    run.peakMegabytes = child.peakMegabytes();
    return run;
}

// The best time of `repetitions` runs, and the highest peak memory among them.
template<typename F>
Run best(int repetitions, F&& once)
{
    Run kept;
    for (int i = 0; i < repetitions; ++i) {
        const Run run = once();
        if (run.seconds < 0)
            return run;
        kept.seconds = kept.seconds < 0 ? run.seconds : std::min(kept.seconds, run.seconds);
        kept.peakMegabytes = std::max(kept.peakMegabytes, run.peakMegabytes);
    }
    return kept;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each figure as soon as it is known: a VP9 run at 1080p takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--export") && arguments.size() == 6)
        return runExport(arguments[2], arguments[3], arguments[4], arguments[5]);

    double seconds = 10.0, longSeconds = 30.0;
    QStringList codecs{QStringLiteral("vp9"), QStringLiteral("vp8")};
    QString deadline = QStringLiteral("good");
    int repetitions = 1;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--long-seconds") && i + 1 < arguments.size())
            longSeconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--codecs") && i + 1 < arguments.size())
            codecs = arguments[++i].split(QLatin1Char(','));
        else if (arguments[i] == QLatin1String("--deadline") && i + 1 < arguments.size())
            deadline = arguments[++i];
        else if (arguments[i] == QLatin1String("--repetitions") && i + 1 < arguments.size())
            repetitions = std::max(1, arguments[++i].toInt());
        // Anything else is for the other benchmarks that scripts/bench runs with the same arguments.
    }
    if (deadline != QLatin1String("good") && deadline != QLatin1String("best") && deadline != QLatin1String("realtime")) {
        std::fprintf(stderr, "--deadline is good, best or realtime\n");
        return 1;
    }

    QTemporaryDir scratch;
    const QString package = scratch.filePath(QStringLiteral("Bench.plmovie"));
    const QString longPackage = scratch.filePath(QStringLiteral("Long.plmovie"));
    std::printf("writing %gs and %gs %dx%d recordings at %g fps\n", seconds, longSeconds, bench::kRecordingWidth,
                bench::kRecordingHeight, kFps);
    if (!bench::writeScrollingRecording(package, seconds, kFps)
        || (longSeconds > 0 && !bench::writeScrollingRecording(longPackage, longSeconds, kFps))) {
        std::fprintf(stderr, "could not write the recordings\n");
        return 1;
    }
    const auto movie = bench::openRecording(package);
    if (!movie)
        return 1;

    std::printf("deadline %s, cpu-used 0, VP9 up to 8 threads, VP8 one, lag 0, key interval %d, %d bit/s; best of %d\n",
                qPrintable(deadline), kKeyInterval, kBitRate, repetitions);
    int failures = 0;
    for (const QString& codec : codecs) {
        const QString ourFile = scratch.filePath(QStringLiteral("ours-%1.webm").arg(codec));
        const QString theirFile = scratch.filePath(QStringLiteral("ffmpeg-%1.webm").arg(codec));
        const Run mine = best(repetitions, [&] { return ours(package, codec, deadline, ourFile); });
        const Run theirs = best(repetitions, [&] { return ffmpeg(movie, codec, deadline, theirFile); });
        if (mine.seconds < 0 || theirs.seconds < 0) {
            std::printf("%s: %s failed\n", qPrintable(codec), mine.seconds < 0 ? "our export" : "ffmpeg");
            ++failures;
            continue;
        }
        std::printf("%s, %gs: ours %.2f s (%.2fx real time, %.0f MB peak, %.2f MB file), ffmpeg %.2f s (%.0f MB peak, "
                    "%.2f MB file), ratio %.2f (target at most 1.2)\n",
                    qPrintable(codec), seconds, mine.seconds, seconds / mine.seconds, mine.peakMegabytes,
                    QFileInfo(ourFile).size() / 1e6, theirs.seconds, theirs.peakMegabytes,
                    QFileInfo(theirFile).size() / 1e6, mine.seconds / theirs.seconds);
        if (longSeconds <= 0)
            continue;
        const Run longer = ours(longPackage, codec, deadline, scratch.filePath(QStringLiteral("long-%1.webm").arg(codec)));
        if (longer.seconds < 0) {
            std::printf("%s, %gs: our export failed\n", qPrintable(codec), longSeconds);
            ++failures;
            continue;
        }
        std::printf("%s, %gs: ours %.2f s, %.0f MB peak: %.2f x the %gs export's peak (target: the same)\n",
                    qPrintable(codec), longSeconds, longer.seconds, longer.peakMegabytes,
                    longer.peakMegabytes / mine.peakMegabytes, seconds);
    }
    return failures ? 1 : 0;
}
