// An H.264 export of a screen recording (1920 x 1080 at 30 fps, 60 s by default) through the movie exporter,
// in this process, beside ffmpeg's libx264 encoding the same composited frames piped in as raw BGRA, with the
// same preset (veryfast, the exporter's default), key-frame interval (240) and no B-frames, in the same run.
//
// The recording is written by the store's own writers: a desktop picture whose middle band scrolls up by a line
// of text every frame (a reader scrolling a page), the rest still, as dirty-rectangle JPEG frames.
//
// The same export is also run through the export process (plexporter, started and driven by the application's
// export-process runner), as the application runs every export.
//
// The figures alternate, ours then ffmpeg's, in --rounds rounds (3 by default) of: ours in process, ffmpeg, ours
// through plexporter, ffmpeg; medians are compared.
//
// Printed: seconds of each, times real time, and ffmpeg's time over ours. The frames ffmpeg gets come from the
// same composited-frame producer as the export's; producing them alone is timed too, so the share of the
// encoder in each can be seen.
//
// With --version 4 the recording holds the same frames as H.264 samples (as the recorder writes them now), and
// ffmpeg's figure is its whole transcode of an H.264 file of the same frames with the same key-frame interval:
// decoding, then libx264 with the same settings.
//
// Each figure is printed with the load average of the moment and the CPU seconds it took, and each export's peak
// memory beside ffmpeg's, with the resident size at every tenth of the work (a long export's memory stays flat):
// in process above the size the process had before the export, and the export process's own.
//
// --codec hevc, prores422 or prores4444 exports with that codec instead, beside ffmpeg's libx265 (same preset)
// or prores_ks (its defaults, same profile).
//
// Usage: bench_MovieExportBench [--seconds S] [--fps R] [--version 3|4] [--codec C] [--rounds N] [--keep]

#include "bench/BenchRecording.h"
#include "bench/BenchSupport.h"
#include "bench/MemoryWatch.h"

#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/export/manager/XRExportManagerObserver.h"
#include "app/export/support/XRAssetWriter.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kWidth = bench::kRecordingWidth;
constexpr int kHeight = bench::kRecordingHeight;

// The codec of the export (--codec): h264 (the default), hevc, prores422 or prores4444.
QString gCodec = QStringLiteral("h264");

bool isProRes() { return gCodec.startsWith(QLatin1String("prores")); }

QString codecType()
{
    if (gCodec == QLatin1String("hevc"))
        return PLVideoSettings::AVVideoCodecTypeHEVC;
    if (gCodec == QLatin1String("prores422"))
        return PLVideoSettings::AVVideoCodecTypeAppleProRes422;
    if (gCodec == QLatin1String("prores4444"))
        return PLVideoSettings::AVVideoCodecTypeAppleProRes4444;
    return PLVideoSettings::AVVideoCodecTypeH264;
}

