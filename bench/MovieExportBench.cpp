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
    QDir().mkpath(folder);
    const int frames = int(seconds * fps);
    QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieWidthKey, kWidth},
                     {XRCapturedMovieHeightKey, kHeight},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, fps, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {kWidth, kHeight},
                                                          XRVideoCodecPLJ1, false, &error);
    if (!compressor || !streamer)
        return false;
    auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    const std::vector<std::uint32_t> base = desktop(1);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), &base[std::size_t(y) * kWidth],
                    kWidth * 4);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer->baseAddress());
    const std::size_t stride = buffer->bytesPerRow() / 4;
    for (int n = 0; n < frames; ++n) {
        // The page moves up one line: each line of the band shows the next one of the page.
        for (int line = 0; line < kBandHeight / kLine; ++line)
            paintLine(pixels + std::size_t(kBandTop + line * kLine) * stride, stride, n + line);
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / fps);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
        frame.setUsesDirtyRects(true);
        const std::vector<QRectF> rects = n == 0 ? std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)}
                                                 : std::vector<QRectF>{QRectF(0, kBandTop, kWidth, kBandHeight)};
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
        if (!compressed || !streamer->writeCompressedFrame(*compressed, &error))
            return false;
    }
    streamer->setDuration((frames - 1) / fps);
    streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    return streamer->finish(&error);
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

class Waiter : public XRMovieExporterDelegate
{
public:
    void movieExporterDidChangeStatus(XRMovieExporter&, const QString&) override {}
    void movieExporterWillBeginVideoCompression(XRMovieExporter&) override {}
    void movieExporterVideoCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterWillBeginAudioCompression(XRMovieExporter&) override {}
    void movieExporterAudioCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterIsDoneCompressing(XRMovieExporter&, const QString&) override { ended = ok = true; }
    void movieExporterCompressionWasCancelled(XRMovieExporter&) override { ended = true; }
    void movieExporterCompressionFailed(XRMovieExporter&, const platform::Error& e) override
    {
        ended = true;
        error = e;
    }
    void movieExporterWillExportFrame(XRMovieExporter&, const platform::PixelBufferRef&) override {}
    bool ended = false, ok = false;
    platform::Error error;
};

// Runs the producer over the movie; each frame goes to `sink` (null: dropped). Returns the frame count.
int produce(const std::shared_ptr<XRCapturedMovie>& movie, double fps,
            const std::function<void(const platform::PixelBuffer&)>& sink)
{
    platform::Error error;
    auto composited = XRCompositedMovie::compositedMovieWithCaptured(movie, h264Options(fps),
                                                                     std::uint32_t(platform::PixelFormat::BGRA32), &error);
    if (!composited)
        return -1;
    composited->setFrameDuration(CMTimeFrameDurationForFrameRate(fps));
    auto producer = PLCompositedFrameProducer::create(composited, &error);
    if (!producer)
        return -1;
    producer->setFrameDuration(composited->frameDuration());
    producer->startRunningAtMovieTime(platform::MediaTime(0, composited->frameDuration().timescale()), false);
    int count = 0;
    while (const auto frame = producer->consume()) {
        if (sink)
            sink(*frame->pixelBuffer());
        ++count;
    }
    producer->drain();
    return count;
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
    Waiter waiter;
    QElapsedTimer timer;
    timer.start();
    auto exporter = XRMovieExporter::create(QStringLiteral("bench"), movie, h264Options(fps), &waiter);
    exporter->beginExportingToURL(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("ours.mp4"))), nullptr);
    while (!waiter.ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double ours = timer.elapsed() / 1000.0;
    if (!waiter.ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(waiter.error.description()));
        return 1;
    }

    // The frames alone.
    timer.restart();
    const int frames = produce(movie, fps, nullptr);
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
    produce(movie, fps, [&](const platform::PixelBuffer& buffer) {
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
