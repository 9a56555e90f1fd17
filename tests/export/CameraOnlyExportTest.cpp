// Camera-only exports of a small recording with a camera movie made here (10 fps, a key frame every second,
// each picture's grey level telling its frame number) and a microphone file whose tone stops at 2 s. ffprobe and
// ffmpeg read the results: where playback starts after a trim (the edit list hides the frames from the key frame
// before the trim start), how long the movie is, which frames are shown, and where the sound sits for microphone
// delays of +0.5 s and -0.3 s. Then the camera movie's own sound, a recording without camera, a stop while
// copying and a cancel through the exporter.

#include "CopyExportTestSupport.h"

#include "app/export/formats/XRMovieExporterCameraOnly.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/export/support/XRExportErrors.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Bundle.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <pthread.h>
#include <mutex>

using namespace copytest;

namespace {

constexpr int kCameraFps = 10;
constexpr double kSeconds = 4.0;

std::shared_ptr<XRCompositedMovieOptions> cameraOptions(bool microphone, const QString& fileType = XRAssetWriter::kFileTypeQuickTimeMovie)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setCameraOnlyOptions({{XRCameraOptionFileTypeKey, fileType},
                                         {XRCameraOptionIncludeMicrophoneAudioKey, microphone}});
    return compositedOptions(exportOptions);
}

double streamSeconds(const QJsonObject& stream, const char* key)
{
    return stream.value(QLatin1String(key)).toString().toDouble();
}

double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds)
{
    const std::size_t from = std::size_t(fromSeconds * 48000), to = std::min(samples.size(), std::size_t(toSeconds * 48000));
    if (from >= to)
        return 0.0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

class CameraOnlyExport : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }
    void TearDown() override { XRAssetWriter::setWriteFunctionForTesting(nullptr); }

    std::shared_ptr<XRCapturedMovie> recording(bool camera = true, bool cameraAudio = false, bool microphone = true)
    {
        auto movie = writeRecording(m_package, RecordingSpec{.width = 64, .height = 36, .fps = 5.0, .seconds = kSeconds,
                                                             .systemAudio = false, .microphoneAudio = false});
        if (camera)
            EXPECT_TRUE(writeCameraMovie(m_package.file(XRCapturedMovie::kCameraFileName), kSeconds, kCameraFps,
                                         kCameraFps, cameraAudio));
        if (microphone)
            EXPECT_TRUE(writeSine(m_package.file(XRCapturedMovie::kMicrophoneAudioFileName), 660, kSeconds, 48000, 2.0));
        if (movie)
            movie->options()->setDisplayName(QStringLiteral("Face cam"));
        return movie;
    }

    QString destination(const QString& name) const { return m_folder.filePath(name); }

    std::shared_ptr<XRMovieExporter> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                 RecordingDelegate& delegate, const QString& path,
                                                 const std::function<void(XRMovieExporter&)>& beforeBegin = nullptr)
    {
        return runExport(QStringLiteral("6D0F1C2A-4444-4B1C-9E55-CAMERAONLY01"), movie, options, delegate, path,
                         beforeBegin);
    }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
};

// Trims: where playback starts (the first shown picture) and how much is shown, with the frames the file keeps
// before the start (from the key frame at or before it) hidden by the edit list.
struct TrimCase {
    const char* name;
    double trimStart;
    double trimEnd;
    int firstShown;  // frame number of the first picture shown
    int shown;       // pictures shown
    int stored;      // samples in the file
    double duration;
    QString fileType = XRAssetWriter::kFileTypeQuickTimeMovie;
};

class CameraOnlyTrims : public CameraOnlyExport, public testing::WithParamInterface<TrimCase>
{
};