std::shared_ptr<XRCompositedMovieOptions> h264Options(double fps)
{
    const QVariantMap colour{{PLVideoSettings::AVVideoColorPrimariesKey, PLVideoSettings::AVVideoColorPrimaries_ITU_R_709_2},
                             {PLVideoSettings::AVVideoTransferFunctionKey, PLVideoSettings::AVVideoTransferFunction_ITU_R_709_2},
                             {PLVideoSettings::AVVideoYCbCrMatrixKey, PLVideoSettings::AVVideoYCbCrMatrix_ITU_R_709_2}};
    const QVariantMap video{{PLVideoSettings::AVVideoCodecKey, codecType()},
                            {PLVideoSettings::AVVideoWidthKey, kWidth},
                            {PLVideoSettings::AVVideoHeightKey, kHeight},
                            {PLVideoSettings::AVVideoColorPropertiesKey, colour}};
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{XRAVFOptionFileTypeKey, isProRes() ? XRAssetWriter::kFileTypeQuickTimeMovie
                                                                      : XRAssetWriter::kFileTypeMPEG4},
                                  {XRAVFOptionFrameRateKey, fps},
                                  {XRAVFOptionVideoSettingsKey, video},
                                  {XRAVFOptionPrioritizeSpeedKey, false},
                                  {XRAVFOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    return bench::compositedOptions(exportOptions, kWidth, kHeight, fps);
}

// Observes the export-process runner: the one record's end and its error.
class RecordObserver : public XRExportManagerObserver
{
public:
    void movieExportAdded(const std::shared_ptr<XRExport>&) override {}
    void movieExportRemoved(const std::shared_ptr<XRExport>&) override {}
    void movieExportDidProgress(const std::shared_ptr<XRExport>&) override {}
    void movieExport(const std::shared_ptr<XRExport>&, const QImage&) override {}
    void movieExportDidFinish(const std::shared_ptr<XRExport>&, const QUrl&, const platform::Error& e) override
    {
        error = e;
        ended = true;
    }
    std::atomic<bool> ended = false;
    platform::Error error;
};

// The same export through the export process, as the application runs it: seconds, or a negative number when it
// failed.
double exportThroughPlexporter(const std::shared_ptr<XRCapturedMovie>& movie, double fps, const QString& destination)
{
#ifdef TESSARO_PLEXPORTER
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
    auto runner = std::make_shared<XRExportManagerExternal>();
    if (!runner->setupServerConnection()) {
        std::fprintf(stderr, "the export process's connection could not be set up\n");
        return -1;
    }
    auto observer = std::make_shared<RecordObserver>();
    runner->addObserver(observer);
    QElapsedTimer timer;
    timer.start();
    platform::Error error;
    const auto record = runner->beginExportingMovie(movie, QUrl::fromLocalFile(destination), h264Options(fps), &error);
    if (!record) {
        std::fprintf(stderr, "the export process could not take the export: %s\n", qPrintable(error.description()));
        return -1;
    }
    bench::waitUntil(observer->ended);
    const double seconds = timer.elapsed() / 1000.0;
    if (!observer->error.isNull()) {
        std::fprintf(stderr, "export through plexporter failed: %s\n", qPrintable(observer->error.description()));
        return -1;
    }
    return seconds;
#else
    (void)movie;
    (void)fps;
    (void)destination;
    return -1;
#endif
}

}  // namespace

namespace {

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double ownCpuSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return bench::cpuSeconds(self) + bench::cpuSeconds(children);
}

QStringList x264Arguments(const QString& output)
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-profile:v"), QStringLiteral("high"), QStringLiteral("-g"), QStringLiteral("240"),
            QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-colorspace"), QStringLiteral("bt709"), output};
}

// ffmpeg's encoder for the export's codec: the same preset and key frames for x264 and x265, prores_ks's
// defaults with the same profile for ProRes.
QStringList encoderArguments(const QString& output)
{
    if (gCodec == QLatin1String("hevc"))
        return {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                QStringLiteral("-g"), QStringLiteral("240"), QStringLiteral("-bf"), QStringLiteral("0"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-x265-params"),
                QStringLiteral("log-level=error"), output};
    if (isProRes())
        return {QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"),
                gCodec == QLatin1String("prores4444") ? QStringLiteral("4444") : QStringLiteral("standard"),
                QStringLiteral("-pix_fmt"),
                gCodec == QLatin1String("prores4444") ? QStringLiteral("yuv444p10le") : QStringLiteral("yuv422p10le"),
                output};
    return x264Arguments(output);
}

// Pipes the produced frames into ffmpeg with `encoder` arguments; its seconds, and its peak memory in MiB.
double pipeIntoFfmpeg(const std::shared_ptr<XRCapturedMovie>& movie, double fps, const QStringList& encoder,
                      double* peakMiB = nullptr)
{
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
                                       "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r",
                                       QString::number(fps).toStdString(), "-i", "-"};
    for (const QString& argument : encoder)
        arguments.push_back(argument.toStdString());
    QElapsedTimer timer;
    timer.start();
    bench::PipedChild ffmpeg(arguments, true);
    if (!ffmpeg.isRunning())
        return -1;
    bench::produceFrames(movie, h264Options(fps), fps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; y < buffer.height(); ++y)
            ffmpeg.write(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow(), std::size_t(buffer.width()) * 4);
    });
    const bool ok = ffmpeg.finish();
    if (peakMiB)
        *peakMiB = ffmpeg.peakMegabytes();
    return ok ? timer.elapsed() / 1000.0 : -1;
}

