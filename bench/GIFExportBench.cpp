// An animated-GIF export of a screen recording (960 x 540 at 15 fps, 10 s by default: the capture benchmark's
// typing workload, glyphs typed one by one into a text area of a desktop with windows) through the movie
// exporter, in this process, beside ffmpeg's two-pass palettegen/paletteuse and gifski (when scripts/bench could
// install it) on the same composited frames, in the same run.
//
// The recording is written by the store's own writers as dirty-rectangle JPEG frames. The composited frames
// are kept once, losslessly (FFV1), as every tool's source and as the reference that each decoded GIF is
// measured against: SSIM from ffmpeg's ssim filter, each GIF resampled to the frame grid first, since ours
// drops frames that show no change.
//
// Printed per tool: SSIM (All), file size, seconds; then our figures over theirs. Ours counts the whole
// export from the recording (compositing included); producing the frames alone is timed too.
//
// Usage: bench_GIFExportBench [--seconds S] [--fps R] [--dithering D] [--strategy N] [--keep]

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/gif/XRMovieExporterGIF.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/Log.h"
#include "bench/BenchRecording.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
// Typing as the capture benchmark does it: 12 glyphs a second of 8 x 14 pixels into an 80 x 12 text area, a
// space every sixth, the area cleared when full.
constexpr double kGlyphsPerSecond = 12.0;
constexpr int kGlyphW = 8, kGlyphH = 14, kColumns = 80, kLines = 12;
constexpr int kAreaX = kWidth / 8, kAreaY = kHeight / 6;

// A desktop: soft gradient, windows with lines of "text" (BGRA words).
std::vector<std::uint32_t> desktopPicture(unsigned seed)
{
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    std::mt19937 random(seed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[std::size_t(y) * kWidth + x] = 0xff000000u | (std::uint32_t(200 - y * 120 / kHeight) << 16) |
                                                  (std::uint32_t(90 + x * 100 / kWidth) << 8) | 60u;
    for (int window = 0; window < 10; ++window) {
        const int w = kWidth / 4 + int(random() % unsigned(kWidth / 4)), h = kHeight / 4 + int(random() % unsigned(kHeight / 4));
        const int x0 = int(random() % unsigned(kWidth - w)), y0 = int(random() % unsigned(kHeight - h));
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const bool text = (y - y0) % 18 < 12 && (x - x0) % 9 < 7 && (x - x0) > 10 && (random() & 3) != 0;
                const std::uint32_t v = text ? random() % 60 : 235u + std::uint32_t(window);
                pixels[std::size_t(y) * kWidth + x] = 0xff000000u | v << 16 | v << 8 | v;
            }
    }
    return pixels;
}

bool writeRecording(const QString& folder, double seconds, double fps)
{
    const std::vector<std::uint32_t> desktop = desktopPicture(7);
    std::mt19937 random(3);
    std::vector<std::vector<std::uint32_t>> glyphs(40, std::vector<std::uint32_t>(kGlyphW * kGlyphH, 0xffffffffu));
    for (auto& glyph : glyphs)
        for (int y = 1; y < 12; ++y)
            for (int x = 0; x < 7; ++x)
                if (random() % 3 == 0)
                    glyph[std::size_t(y) * kGlyphW + x] = 0xff202020u;
    int typed = 0;
    return bench::writeRecording(folder, kWidth, kHeight, seconds, fps, [&](int n, std::uint32_t* pixels, std::size_t stride) {
        const auto fill = [&](int x0, int y0, int w, int h, const std::uint32_t* glyph) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[std::size_t(y0 + y) * stride + x0 + x] = glyph ? glyph[y * w + x] : 0xffffffffu;
        };
        std::vector<QRectF> rects;
        if (n == 0) {
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(pixels + std::size_t(y) * stride, &desktop[std::size_t(y) * kWidth], kWidth * 4);
            fill(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines, nullptr);
        }
        // The glyphs typed since the last frame.
        for (; typed < int((n / fps) * kGlyphsPerSecond); ++typed) {
            const int position = typed % (kColumns * kLines);
            if (position == 0 && typed > 0) {
                fill(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines, nullptr);
                rects.push_back(QRectF(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines));
            }
            if (position % 6 == 5)
                continue;
            const int x = kAreaX + (position % kColumns) * kGlyphW, y = kAreaY + (position / kColumns) * kGlyphH;
            fill(x, y, kGlyphW, kGlyphH, glyphs[random() % glyphs.size()].data());
            rects.push_back(QRectF(x, y, kGlyphW, kGlyphH));
        }
        return rects;
    });
}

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

// SSIM (All) of a GIF against the source frames, the GIF put on the source's frame grid first.
std::optional<double> ssim(const QString& source, const QString& gif, double fps)
{
    QByteArray output;
    const QString graph = QStringLiteral("[1:v]fps=%1,format=gbrp[g];[0:v]format=gbrp[s];[s][g]ssim").arg(fps);
    if (!run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-nostats"),
                                        QStringLiteral("-i"), source, QStringLiteral("-i"), gif,
                                        QStringLiteral("-lavfi"), graph, QStringLiteral("-f"), QStringLiteral("null"),
                                        QStringLiteral("-")},
             &output))
        return std::nullopt;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

