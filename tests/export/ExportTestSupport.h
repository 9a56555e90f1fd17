#pragma once

// What the export tests share: the environment, a file's bytes and what else a folder holds, a delegate that records what the exporter tells it, a small
// recording written by the store's own writers with generated sine sound, export options for the asset writer,
// and ffprobe/ffmpeg to read the results back.

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "tests/compositing/CompositingTestSupport.h"
#include "tests/common/RecordingPackageFixture.h"
#include "tests/common/ScopedFileSizeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace exporttest {

using testcommon::ScopedFileSizeLimit;

// The file's bytes; empty when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the folder besides `expected`, hidden ones included: a temporary file left behind shows here.
inline QStringList leftovers(const QString& folder, const QStringList& expected)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

// Writes `bytes` to the file (what an earlier export left at a destination, say).
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void setUpEnvironment()
{
    compositingtest::setUpEnvironment();
}

// Runs the main loop until `done` holds or the time runs out; the delegate calls arrive through it.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every call an exporter makes, in order.
class RecordingDelegate : public XRMovieExporterDelegate
{
public:
    enum class Ending { None, Done, Cancelled, Failed };

    void movieExporterDidChangeStatus(XRMovieExporter& e, const QString& status) override
    {
        check(e);
        statuses.push_back(status);
        calls.push_back(QStringLiteral("status"));
    }
    void movieExporterWillBeginVideoCompression(XRMovieExporter& e) override
    {
        check(e);
        calls.push_back(QStringLiteral("willBeginVideo"));
    }
    void movieExporterVideoCompressionDidProgress(XRMovieExporter& e, double progress) override
    {
        check(e);
        progresses.push_back(progress);
        calls.push_back(QStringLiteral("progress"));
        if (onProgress)
            onProgress(e, progress);
    }
    void movieExporterWillBeginAudioCompression(XRMovieExporter& e) override
    {
        check(e);
        calls.push_back(QStringLiteral("willBeginAudio"));
    }
    void movieExporterAudioCompressionDidProgress(XRMovieExporter& e, double) override
    {
        check(e);
        calls.push_back(QStringLiteral("audioProgress"));
    }
    void movieExporterIsDoneCompressing(XRMovieExporter& e, const QString& path) override
    {
        end(e, Ending::Done);
        donePath = path;
    }
    void movieExporterCompressionWasCancelled(XRMovieExporter& e) override { end(e, Ending::Cancelled); }
    void movieExporterCompressionFailed(XRMovieExporter& e, const platform::Error& e2) override
    {
        end(e, Ending::Failed);
        error = e2;
    }
    void movieExporterWillExportFrame(XRMovieExporter& e, const platform::PixelBufferRef& frame) override
    {
        check(e);
        if (frame)
            ++frames;
        calls.push_back(QStringLiteral("frame"));
    }

    bool waitForEnding(int timeoutMs = 180000) { return spinUntil([this] { return ending != Ending::None; }, timeoutMs); }
    // The export is cancelled at its first progress between the start and the end.
    void cancelMidway()
    {
        onProgress = [](XRMovieExporter& exporter, double progress) {
            if (progress > 0.0 && progress < 1.0)
                exporter.cancelExporting();
        };
    }

    XRMovieExporter* expected = nullptr;
    std::vector<QString> calls;
    std::vector<QString> statuses;
    std::vector<double> progresses;
    int frames = 0;
    int endings = 0;
    Ending ending = Ending::None;
    QString donePath;
    platform::Error error;
    bool callsAfterEnding = false;
    bool wrongExporter = false;
    std::function<void(XRMovieExporter&, double)> onProgress;

private:
    void check(XRMovieExporter& e)
    {
        if (expected && &e != expected)
            wrongExporter = true;
        if (ending != Ending::None)
            callsAfterEnding = true;
    }
    void end(XRMovieExporter& e, Ending which)
    {
        check(e);
        ending = which;
        ++endings;
        calls.push_back(QStringLiteral("end"));
    }
};

// Runs one export of `movie` (the export's identifier `uuid`) to `path` and the main loop until it ends; a begin
// that fails or an end that does not come fails the test.
inline std::shared_ptr<XRMovieExporter> runExport(const QString& uuid, const std::shared_ptr<XRCapturedMovie>& movie,
                                                  const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                  RecordingDelegate& delegate, const QString& path,
                                                  XRMovieExporter::Clock clock = nullptr)
{
    auto exporter = XRMovieExporter::create(uuid, movie, options, &delegate, std::move(clock));
    delegate.expected = exporter.get();
    EXPECT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(path), nullptr));
    EXPECT_TRUE(delegate.waitForEnding());
    return exporter;
}