// Our process's peak memory from now on: the kernel's high-water mark starts again at the current size.
void restartPeakMemory()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

double peakMemoryMiB()
{
    double kib = 0;
    if (FILE* file = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
                break;
        std::fclose(file);
    }
    return kib / 1024.0;
}

struct Figure {
    double seconds = -1;
    double cpu = 0;
    double load = 0;
};

template <typename Work>
Figure measure(Work work)
{
    Figure figure;
    figure.load = loadAverage();
    const double cpu = ownCpuSeconds();
    figure.seconds = work();
    figure.cpu = ownCpuSeconds() - cpu;
    return figure;
}

// The median figure among `figures` (each of its own run); of an even number, the mean of the middle two.
Figure median(std::vector<Figure> figures)
{
    if (figures.empty())
        return {};
    std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
    const std::size_t middle = figures.size() / 2;
    if (figures.size() % 2 == 1)
        return figures[middle];
    const Figure& a = figures[middle - 1];
    const Figure& b = figures[middle];
    return {(a.seconds + b.seconds) / 2, (a.cpu + b.cpu) / 2, (a.load + b.load) / 2};
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 60.0, fps = 30.0;
    int version = 3;
    int rounds = 3;
    bool keep = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--fps") && i + 1 < arguments.size())
            fps = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--version") && i + 1 < arguments.size())
            version = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--codec") && i + 1 < arguments.size())
            gCodec = arguments[++i];
        else if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--keep"))
            keep = true;
    }
    QTemporaryDir scratch;
    scratch.setAutoRemove(!keep);
    const QString package = scratch.filePath(QStringLiteral("Bench.plmovie"));
    std::printf("writing a %gs %dx%d version-%d recording at %g fps into %s\n", seconds, kWidth, kHeight, version, fps,
                qPrintable(package));
    const bool written = version == 4 ? bench::writeVersion4Recording(package, kWidth, kHeight, seconds, fps,
                                                                      bench::scrollingPainter())
                                      : bench::writeScrollingRecording(package, seconds, fps);
    if (!written) {
        std::fprintf(stderr, "could not write the recording\n");
        return 1;
    }
    const auto movie = bench::openRecording(package);
    if (!movie)
        return 1;

    // An H.264 file of the same frames for ffmpeg to transcode, made untimed.
    const QString source = scratch.filePath(QStringLiteral("source.mp4"));
    if (version == 4 && pipeIntoFfmpeg(movie, fps, x264Arguments(source)) < 0) {
        std::fprintf(stderr, "ffmpeg could not write the source file\n");
        return 1;
    }

    // The frames alone, once, untimed against ffmpeg.
    int frames = 0;
    const Figure producing = measure([&] {
        QElapsedTimer timer;
        timer.start();
        frames = bench::produceFrames(movie, h264Options(fps), fps, nullptr);
        return timer.elapsed() / 1000.0;
    });

    // ffmpeg: from the same frames piped in (version 3), or its whole transcode of the H.264 file (version 4).
    const auto runFfmpeg = [&](double* peak) {
        const QString output = scratch.filePath(QStringLiteral("ffmpeg.mov"));
        if (version != 4)
            return pipeIntoFfmpeg(movie, fps, encoderArguments(output), peak);
        std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.toStdString()};
        for (const QString& argument : encoderArguments(output))
            arguments.push_back(argument.toStdString());
        QElapsedTimer timer;
        timer.start();
        bench::PipedChild ffmpeg(arguments, false);
        const bool ok = ffmpeg.isRunning() && ffmpeg.finish();
        *peak = ffmpeg.peakMegabytes();
        return ok ? timer.elapsed() / 1000.0 : -1.0;
    };

    std::vector<Figure> oursRuns, theirsRuns, externalRuns;
    double oursPeak = 0, oursStartMiB = 0, theirsPeak = 0, externalPeak = 0;
    std::string oursTenths, theirsTenths, externalTenths;
    const auto line = [&](const char* what, const Figure& f) {
        if (f.seconds > 0)
            std::printf("%-38s %7.2f s  %6.2fx real time  cpu %7.2f s  (load %.1f)\n", what, f.seconds,
                        frames / fps / f.seconds, f.cpu, f.load);
        std::fflush(stdout);
    };
    const auto ffmpegOnce = [&] {
        bench::MemoryWatch theirsWatch("ffmpeg");
        double peak = 0;
        const Figure theirs = measure([&] { return runFfmpeg(&peak); });
        theirsWatch.stop();
        theirsPeak = std::max(theirsPeak, peak);
        theirsTenths = theirsWatch.tenths();
        line(version == 4 ? "  ffmpeg, from an H.264 file:" : "  ffmpeg, same frames piped:", theirs);
        theirsRuns.push_back(theirs);
    };
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        // Ours: the whole export, in process.
        restartPeakMemory();
        bench::MemoryWatch oursWatch;
        const Figure ours = measure([&] {
            return bench::exportInProcess(movie, h264Options(fps),
                                          scratch.filePath(isProRes() ? QStringLiteral("ours.mov") : QStringLiteral("ours.mp4")));
        });
        if (ours.seconds < 0)
            return 1;
        oursWatch.stop();
        oursPeak = std::max(oursPeak, peakMemoryMiB());
        oursStartMiB = oursWatch.startMiB();
        oursTenths = oursWatch.tenths();
        line("  ours, in-process export:", ours);
        oursRuns.push_back(ours);
        ffmpegOnce();

        // Ours again, through the export process (its CPU is another process's, not counted).
        bench::MemoryWatch externalWatch("plexporter");
        const Figure external = measure([&] {
            return exportThroughPlexporter(movie, fps, scratch.filePath(isProRes() ? QStringLiteral("plexporter.mov") : QStringLiteral("plexporter.mp4")));
        });
        externalWatch.stop();
        externalPeak = std::max(externalPeak, externalWatch.peakMiB());
        externalTenths = externalWatch.tenths();
        line("  ours, through plexporter:", external);
        if (external.seconds > 0)
            externalRuns.push_back(external);
        ffmpegOnce();
    }
    const Figure ours = median(oursRuns), theirs = median(theirsRuns), external = median(externalRuns);

    const double movieSeconds = frames / fps;
    std::printf("frames: %d (%.1f s of movie), %u cores; medians of %d rounds:\n", frames, movieSeconds,
                std::thread::hardware_concurrency(), rounds);
    line("producing the frames alone:", producing);
    line("ours, in-process export:", ours);
    line(version == 4 ? "ffmpeg, from an H.264 file:" : "ffmpeg, same frames piped:", theirs);
    line("ours, through plexporter:", external);
    std::printf("peak memory: ours in process %.0f MiB (%.0f above the %.0f MiB before), plexporter %.0f MiB, "
                "ffmpeg %.0f MiB\n",
                oursPeak, oursPeak - oursStartMiB, oursStartMiB, externalPeak, theirsPeak);
    std::printf("resident MiB at each tenth (last round): in process %s\n", oursTenths.c_str());
    std::printf("                                         plexporter %s\n", externalTenths.c_str());
    std::printf("                                         ffmpeg     %s\n", theirsTenths.c_str());
    std::printf("ours / ffmpeg:                       %7.2f (target at most 1.0)\n", ours.seconds / theirs.seconds);
    if (external.seconds > 0)
        std::printf("plexporter / ffmpeg:                 %7.2f\n", external.seconds / theirs.seconds);
    return 0;
}