TEST_P(CameraOnlyTrims, StartPlaybackAtTheTrimStart)
{
    const TrimCase& c = GetParam();
    const auto movie = recording();
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(c.trimStart);
    movie->options()->setTrimEndTime(c.trimEnd);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, cameraOptions(false, c.fileType), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    ASSERT_GE(delegate.progresses.size(), 3u);
    EXPECT_EQ(delegate.progresses.front(), -99.0);
    EXPECT_EQ(delegate.progresses[delegate.progresses.size() - 2], -99.0);
    EXPECT_EQ(delegate.progresses.back(), 1.0);

    const QJsonObject probed = probe(path);
    EXPECT_EQ(probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject()
                  .value(QStringLiteral("title")).toString(),
              QStringLiteral("Face cam"));
    EXPECT_TRUE(streamsOfType(probed, QStringLiteral("audio")).empty());
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_NEAR(streamSeconds(video[0], "start_time"), 0.0, 0.001);
    EXPECT_NEAR(streamSeconds(video[0], "duration"), c.duration, 0.002);
    EXPECT_EQ(video[0].value(QStringLiteral("nb_frames")).toString().toInt(), c.stored);
    const ShownPictures shown = shownPictures(path);
    EXPECT_EQ(shown.count, c.shown);
    EXPECT_NEAR(shown.firstLevel, 20 + 4 * c.firstShown, 2);
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Camera export.mov")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Trims, CameraOnlyTrims,
    testing::Values(TrimCase{"Untrimmed", 0.0, 0.0, 0, 40, 40, 4.0},
                    TrimCase{"BetweenKeyFrames", 1.5, 3.5, 15, 20, 25, 2.0},
                    TrimCase{"OnAKeyFrame", 2.0, 3.0, 20, 10, 10, 1.0},
                    TrimCase{"EndOnly", 0.0, 2.0, 0, 20, 20, 2.0},
                    // No trim end: the recording's whole duration from the start, cut by the camera's own end.
                    TrimCase{"StartOnly", 1.5, 0.0, 15, 25, 30, 2.5},
                    TrimCase{"BetweenKeyFramesMPEG4", 1.5, 3.5, 15, 20, 25, 2.0, XRAssetWriter::kFileTypeMPEG4}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

// The microphone (tone until 2 s of the recording) with the trim 1 s to 3 s and a delay: a positive delay starts
// it later, a negative one starts it |delay| into the range at time 0.
struct DelayCase {
    const char* name;
    double delay;
    double audioStart;     // where the sound starts in the movie
    double audioDuration;
    double toneEnd;        // movie time where the tone stops
};

class CameraOnlyDelays : public CameraOnlyExport, public testing::WithParamInterface<DelayCase>
{
};

TEST_P(CameraOnlyDelays, ShiftTheMicrophone)
{
    const DelayCase& c = GetParam();
    const auto movie = recording();
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(1.0);
    movie->options()->setTrimEndTime(3.0);
    movie->options()->audioOptions()->setMicrophoneAudioDelay(c.delay);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, cameraOptions(true), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());

    const QJsonObject probed = probe(path);
    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(streamSeconds(audio[0], "start_time"), c.audioStart, 0.025);
    EXPECT_NEAR(streamSeconds(audio[0], "duration"), c.audioDuration, 0.05);
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_NEAR(streamSeconds(video[0], "duration"), 2.0, 0.002);

    // Decoded sound begins at the stream's start: the tone lasts until toneEnd in movie time, then silence.
    const std::vector<float> samples = decodedAudio(path, 0);
    const double start = streamSeconds(audio[0], "start_time");
    EXPECT_GT(rms(samples, 0.05, c.toneEnd - start - 0.1), 0.05);
    EXPECT_LT(rms(samples, c.toneEnd - start + 0.1, c.audioDuration - 0.05), 0.005);
    EXPECT_GT(toneAmplitude(samples, 660.0), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Delays, CameraOnlyDelays,
                         testing::Values(DelayCase{"None", 0.0, 0.0, 2.0, 1.0},
                                         DelayCase{"Later", 0.5, 0.5, 2.0, 1.5},
                                         DelayCase{"Earlier", -0.3, 0.0, 1.7, 0.7}),
                         [](const testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

TEST_F(CameraOnlyExport, TheCameraMoviesOwnSoundWinsOverTheMicrophone)
{
    const auto movie = recording(true, true, true);
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, cameraOptions(true), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const std::vector<float> samples = decodedAudio(path, 0);
    EXPECT_GT(toneAmplitude(samples, 440.0), 0.2);
    EXPECT_LT(toneAmplitude(samples, 660.0), 0.01);
}

// Nothing to copy: no camera movie, or a trim range past its end. The export fails with -104 and the old file
// stays.
struct RefusalCase {
    const char* name;
    bool camera;
    double trimStart, trimEnd;
    const char* description;
};

class CameraOnlyRefuses : public CameraOnlyExport, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(CameraOnlyRefuses, WithTheCameraError)
{
    const RefusalCase& c = GetParam();
    const auto movie = recording(c.camera);
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(c.trimStart);
    movie->options()->setTrimEndTime(c.trimEnd);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    exportMovie(movie, cameraOptions(true), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(delegate.error.code(), XRMovieExporterCameraOnly::kErrorCameraTrack);
    EXPECT_EQ(delegate.error.localizedDescription(), QString::fromUtf8(c.description));
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Camera export.mov")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CameraOnlyRefuses,
    testing::Values(RefusalCase{"NoCamera", false, 0.0, 0.0,
                                "The camera could not be exported because there is no camera track."},
                    RefusalCase{"TrimPastTheCamera", true, 5.0, 6.0,
                                "The camera could not be exported because the exporter could not insert the camera "
                                "track."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The writer's disk stalls on its first write until the worker has reported progress once more; the stop raised
// there ends the copy half-way. The worker answers true without error and nothing is left.
TEST_F(CameraOnlyExport, AStopWhileCopyingLeavesNoFile)
{
    const auto movie = recording();
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral(".Camera export.mov.partial"));
    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
    bool stopDelivered = false;
    XRAssetWriter::setWriteFunctionForTesting([&](int fd, const void* data, size_t size) -> ssize_t {
        // Only the writer's own thread stalls: the file's header is written by the export thread.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (qstrcmp(name, "XRAssetWriter") == 0) {
            std::unique_lock lock(mutex);
            stopRequested = true;
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return stopDelivered; });
        }
        return ::write(fd, data, size);
    });
    XRMovieExporterCameraOnly worker;
    worker.setSettings(cameraOptions(true)->exportOptions()->CameraOnlyOptions());
    std::vector<double> progresses;
    platform::Error error;
    const bool result = worker.exportMovie(
        movie, QUrl::fromLocalFile(path),
        [&](double progress, bool* stop) {
            progresses.push_back(progress);
            std::lock_guard lock(mutex);
            if (stopRequested && progress >= 0.0) {
                *stop = true;
                stopDelivered = true;
                changed.notify_all();
            }
        },
        &error);
    XRAssetWriter::setWriteFunctionForTesting(nullptr);
    EXPECT_TRUE(result);
    EXPECT_TRUE(error.isNull()) << qPrintable(error.description());
    EXPECT_TRUE(stopDelivered);
    ASSERT_FALSE(progresses.empty());
    EXPECT_EQ(progresses.back(), -99.0);
    EXPECT_EQ(std::count(progresses.begin(), progresses.end(), 1.0), 0);
    EXPECT_EQ(leftovers(m_folder.path(), {}), QStringList());
}

TEST_F(CameraOnlyExport, ACancelThroughTheExporterKeepsTheOldDestination)
{
    const auto movie = recording();
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    std::atomic<XRMovieExporter*> running{nullptr};
    // The cancel arrives while the movie is being written.
    XRAssetWriter::setWriteFunctionForTesting([&](int fd, const void* data, size_t size) -> ssize_t {
        if (XRMovieExporter* exporter = running.load())
            exporter->cancelExporting();
        return ::write(fd, data, size);
    });
    exportMovie(movie, cameraOptions(true), delegate, path, [&](XRMovieExporter& e) { running = &e; });
    XRAssetWriter::setWriteFunctionForTesting(nullptr);
    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Cancelled);
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Camera export.mov")}), QStringList());
}

// The disk fills after the first kilobyte: the export fails as "disk full", errno kept, and the old file stays.
TEST_F(CameraOnlyExport, AFullDiskFailsTheExportAndKeepsTheOldDestination)
{
    const auto movie = recording();
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Camera export.mov"));
    writeFile(path, "last week's export");
    std::atomic<std::size_t> written{0};
    XRAssetWriter::setWriteFunctionForTesting([&](int fd, const void* data, size_t size) -> ssize_t {
        if (written.load() > 1024) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, data, size);
        if (n > 0)
            written += std::size_t(n);
        return n;
    });
    RecordingDelegate delegate;
    exportMovie(movie, cameraOptions(true), delegate, path);
    XRAssetWriter::setWriteFunctionForTesting(nullptr);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), XRExportErrors::AVFoundationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), XRExportErrors::AVErrorDiskFull);
    EXPECT_EQ(delegate.error.localizedDescription(),
              QStringLiteral("The camera could not be exported because the export session had a failure."));
    EXPECT_TRUE(foundation::mv_underlyingErrorWithDomain(delegate.error, platform::NSPOSIXErrorDomain, ENOSPC));
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Camera export.mov")}), QStringList());
}

}  // namespace
