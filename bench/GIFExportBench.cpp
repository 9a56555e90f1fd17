// Animated-GIF exports of three screen recordings (960 x 540 at 15 fps, 10 s by default; see GIFExportWorkloads.h:
// typing, a tutorial, a film playing full screen) through the movie exporter, in this process, beside ffmpeg's
// two-pass palettegen/paletteuse and gifski on the same composited frames, in the same run.
//
// The recordings are written by the store's own writers as dirty-rectangle JPEG frames. The composited frames
// are kept once, losslessly (FFV1), as every tool's source and as the reference that each decoded GIF is
// measured against: PSNR and SSIM from ffmpeg's psnr and ssim filters, each GIF put on the frame grid first,
// since ours drops frames that show no change.
//
// Runs alternate (ours, ffmpeg, gifski, ours, …) --runs times each, the load printed before each; the times
// printed are medians. Ours counts the whole export from the recording (compositing included); producing the
// frames alone is timed too. gifski is not in Debian: the one named by $GIFSKI or found on PATH is used, and
// without one the comparison is with ffmpeg alone.
//
// Usage: bench_GIFExportBench [--workloads typing,tutorial,motion] [--seconds S] [--fps R] [--runs N]
//                             [--dithering D] [--strategy N] [--keep]

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/gif/XRMovieExporterGIF.h"
#include "app/store/library/XRCapturedMovie.h"
#include "bench/BenchRecording.h"
#include "bench/BenchSupport.h"
#include "bench/GIFExportWorkloads.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using gifbench::kHeight;
using gifbench::kWidth;

std::shared_ptr<XRCompositedMovieOptions> gifOptions(double fps, double dithering, unsigned strategy)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setGIFOptions({{XRMovieExporterGIF::kLoopingKey, true},
                                  {XRMovieExporterGIF::kColorStrategyKey, strategy},
                                  {XRMovieExporterGIF::kDitheringKey, dithering},
                                  {XRMovieExporterGIF::kDurationOfLastFrameKey, 1.0 / fps}});
    return bench::compositedOptions(exportOptions, kWidth, kHeight, fps);
}

// Runs a program to its end; false (with its error output shown) when it fails.
bool run(const QString& program, const QStringList& arguments, QByteArray* errorOutput = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return false;
    const QByteArray err = process.readAllStandardError();
    if (errorOutput)
        *errorOutput = err;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), err.constData());
        return false;
    }
    return true;
}

// ffmpeg's `filter` (psnr or ssim) of a GIF against the source frames, both put on the frame grid first: the
// filters pair frames by time, and the source's times are whole milliseconds, so that every third source frame
// would otherwise meet the GIF's frame before; the figure after `label` in its summary line.
std::optional<double> measure(const QString& source, const QString& gif, double fps, const char* filter,
                              const char* label)
{
    QByteArray output;
    const QString graph =
        QStringLiteral("[1:v]fps=%1,format=gbrp[g];[0:v]fps=%1,format=gbrp[s];[s][g]%2").arg(fps).arg(QLatin1String(filter));
    if (!run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-nostats"),
                                        QStringLiteral("-i"), source, QStringLiteral("-i"), gif,
                                        QStringLiteral("-lavfi"), graph, QStringLiteral("-f"), QStringLiteral("null"),
                                        QStringLiteral("-")},
             &output))
        return std::nullopt;
    const QRegularExpressionMatch match =
        QRegularExpression(QLatin1String(label) + QStringLiteral(":([0-9.]+|inf)")).match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) == QLatin1String("inf") ? 99.0 : match.captured(1).toDouble();
}

double load()
{
    double value[1] = {0};
    return ::getloadavg(value, 1) == 1 ? value[0] : -1;
}

// One tool's GIF of one workload: its runs' seconds, and the size and quality of the file its first run wrote.
struct Tool {
    QString name;
    std::function<double(const QString& out)> run;  // seconds, or -1 when it failed
    std::vector<double> seconds = {};
    qint64 bytes = 0;
    std::optional<double> psnr = std::nullopt, ssim = std::nullopt;
};

