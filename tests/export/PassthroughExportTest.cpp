// Pass-through exports of small version-4 recordings (H.264 and HEVC from the store's own compressor, sine
// sound files): the movie's samples are the recording's, byte for byte, read back with libavformat, and ffprobe
// sees the codec, tag, frame count and length. Then the recordings it refuses (version 3, a first record
// without sample), a video file shorter than its index, a cancel in the worker and through the exporter, and a
// full disk.

#include "CopyExportTestSupport.h"

#include "app/export/formats/XRMovieExporterPassthrough.h"
#include "app/store/codec/XRVTSample.h"
#include "app/store/video/PLFrameReaderV4.h"
#include "app/export/support/XRExportErrors.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Bundle.h"

#include <QTemporaryDir>

#include <cerrno>

using namespace copytest;

namespace {

std::shared_ptr<XRCompositedMovieOptions> passthroughOptions(bool systemAudio = true, bool microphone = true)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setPassthroughOptions({{XRPassthroughOptionFileTypeKey, QStringLiteral("com.apple.quicktime-movie")},
                                          {XRPassthroughOptionIncludeSystemAudioKey, systemAudio},
                                          {XRPassthroughOptionIncludeMicrophoneAudioKey, microphone}});
    return compositedOptions(exportOptions);
}

// The samples of the recording's video file, as stored.
std::vector<QByteArray> storedSamples(const QString& videoPath)
{
    std::vector<QByteArray> samples;
    platform::Error error;
    auto reader = PLFrameReaderV4::create(videoPath, &error);
    if (!reader)
        return samples;
    while (const auto frame = reader->readSampleFrame()) {
        const auto sample = frame->compressedSampleBuffer();
        if (const auto vt = sample ? sample->payload<XRVTSample>() : nullptr)
            samples.emplace_back(reinterpret_cast<const char*>(vt->data), qsizetype(vt->size));
    }
    return samples;
}

class PassthroughExport : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }
    void TearDown() override { XRAssetWriter::setWriteFunctionForTesting(nullptr); }

    QString destination(const QString& name) const { return m_folder.filePath(name); }

    std::shared_ptr<XRMovieExporter> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                 RecordingDelegate& delegate, const QString& path, bool cancelFirst = false)
    {
        return runExport(QStringLiteral("6D0F1C2A-3333-4B1C-9E55-PASSTHROUGH1"), movie, options, delegate, path,
                         [cancelFirst](XRMovieExporter& e) {
                             if (cancelFirst)
                                 e.cancelExporting();
                         });
    }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
};

struct CopyCase {
    const char* name;
    std::uint32_t codec;
    bool microphoneOption;  // the system audio is always asked for
    bool microphoneFile;
    const char* codecName;
    const char* codecTag;
};

class PassthroughCopies : public PassthroughExport, public testing::WithParamInterface<CopyCase>
{
};