// A tone as an AAC file, made by ffmpeg; with `toneSeconds` the tone stops there and silence fills the rest.
inline bool writeSine(const QString& path, double frequency, double seconds, int sampleRate = 48000,
                      double toneSeconds = 0.0)
{
    const QString source = toneSeconds > 0.0
                               ? QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3,apad=whole_dur=%4")
                                     .arg(frequency)
                                     .arg(toneSeconds)
                                     .arg(sampleRate)
                                     .arg(seconds)
                               : QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3")
                                     .arg(frequency)
                                     .arg(seconds)
                                     .arg(sampleRate);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A recording of `seconds` at `fps` whose frames show a gradient with a green square moving right, written
// by the store's own writers; with sine sound files when asked (system 440 Hz, microphone 660 Hz).
struct RecordingSpec {
    int width = 320;
    int height = 180;
    double fps = 30.0;
    double seconds = 2.0;
    bool systemAudio = true;
    bool microphoneAudio = true;
    double systemToneSeconds = 0.0;  // 0: the system tone lasts the whole recording
};

inline void paintMovingSquare(platform::PixelBuffer& picture, int n, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const int left = (4 * n) % std::max(1, width - 40);
            const bool square = x >= left && x < left + 40 && y >= height / 4 && y < height / 4 + 40;
            row[4 * x] = square ? 40 : std::uint8_t(40 + (x * 160) / width);
            row[4 * x + 1] = square ? 210 : std::uint8_t(50 + (y * 150) / height);
            row[4 * x + 2] = square ? 40 : 120;
            row[4 * x + 3] = 255;
        }
    }
}

inline std::shared_ptr<XRCapturedMovie> writeRecording(const storetest::RecordingPackage& package,
                                                       const RecordingSpec& spec)
{
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieWidthKey, spec.width);
    info.insert(XRCapturedMovieHeightKey, spec.height);
    info.insert(XRCapturedMovieDurationKey, spec.seconds);
    info.insert(XRCapturedMovieCaptureRateKey, spec.fps);
    info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709());
    info.insert(XRCapturedMovieHasAudioKey, spec.systemAudio || spec.microphoneAudio);
    package.writeInfo(info);
    std::vector<storetest::RecordingPackage::FrameSpec> frames;
    const int count = int(spec.seconds * spec.fps);
    const int w = spec.width, h = spec.height;
    for (int n = 0; n < count; ++n)
        frames.push_back({n / spec.fps, n == 0, {QRectF(0, 0, w, h)},
                          [n, w, h](platform::PixelBuffer& b) { paintMovingSquare(b, n, w, h); }});
    package.writeVideoFrames(w, h, spec.fps, frames, (count - 1) / spec.fps);
    package.writeEvents();
    if (spec.systemAudio)
        EXPECT_TRUE(writeSine(package.file(XRCapturedMovie::kSystemAudioFileName), 440, spec.seconds, 48000,
                              spec.systemToneSeconds));
    if (spec.microphoneAudio)
        EXPECT_TRUE(writeSine(package.file(XRCapturedMovie::kMicrophoneAudioFileName), 660, spec.seconds));
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    EXPECT_TRUE(movie) << qPrintable(error.description());
    return movie;
}

// The export's options through the compositor with its default options.
inline std::shared_ptr<XRCompositedMovieOptions> compositedOptions(const std::shared_ptr<XRMovieExportOptions>& exportOptions)
{
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions);
    return options;
}

// The same at a custom size and frame rate, with or without sound (in one track or one per source).
inline std::shared_ptr<XRCompositedMovieOptions> compositedOptions(const std::shared_ptr<XRMovieExportOptions>& exportOptions,
                                                                   double width, double height, double frameRate,
                                                                   bool includeAudio, bool separateTracks = false)
{
    exportOptions->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
    exportOptions->setVideoWidth(float(width));
    exportOptions->setVideoHeight(float(height));
    exportOptions->setFrameRate(frameRate);
    exportOptions->setIncludeAudio(includeAudio);
    exportOptions->setKeepAudioTracksSeparate(separateTracks);
    return compositedOptions(exportOptions);
}

// Asset-writer settings as the export pages write them.
struct AVFSpec {
    QString codec = PLVideoSettings::AVVideoCodecTypeH264;
    QString fileType = XRAssetWriter::kFileTypeMPEG4;
    double frameRate = 30.0;
    int width = 320;
    int height = 180;
    bool includeAudio = true;
    bool separateTracks = false;
    bool optimizeForNetwork = false;
    std::uint32_t audioFormat = XRAssetWriter::kAudioFormatMPEG4AAC;
};