QString gifskiProgram()
{
    const QByteArray named = qgetenv("GIFSKI");
    if (!named.isEmpty())
        return QFileInfo(QString::fromLocal8Bit(named)).isExecutable() ? QString::fromLocal8Bit(named) : QString();
    return QStandardPaths::findExecutable(QStringLiteral("gifski"));
}

QString optional(const std::optional<double>& value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("n/a");
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run's line as it ends, also into a pipe: a whole bench takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 10.0, fps = 15.0, dithering = 0.0;  // the export page's default
    unsigned strategy = 0;
    int runs = 3;
    bool keep = false;
    QStringList workloads{QStringLiteral("typing"), QStringLiteral("tutorial"), QStringLiteral("motion")};
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == QLatin1String("--seconds") && hasValue)
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--fps") && hasValue)
            fps = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--dithering") && hasValue)
            dithering = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--strategy") && hasValue)
            strategy = arguments[++i].toUInt();
        else if (arguments[i] == QLatin1String("--runs") && hasValue)
            runs = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--workloads") && hasValue)
            workloads = arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (arguments[i] == QLatin1String("--keep"))
            keep = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(arguments[i]));
            return 2;
        }
    }
    const QString gifski = gifskiProgram();
    if (gifski.isEmpty())
        std::printf("gifski: none on PATH and $GIFSKI not set (it is not in Debian): compared with ffmpeg alone\n");
    else
        std::printf("gifski: %s\n", qPrintable(gifski));

    QTemporaryDir scratch;
    scratch.setAutoRemove(!keep);
    for (const QString& workload : workloads) {
        gifbench::Painter painter;
        if (workload == QLatin1String("typing"))
            painter = gifbench::typingPainter(fps);
        else if (workload == QLatin1String("tutorial"))
            painter = gifbench::tutorialPainter(fps);
        else if (workload == QLatin1String("motion"))
            painter = gifbench::motionPainter(fps);
        else {
            std::fprintf(stderr, "unknown workload %s\n", qPrintable(workload));
            return 2;
        }
        const auto file = [&](const char* name) { return scratch.filePath(workload + QLatin1Char('-') + QLatin1String(name)); };
        const QString package = file("recording.plmovie");
        std::printf("\n== %s: %gs %dx%d at %g fps, in %s\n", qPrintable(workload), seconds, kWidth, kHeight, fps,
                    qPrintable(package));
        if (!bench::writeRecording(package, kWidth, kHeight, seconds, fps, painter)) {
            std::fprintf(stderr, "could not write the recording\n");
            return 1;
        }
        const auto movie = bench::openRecording(package);
        if (!movie)
            return 1;

        // The composited frames, kept losslessly: the public tools' input and everyone's reference.
        const QString source = file("source.mkv");
        QProcess keeper;
        keeper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keeper.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"),
                      QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"), QString::number(fps),
                      QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:v"), QStringLiteral("ffv1"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), source});
        if (!keeper.waitForStarted()) {
            std::fprintf(stderr, "ffmpeg did not start\n");
            return 1;
        }
        const int frames = bench::produceFrames(movie, gifOptions(fps, dithering, strategy), fps, [&](const platform::PixelBuffer& buffer) {
            for (int y = 0; y < buffer.height(); ++y)
                keeper.write(reinterpret_cast<const char*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow()),
                             qint64(buffer.width()) * 4);
            while (keeper.bytesToWrite() > 64 * 1024 * 1024)
                keeper.waitForBytesWritten(1000);
        });
        keeper.closeWriteChannel();
        keeper.waitForFinished(-1);
        QElapsedTimer timer;
        timer.start();
        bench::produceFrames(movie, gifOptions(fps, dithering, strategy), fps, nullptr);
        const double producing = timer.elapsed() / 1000.0;
        std::printf("frames: %d (%.1f s of movie); producing them alone: %.2f s\n", frames, frames / fps, producing);

        std::vector<Tool> tools;
        tools.push_back({QStringLiteral("ours (strategy %1, dithering %2)").arg(strategy).arg(dithering),
                         [&](const QString& out) { return bench::exportInProcess(movie, gifOptions(fps, dithering, strategy), out); }});
        // ffmpeg, two passes: a palette from every frame, then each frame mapped to it.
        tools.push_back({QStringLiteral("ffmpeg palettegen + paletteuse"), [&](const QString& out) {
                             const QString palette = file("palette.png");
                             QElapsedTimer clock;
                             clock.start();
                             const bool ok =
                                 run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                                QStringLiteral("-i"), source, QStringLiteral("-vf"),
                                                                QStringLiteral("palettegen"), palette}) &&
                                 run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                                QStringLiteral("-i"), source, QStringLiteral("-i"), palette,
                                                                QStringLiteral("-lavfi"), QStringLiteral("paletteuse"), out});
                             return ok ? clock.elapsed() / 1000.0 : -1.0;
                         }});
        // gifski, from the frames as PNG files (it takes no video without ffmpeg built in); writing them is not timed.
        QStringList pngs;
        if (!gifski.isEmpty()) {
            const QString folder = file("png");
            QDir().mkpath(folder);
            if (run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                                               folder + QStringLiteral("/%05d.png")}))
                for (const QString& name : QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
                    pngs << folder + QLatin1Char('/') + name;
        }
        if (!pngs.isEmpty())
            tools.push_back({QStringLiteral("gifski (quality 90)"), [&](const QString& out) {
                                 QElapsedTimer clock;
                                 clock.start();
                                 const bool ok = run(gifski, QStringList{QStringLiteral("-q"), QStringLiteral("--fps"),
                                                                         QString::number(fps), QStringLiteral("-W"),
                                                                         QString::number(kWidth), QStringLiteral("-H"),
                                                                         QString::number(kHeight), QStringLiteral("-o"), out} +
                                                                 pngs);
                                 return ok ? clock.elapsed() / 1000.0 : -1.0;
                             }});

        for (int round = 0; round < runs; ++round)
            for (std::size_t i = 0; i < tools.size(); ++i) {
                Tool& tool = tools[i];
                const QString out = file("out") + QString::number(i) + QStringLiteral("-") + QString::number(round) +
                                    QStringLiteral(".gif");
                const double before = load();
                const double taken = tool.run(out);
                std::printf("  run %d %-34s %7.2f s  (load %.1f)\n", round + 1, qPrintable(tool.name), taken, before);
                if (taken < 0)
                    continue;
                tool.seconds.push_back(taken);
                if (tool.bytes == 0) {
                    tool.bytes = QFileInfo(out).size();
                    tool.psnr = measure(source, out, fps, "psnr", "average");
                    tool.ssim = measure(source, out, fps, "ssim", "All");
                }
                if (!keep)
                    QFile::remove(out);
            }
        for (const Tool& tool : tools)
            std::printf("%-34s PSNR %6s dB  SSIM %7s  %9.1f KiB  %7.2f s (median of %zu)\n", qPrintable(tool.name),
                        qPrintable(optional(tool.psnr, 2)), qPrintable(optional(tool.ssim, 5)), tool.bytes / 1024.0,
                        bench::median(tool.seconds), tool.seconds.size());
        const Tool& ours = tools.front();
        for (std::size_t i = 1; i < tools.size(); ++i) {
            const Tool& theirs = tools[i];
            if (theirs.bytes == 0 || ours.bytes == 0)
                continue;
            std::printf("%s: ours / %-8s size %.2f  time %.2f  PSNR %+.2f dB  SSIM %+.5f\n", qPrintable(workload),
                        qPrintable(theirs.name.section(QLatin1Char(' '), 0, 0)), double(ours.bytes) / double(theirs.bytes),
                        bench::median(ours.seconds) / bench::median(theirs.seconds),
                        ours.psnr && theirs.psnr ? *ours.psnr - *theirs.psnr : 0.0,
                        ours.ssim && theirs.ssim ? *ours.ssim - *theirs.ssim : 0.0);
        }
    }
    return 0;
}