struct Result {
    QString name;
    double seconds = 0;
    qint64 bytes = 0;
    std::optional<double> ssim;
};

void print(const Result& r)
{
    std::printf("%-34s SSIM %s  %9.1f KiB  %7.2f s\n", qPrintable(r.name),
                r.ssim ? qPrintable(QString::number(*r.ssim, 'f', 5)) : "  n/a  ", r.bytes / 1024.0, r.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 10.0, fps = 15.0, dithering = 0.0;  // the export page's default
    unsigned strategy = 0;
    bool keep = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--fps") && i + 1 < arguments.size())
            fps = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--dithering") && i + 1 < arguments.size())
            dithering = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--strategy") && i + 1 < arguments.size())
            strategy = arguments[++i].toUInt();
        else if (arguments[i] == QLatin1String("--keep"))
            keep = true;
    }
    QTemporaryDir scratch;
    scratch.setAutoRemove(!keep);
    const auto file = [&](const char* name) { return scratch.filePath(QString::fromLatin1(name)); };
    const QString package = file("Bench.plmovie");
    std::printf("writing a %gs %dx%d typing recording at %g fps into %s\n", seconds, kWidth, kHeight, fps,
                qPrintable(package));
    if (!writeRecording(package, seconds, fps)) {
        std::fprintf(stderr, "could not write the recording\n");
        return 1;
    }
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    if (!movie) {
        std::fprintf(stderr, "could not open the recording: %s\n", qPrintable(error.description()));
        return 1;
    }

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
    QElapsedTimer timer;
    const int frames = bench::produceFrames(movie, gifOptions(fps, dithering, strategy), fps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; y < buffer.height(); ++y)
            keeper.write(reinterpret_cast<const char*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow()),
                         qint64(buffer.width()) * 4);
        while (keeper.bytesToWrite() > 64 * 1024 * 1024)
            keeper.waitForBytesWritten(1000);
    });
    keeper.closeWriteChannel();
    keeper.waitForFinished(-1);
    timer.start();
    bench::produceFrames(movie, gifOptions(fps, dithering, strategy), fps, nullptr);
    const double producing = timer.elapsed() / 1000.0;

    std::vector<Result> results;
    // Ours: the whole export, in process.
    {
        const QString out = file("ours.gif");
        const double seconds = bench::exportInProcess(movie, gifOptions(fps, dithering, strategy), out);
        if (seconds < 0)
            return 1;
        results.push_back({QStringLiteral("ours (strategy %1, dithering %2)").arg(strategy).arg(dithering), seconds,
                           QFileInfo(out).size(), ssim(source, out, fps)});
    }
    // ffmpeg, two passes: a palette from every frame, then each frame mapped to it.
    {
        const QString palette = file("palette.png"), out = file("ffmpeg.gif");
        timer.restart();
        const bool ok =
            run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-i"), source, QStringLiteral("-vf"),
                                           QStringLiteral("palettegen"), palette}) &&
            run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-i"), source, QStringLiteral("-i"), palette,
                                           QStringLiteral("-lavfi"), QStringLiteral("paletteuse"), out});
        if (ok)
            results.push_back({QStringLiteral("ffmpeg palettegen + paletteuse"), timer.elapsed() / 1000.0,
                               QFileInfo(out).size(), ssim(source, out, fps)});
    }
    // gifski, from the frames as PNG files (its Linux build takes no video); writing them is not timed.
    const QString gifski = QCoreApplication::applicationDirPath() + QStringLiteral("/npm/node_modules/gifski/bin/debian/gifski");
    if (QFileInfo(gifski).isExecutable()) {
        QDir().mkpath(file("png"));
        const QString out = file("gifski.gif");
        if (run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                                           file("png") + QStringLiteral("/%05d.png")})) {
            QStringList pngs;
            for (const QString& name : QDir(file("png")).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
                pngs << file("png") + QLatin1Char('/') + name;
            timer.restart();
            if (run(gifski, QStringList{QStringLiteral("-q"), QStringLiteral("--fps"), QString::number(fps),
                                        QStringLiteral("-W"), QString::number(kWidth), QStringLiteral("-H"),
                                        QString::number(kHeight), QStringLiteral("-o"), out} +
                                pngs))
                results.push_back({QStringLiteral("gifski 1.7.1 (quality 90)"), timer.elapsed() / 1000.0,
                                   QFileInfo(out).size(), ssim(source, out, fps)});
        }
    } else {
        std::printf("gifski is not installed (scripts/bench installs it with npm): ffmpeg alone\n");
    }

    std::printf("frames: %d (%.1f s of movie); producing them alone: %.2f s\n", frames, frames / fps, producing);
    for (const Result& r : results)
        print(r);
    const Result& ours = results.front();
    for (std::size_t i = 1; i < results.size(); ++i) {
        const Result& theirs = results[i];
        std::printf("ours / %-27s size %.2f  time %.2f  SSIM %+.5f\n", qPrintable(theirs.name.section(QLatin1Char(' '), 0, 0)),
                    double(ours.bytes) / double(theirs.bytes), ours.seconds / theirs.seconds,
                    ours.ssim && theirs.ssim ? *ours.ssim - *theirs.ssim : 0.0);
    }
    return 0;
}
