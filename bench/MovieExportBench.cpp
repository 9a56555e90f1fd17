// An H.264 export of a screen recording (1920 x 1080 at 30 fps, 60 s by default) through the movie exporter,
// in this process, beside ffmpeg's libx264 encoding the same composited frames piped in as raw BGRA, with the
// same preset (veryfast, the exporter's default), key-frame interval (240) and no B-frames, in the same run.
//
// The recording is written by the store's own writers: a desktop picture whose middle band scrolls up by a line
// of text every frame (a reader scrolling a page), the rest still, as dirty-rectangle JPEG frames.
//
// Printed: seconds of each, times real time, and ffmpeg's time over ours. The frames ffmpeg gets come from the
// same composited-frame producer as the export's; producing them alone is timed too, so the share of the
// encoder in each can be seen.
//
// Usage: bench_MovieExportBench [--seconds S] [--fps R] [--keep]

#include "app/compositing/PLCompositedFrameProducer.h"
#include "app/compositing/XRCompositedMovie.h"
#include "app/compositing/pixels/XRColorSpaces.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameStreamer.h"
#include "platform/Log.h"
#include "bench/ExportBenchSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBandTop = 240;
constexpr int kBandHeight = 600;
constexpr int kLine = 20;

// The desktop: a soft gradient, and a page of "text" lines in the band that scrolls.
std::vector<std::uint32_t> desktop(unsigned seed)
{
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[std::size_t(y) * kWidth + x] = 0xff000000u | (std::uint32_t(200 - y * 120 / kHeight) << 16) |
                                                  (std::uint32_t(90 + x * 100 / kWidth) << 8) | 60u;
    return pixels;
}

// Line n of the page: white with dark "words".
void paintLine(std::uint32_t* rows, std::size_t stride, int n)
{
    std::mt19937 random(unsigned(n) * 2654435761u);
    for (int y = 0; y < kLine; ++y)
        for (int x = 200; x < kWidth - 200; ++x)
            rows[std::size_t(y) * stride + x] = 0xfffafafau;
    int x = 220;
    while (x < kWidth - 260) {
        const int word = 20 + int(random() % 90);
        for (int y = 5; y < kLine - 5; ++y)
            for (int i = 0; i < word; ++i)
                rows[std::size_t(y) * stride + x + i] = 0xff202020u + (random() & 0x0f0f0f);
        x += word + 12;
    }
}

bool writeRecording(const QString& folder, double seconds, double fps)
{
    const std::vector<std::uint32_t> base = desktop(1);
    return bench::writeRecording(folder, kWidth, kHeight, seconds, fps, [&](int n, std::uint32_t* pixels, std::size_t stride) {
        if (n == 0)
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(pixels + std::size_t(y) * stride, &base[std::size_t(y) * kWidth], kWidth * 4);
        // The page moves up one line: each line of the band shows the next one of the page.
        for (int line = 0; line < kBandHeight / kLine; ++line)
            paintLine(pixels + std::size_t(kBandTop + line * kLine) * stride, stride, n + line);
        return std::vector<QRectF>{QRectF(0, kBandTop, kWidth, kBandHeight)};
    });
}

std::shared_ptr<XRCompositedMovieOptions> h264Options(double fps)
{
    const QVariantMap colour{{PLVideoSettings::AVVideoColorPrimariesKey, PLVideoSettings::AVVideoColorPrimaries_ITU_R_709_2},
                             {PLVideoSettings::AVVideoTransferFunctionKey, PLVideoSettings::AVVideoTransferFunction_ITU_R_709_2},
                             {PLVideoSettings::AVVideoYCbCrMatrixKey, PLVideoSettings::AVVideoYCbCrMatrix_ITU_R_709_2}};
    const QVariantMap video{{PLVideoSettings::AVVideoCodecKey, PLVideoSettings::AVVideoCodecTypeH264},
                            {PLVideoSettings::AVVideoWidthKey, kWidth},
                            {PLVideoSettings::AVVideoHeightKey, kHeight},
                            {PLVideoSettings::AVVideoColorPropertiesKey, colour}};
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{XRAVFOptionFileTypeKey, XRAssetWriter::kFileTypeMPEG4},
                                  {XRAVFOptionFrameRateKey, fps},
                                  {XRAVFOptionVideoSettingsKey, video},
                                  {XRAVFOptionPrioritizeSpeedKey, false},
                                  {XRAVFOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    exportOptions->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
    exportOptions->setVideoWidth(kWidth);
    exportOptions->setVideoHeight(kHeight);
    exportOptions->setFrameRate(fps);
    exportOptions->setIncludeAudio(false);
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions);
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 60.0, fps = 30.0;
    bool keep = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--fps") && i + 1 < arguments.size())
            fps = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--keep"))
            keep = true;
    }
    QTemporaryDir scratch;
    scratch.setAutoRemove(!keep);
    const QString package = scratch.filePath(QStringLiteral("Bench.plmovie"));
    std::printf("writing a %gs %dx%d recording at %g fps into %s\n", seconds, kWidth, kHeight, fps, qPrintable(package));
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

    // Ours: the whole export, in process.
    bench::ExportWaiter waiter;
    QElapsedTimer timer;
    timer.start();
    const bool exported = waiter.exportMovie(movie, h264Options(fps), scratch.filePath(QStringLiteral("ours.mp4")));
    const double ours = timer.elapsed() / 1000.0;
    if (!exported) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(waiter.error.description()));
        return 1;
    }

    // The frames alone.
    timer.restart();
    const int frames = bench::produce(movie, h264Options(fps), fps, nullptr);
    const double producing = timer.elapsed() / 1000.0;

    // ffmpeg on the same frames, piped in.
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    timer.restart();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"),
                  QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"), QString::number(fps),
                  QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-profile:v"),
                  QStringLiteral("high"), QStringLiteral("-g"), QStringLiteral("240"), QStringLiteral("-bf"),
                  QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-colorspace"), QStringLiteral("bt709"),
                  scratch.filePath(QStringLiteral("ffmpeg.mp4"))});
    if (!ffmpeg.waitForStarted()) {
        std::fprintf(stderr, "ffmpeg did not start\n");
        return 1;
    }
    std::vector<char> row(std::size_t(kWidth) * 4);
    bench::produce(movie, h264Options(fps), fps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; y < buffer.height(); ++y) {
            ffmpeg.write(reinterpret_cast<const char*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow()),
                         qint64(buffer.width()) * 4);
        }
        while (ffmpeg.bytesToWrite() > 64 * 1024 * 1024)
            ffmpeg.waitForBytesWritten(1000);
    });
    ffmpeg.closeWriteChannel();
    ffmpeg.waitForFinished(-1);
    const double theirs = timer.elapsed() / 1000.0;

    const double movieSeconds = frames / fps;
    std::printf("frames: %d (%.1f s of movie)\n", frames, movieSeconds);
    std::printf("producing the frames alone:          %7.2f s  %6.2fx real time\n", producing, movieSeconds / producing);
    std::printf("ours, in-process H.264 export:      %7.2f s  %6.2fx real time\n", ours, movieSeconds / ours);
    std::printf("ffmpeg libx264, same frames piped:  %7.2f s  %6.2fx real time\n", theirs, movieSeconds / theirs);
    std::printf("ours / ffmpeg:                       %7.2f\n", ours / theirs);
    return 0;
}