TEST_P(PassthroughCopies, TheRecordedSamplesUnchanged)
{
    const CopyCase& c = GetParam();
    constexpr int kFrames = 45;
    constexpr double kFps = 30.0;
    const auto movie = writeVersion4Recording(m_package, c.codec, kFrames, kFps, true, c.microphoneFile);
    ASSERT_TRUE(movie);
    movie->options()->setDisplayName(QStringLiteral("Raw take"));
    // Trim and the other movie options do not apply.
    movie->options()->setTrimStartTime(0.5);
    movie->options()->setTrimEndTime(1.0);
    const QString path = destination(QStringLiteral("Raw.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    exportMovie(movie, passthroughOptions(true, c.microphoneOption), delegate, path);
    const bool microphone = c.microphoneOption && c.microphoneFile;
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    ASSERT_GE(delegate.progresses.size(), 2u);
    EXPECT_EQ(delegate.progresses.back(), 1.0);
    EXPECT_EQ(delegate.progresses[delegate.progresses.size() - 2], -99.0);

    const std::vector<QByteArray> stored = storedSamples(movie->videoDataPath());
    ASSERT_EQ(stored.size(), std::size_t(kFrames));
    EXPECT_EQ(packetsOf(path, AVMEDIA_TYPE_VIDEO), stored);
    EXPECT_EQ(packetsOf(path, AVMEDIA_TYPE_AUDIO), packetsOf(movie->systemAudioPath(), AVMEDIA_TYPE_AUDIO));

    const QJsonObject probed = probe(path);
    const QJsonObject format = probed.value(QStringLiteral("format")).toObject();
    EXPECT_TRUE(format.value(QStringLiteral("format_name")).toString().startsWith(QLatin1String("mov")));
    EXPECT_EQ(format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Raw take"));
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value(QStringLiteral("codec_name")).toString(), QLatin1String(c.codecName));
    EXPECT_EQ(video[0].value(QStringLiteral("codec_tag_string")).toString(), QLatin1String(c.codecTag));
    EXPECT_EQ(video[0].value(QStringLiteral("nb_frames")).toString().toInt(), kFrames);
    EXPECT_EQ(video[0].value(QStringLiteral("width")).toInt(), 96);
    EXPECT_NEAR(video[0].value(QStringLiteral("duration")).toString().toDouble(), kFrames / kFps, 0.002);
    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), microphone ? 2u : 1u);
    for (const QJsonObject& track : audio)
        EXPECT_EQ(track.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    // Both tones are there, each in its own track.
    EXPECT_GT(toneAmplitude(decodedAudio(path, 0), 440.0), 0.1);
    if (microphone)
        EXPECT_GT(toneAmplitude(decodedAudio(path, 1), 660.0), 0.1);
    // Every frame decodes.
    EXPECT_EQ(decodedFrames(path, 96, 64).size(), std::size_t(kFrames));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Raw.mov")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PassthroughCopies,
    testing::Values(CopyCase{"H264", XRVTFormatDescription::kCodecTypeH264, true, true, "h264", "avc1"},
                    CopyCase{"HEVCWithoutMicrophone", XRVTFormatDescription::kCodecTypeHEVC, false, true, "hevc", "hvc1"},
                    // Asked for, but the recording has no microphone file: video and system audio only.
                    CopyCase{"ProRes4444MicrophoneMissing", XRVTFormatDescription::kCodecTypeProRes4444, true, false,
                             "prores", "ap4h"}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// Recordings with nothing to copy fail with an error (never an assertion) and leave the old file alone.
struct RefusalCase {
    const char* name;
    bool version3;
    const char* reason;
};

class PassthroughRefuses : public PassthroughExport, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(PassthroughRefuses, RecordingsWithoutSamplesToCopy)
{
    const RefusalCase& c = GetParam();
    std::shared_ptr<XRCapturedMovie> movie;
    if (c.version3) {
        movie = writeRecording(m_package, RecordingSpec{.width = 64, .height = 36, .fps = 5.0, .seconds = 1.0});
    } else {
        movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 10, 30.0, false, false, 0);
    }
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Raw.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    exportMovie(movie, passthroughOptions(), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(delegate.error.code(), XRMovieExporterPassthrough::kErrorNotPassthroughVideo);
    EXPECT_EQ(delegate.error.localizedFailureReason(), QString::fromUtf8(c.reason));
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Raw.mov")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, PassthroughRefuses,
    testing::Values(RefusalCase{"Version3", true,
                                "Only recordings stored as H.264, HEVC or ProRes video can be exported as they were "
                                "recorded."},
                    RefusalCase{"FirstRecordWithoutSample", false, "The recording's first video frame has no sample."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A recording whose program died mid-write: the index lists frames the file no longer holds. The movie holds
// what is there and the export still succeeds.
TEST_F(PassthroughExport, AVideoFileShorterThanItsIndexEndsEarlyAndFinishes)
{
    const auto movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 30, 30.0, false, false);
    ASSERT_TRUE(movie);
    const std::vector<QByteArray> stored = storedSamples(movie->videoDataPath());
    ASSERT_EQ(stored.size(), 30u);
    QFile video(movie->videoDataPath());
    ASSERT_TRUE(video.resize(video.size() - stored.back().size() / 2 - 400));
    const std::vector<QByteArray> left = storedSamples(movie->videoDataPath());
    ASSERT_LT(left.size(), 30u);
    ASSERT_GT(left.size(), 10u);

    const QString path = destination(QStringLiteral("Raw.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, passthroughOptions(), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    EXPECT_EQ(packetsOf(path, AVMEDIA_TYPE_VIDEO), left);
    const auto streams = streamsOfType(probe(path), QStringLiteral("video"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].value(QStringLiteral("nb_frames")).toString().toInt(), int(left.size()));
}

// A record stored without image holds nothing to copy: the sample before it stays on screen for both slots, and
// the movie goes on to the end instead of stopping there.
TEST_F(PassthroughExport, ARecordWithoutImageKeepsThePictureBeforeIt)
{
    const auto movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 30, 30.0, false, false, 12);
    ASSERT_TRUE(movie);
    const std::vector<QByteArray> stored = storedSamples(movie->videoDataPath());
    ASSERT_EQ(stored.size(), 29u);
    const QString path = destination(QStringLiteral("Raw.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, passthroughOptions(), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    EXPECT_EQ(packetsOf(path, AVMEDIA_TYPE_VIDEO), stored);
    const auto streams = streamsOfType(probe(path), QStringLiteral("video"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_NEAR(streams[0].value(QStringLiteral("duration")).toString().toDouble(), 1.0, 0.002);
}

// A stop raised at the first progress report: the worker answers true without error, never reports the end,
// and leaves no file. Two exports one right after the other each get their first report (and so their stop):
// the progress throttle is the export's own, not the process's.
TEST_F(PassthroughExport, AStopInTheWorkerLeavesNoFile)
{
    const auto movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 60, 30.0, true, true);
    ASSERT_TRUE(movie);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const QString path = destination(QStringLiteral(".Raw.mov.partial"));
        XRMovieExporterPassthrough worker;
        worker.setSettings(passthroughOptions()->exportOptions()->PassthroughOptions());
        std::vector<double> progresses;
        platform::Error error;
        const bool result = worker.exportMovie(
            movie, QUrl::fromLocalFile(path),
            [&](double progress, bool* stop) {
                progresses.push_back(progress);
                if (stop)
                    *stop = true;
            },
            &error);
        EXPECT_TRUE(result);
        EXPECT_TRUE(error.isNull()) << qPrintable(error.description());
        ASSERT_EQ(progresses.size(), 1u);
        EXPECT_GT(progresses[0], 0.0);
        EXPECT_LT(progresses[0], 1.0);
        EXPECT_EQ(leftovers(m_folder.path(), {}), QStringList());
    }
}

TEST_F(PassthroughExport, ACancelThroughTheExporterKeepsTheOldDestination)
{
    const auto movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 60, 30.0, true, false);
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Raw.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    // Cancelled before it starts: the worker hears it at its first progress report, after its first sample.
    exportMovie(movie, passthroughOptions(), delegate, path, true);
    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Cancelled);
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Raw.mov")}), QStringList());
}

// The disk fills after the first few kilobytes: the export fails as "disk full" and the old file stays.
TEST_F(PassthroughExport, AFullDiskFailsTheExportAndKeepsTheOldDestination)
{
    const auto movie = writeVersion4Recording(m_package, XRVTFormatDescription::kCodecTypeH264, 60, 30.0, true, true);
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Raw.mov"));
    writeFile(path, "last week's export");
    RecordingDelegate delegate;
    {
        const ScopedFullDisk full(4096);
        exportMovie(movie, passthroughOptions(), delegate, path);
    }
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), XRExportErrors::AVFoundationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), XRExportErrors::AVErrorDiskFull);
    EXPECT_TRUE(foundation::mv_underlyingErrorWithDomain(delegate.error, platform::NSPOSIXErrorDomain, ENOSPC));
    EXPECT_EQ(contents(path), QByteArray("last week's export"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Raw.mov")}), QStringList());
}

}  // namespace