inline std::shared_ptr<XRCompositedMovieOptions> avfOptions(const AVFSpec& spec)
{
    const QVariantMap colour{{PLVideoSettings::AVVideoColorPrimariesKey, PLVideoSettings::AVVideoColorPrimaries_ITU_R_709_2},
                             {PLVideoSettings::AVVideoTransferFunctionKey, PLVideoSettings::AVVideoTransferFunction_ITU_R_709_2},
                             {PLVideoSettings::AVVideoYCbCrMatrixKey, PLVideoSettings::AVVideoYCbCrMatrix_ITU_R_709_2}};
    const QVariantMap video{{PLVideoSettings::AVVideoCodecKey, spec.codec},
                            {PLVideoSettings::AVVideoWidthKey, spec.width},
                            {PLVideoSettings::AVVideoHeightKey, spec.height},
                            {PLVideoSettings::AVVideoColorPropertiesKey, colour}};
    const QVariantMap audio{{XRAssetWriter::AVFormatIDKey, qint64(spec.audioFormat)},
                            {XRAssetWriter::AVSampleRateKey, 48000.0},
                            {XRAssetWriter::AVNumberOfChannelsKey, 2},
                            {XRAssetWriter::AVEncoderBitRateKey, 128000}};
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{XRAVFOptionFileTypeKey, spec.fileType},
                                  {XRAVFOptionFrameRateKey, spec.frameRate},
                                  {XRAVFOptionVideoSettingsKey, video},
                                  {XRAVFOptionAudioSettingsKey, audio},
                                  {XRAVFOptionOptimizeForNetworkUseKey, spec.optimizeForNetwork},
                                  {XRAVFOptionPrioritizeSpeedKey, true},
                                  {XRAVFOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    return compositedOptions(exportOptions, spec.width, spec.height, spec.frameRate, spec.includeAudio,
                             spec.separateTracks);
}

// ffprobe's view of a file: {"streams": [...], "format": {...}}.
inline QJsonObject probe(const QString& path, const QStringList& extra = {})
{
    QProcess ffprobe;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                          QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json")};
    arguments << extra << path;
    ffprobe.start(QStringLiteral("ffprobe"), arguments);
    if (!ffprobe.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

inline std::vector<QJsonObject> streamsOfType(const QJsonObject& probed, const QString& type)
{
    std::vector<QJsonObject> streams;
    for (const QJsonValue& s : probed.value(QStringLiteral("streams")).toArray())
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == type)
            streams.push_back(s.toObject());
    return streams;
}

// Every video frame of the file as BGRA, decoded by ffmpeg.
inline std::vector<QByteArray> decodedFrames(const QString& path, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("bgra"), QStringLiteral("-")});
    QByteArray all;
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable() > 0) {
        ffmpeg.waitForReadyRead(1000);
        all += ffmpeg.readAllStandardOutput();
        if (ffmpeg.state() == QProcess::NotRunning && ffmpeg.bytesAvailable() == 0)
            break;
    }
    ffmpeg.waitForFinished(60000);
    all += ffmpeg.readAllStandardOutput();
    std::vector<QByteArray> frames;
    const qsizetype size = qsizetype(width) * height * 4;
    for (qsizetype at = 0; at + size <= all.size(); at += size)
        frames.push_back(all.mid(at, size));
    return frames;
}

// One audio stream of the file as mono float samples at 48 kHz, decoded by ffmpeg.
inline std::vector<float> decodedAudio(const QString& path, int streamIndex)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(streamIndex),
                                            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                            QStringLiteral("48000"), QStringLiteral("-f"), QStringLiteral("f32le"),
                                            QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The amplitude of one frequency in the samples (Goertzel), 1.0 for a full-scale sine.
inline double toneAmplitude(const std::vector<float>& samples, double frequency, double sampleRate = 48000.0)
{
    if (samples.empty())
        return 0.0;
    const double w = 2.0 * M_PI * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / double(samples.size());
}

// The PSNR of a decoded BGRA picture (rows of width × 4 bytes) against the frame, alpha left out; 99 for equal ones.
inline double psnr(const QByteArray& a, const platform::PixelBuffer& b)
{
    double squared = 0;
    const int w = b.width(), h = b.height();
    for (int y = 0; y < h; ++y) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(a.constData()) + std::size_t(y) * w * 4;
        const std::uint8_t* q = b.baseAddress() + std::size_t(y) * b.bytesPerRow();
        for (int x = 0; x < w * 4; ++x) {
            if (x % 4 == 3)
                continue;
            const int d = int(p[x]) - int(q[x]);
            squared += d * d;
        }
    }
    const double mse = squared / (3.0 * w * h);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs the compositor over the movie as an export with `options` at `frameRate` would and compares its frames
// with the decoded pictures of the export, in order: the worst PSNR, and in `frames` how many frames the
// compositor made. -1 with the error when the compositor cannot be set up.
inline double worstPSNRAgainstCompositor(const std::shared_ptr<XRCapturedMovie>& movie,
                                         const std::shared_ptr<XRCompositedMovieOptions>& options, double frameRate,
                                         const std::vector<QByteArray>& decoded, std::size_t* frames,
                                         platform::Error* error)
{
    auto composited =
        XRCompositedMovie::compositedMovieWithCaptured(movie, options, std::uint32_t(platform::PixelFormat::BGRA32), error);
    if (!composited)
        return -1;
    composited->setFrameDuration(CMTimeFrameDurationForFrameRate(frameRate));
    auto producer = PLCompositedFrameProducer::create(composited, error);
    if (!producer)
        return -1;
    producer->setFrameDuration(composited->frameDuration());
    producer->startRunningAtMovieTime(platform::MediaTime(0, composited->frameDuration().timescale()), false);
    double worst = 99.0;
    std::size_t index = 0;
    while (const auto frame = producer->consume()) {
        if (index < decoded.size())
            worst = std::min(worst, psnr(decoded[index], *frame->pixelBuffer()));
        ++index;
    }
    producer->drain();
    *frames = index;
    return worst;
}

}  // namespace exporttest
