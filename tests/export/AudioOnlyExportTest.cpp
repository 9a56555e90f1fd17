// Audio-only exports of small recordings with sine sound files (system 440 Hz, microphone 660 Hz), read back by
// ffprobe and ffmpeg: container, codec, rate, channels and bit depth per file type; the track count for each
// mixing choice; lengths in samples (trimmed and untrimmed); a microphone delay; metadata. Then the ways an
// export ends early: a recording without sound, settings without a sample rate or that the file type cannot
// hold, a cancel while writing and just before finishing, and a file past the size limit.

#include "ExportTestSupport.h"

#include "app/export/formats/XRAudioFileWriter.h"
#include "app/export/formats/XRMovieExporterAudioOnly.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace exporttest;

namespace {

using W = XRAudioFileWriter;

QVariantMap audioSettings(std::uint32_t format, int bitDepth = 16, double sampleRate = 48000.0)
{
    QVariantMap settings{{W::AVFormatIDKey, qint64(format)},
                         {W::AVNumberOfChannelsKey, 2},
                         {W::AVLinearPCMBitDepthKey, bitDepth}};
    if (sampleRate >= 0.0)
        settings.insert(W::AVSampleRateKey, sampleRate);
    if (format == W::kAudioFormatMPEG4AAC)
        settings.insert(W::AVEncoderBitRateKey, 128000);
    return settings;
}

std::shared_ptr<XRCompositedMovieOptions> audioOnlyOptions(const QString& fileType, const QVariantMap& audio,
                                                           int mixingChoice = 0)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAudioOnlyOptions({{XRAudioOptionFileTypeKey, fileType},
                                        {XRAudioOptionAudioSettingsKey, audio},
                                        {XRAudioOptionMixingChoiceKey, mixingChoice},
                                        {XRAudioBitDepthOptionKey, audio.value(W::AVLinearPCMBitDepthKey)}});
    return compositedOptions(exportOptions);
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    if (from >= to)
        return 0.0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// The muxer and encoder for each file type and audio format, and the combinations that are refused.
struct FormatTableCase {
    QString fileType;
    std::uint32_t format;
    int bitDepth;
    const char* muxer;    // null: refused
    const char* encoder;
};

TEST(AudioOnlyFormatTable, MapsFileTypesAndSettingsToMuxerAndEncoder)
{
    const FormatTableCase cases[] = {
        {W::kFileTypeQuickTimeMovie, W::kAudioFormatMPEG4AAC, 16, "mov", "aac"},
        {W::kFileTypeQuickTimeMovie, W::kAudioFormatAppleLossless, 16, "mov", "alac"},
        {W::kFileTypeQuickTimeMovie, W::kAudioFormatLinearPCM, 24, "mov", "pcm_s24le"},
        {W::kFileTypeAppleM4A, W::kAudioFormatMPEG4AAC, 16, "ipod", "aac"},
        {W::kFileTypeAppleM4A, W::kAudioFormatAppleLossless, 16, "ipod", "alac"},
        {W::kFileTypeAppleM4A, W::kAudioFormatLinearPCM, 16, nullptr, nullptr},
        {W::kFileTypeAIFF, W::kAudioFormatLinearPCM, 16, "aiff", "pcm_s16be"},
        {W::kFileTypeAIFF, W::kAudioFormatLinearPCM, 24, "aiff", "pcm_s24be"},
        {W::kFileTypeAIFF, W::kAudioFormatMPEG4AAC, 16, nullptr, nullptr},
        {W::kFileTypeWAVE, W::kAudioFormatLinearPCM, 16, "wav", "pcm_s16le"},
        {W::kFileTypeWAVE, W::kAudioFormatLinearPCM, 24, "wav", "pcm_s24le"},
        {W::kFileTypeWAVE, W::kAudioFormatLinearPCM, 8, nullptr, nullptr},
        {W::kFileTypeWAVE, W::kAudioFormatAppleLossless, 16, nullptr, nullptr},
        {QStringLiteral("public.mp3"), W::kAudioFormatMPEG4AAC, 16, nullptr, nullptr},
    };
    for (const FormatTableCase& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 %2 %3").arg(c.fileType).arg(c.format, 0, 16).arg(c.bitDepth)));
        const W::Format format = W::formatFor(c.fileType, audioSettings(c.format, c.bitDepth));
        if (!c.muxer) {
            EXPECT_FALSE(format.isValid());
            continue;
        }
        ASSERT_TRUE(format.isValid());
        EXPECT_STREQ(format.muxer, c.muxer);
        EXPECT_STREQ(format.encoder, c.encoder);
    }
}

class AudioOnlyExport : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }

    std::shared_ptr<XRCapturedMovie> recording(RecordingSpec spec = {})
    {
        // The pictures play no part: keep them few and small.
        spec.width = 64;
        spec.height = 36;
        spec.fps = 5.0;
        auto movie = writeRecording(m_package, spec);
        if (movie) {
            movie->options()->setDisplayName(QStringLiteral("Demo title"));
            movie->options()->setCopyright(QStringLiteral("© Tessaro tests"));
            movie->options()->setMovieDescription(QStringLiteral("Two tones"));
        }
        return movie;
    }

    QString destination(const QString& name) const { return m_folder.filePath(name); }

    std::shared_ptr<XRMovieExporter> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                 RecordingDelegate& delegate, const QString& path)
    {
        return runExport(QStringLiteral("6D0F1C2A-1111-4B1C-9E55-AUDIOONLY001"), movie, options, delegate, path);
    }

    void writeOld(const QString& path) { writeFile(path, "the sound exported last week"); }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
};

// One export per file type and audio format, read back.
struct FileTypeCase {
    const char* name;
    QString fileType;
    std::uint32_t format;
    int bitDepth;
    const char* extension;
    const char* formatName;  // ffprobe's
    const char* codecName;
    int bitsPerSample;       // 0: not a PCM format
    bool hasTitle;
};

class AudioOnlyFileTypes : public AudioOnlyExport, public testing::WithParamInterface<FileTypeCase>
{
};

TEST_P(AudioOnlyFileTypes, WritesTheChosenContainerAndCodec)
{
    const FileTypeCase& c = GetParam();
    const auto movie = recording();
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Export.") + QLatin1String(c.extension));
    writeOld(path);
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(c.fileType, audioSettings(c.format, c.bitDepth)), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.progresses.back(), 1.0);
    EXPECT_NE(std::find(delegate.progresses.begin(), delegate.progresses.end(), -99.0), delegate.progresses.end());

    const QJsonObject probed = probe(path);
    const QJsonObject format = probed.value(QStringLiteral("format")).toObject();
    EXPECT_TRUE(format.value(QStringLiteral("format_name")).toString().split(QLatin1Char(',')).contains(QLatin1String(c.formatName)))
        << qPrintable(format.value(QStringLiteral("format_name")).toString());
    EXPECT_TRUE(streamsOfType(probed, QStringLiteral("video")).empty());
    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].value(QStringLiteral("codec_name")).toString(), QLatin1String(c.codecName));
    EXPECT_EQ(audio[0].value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    EXPECT_EQ(audio[0].value(QStringLiteral("channels")).toInt(), 2);
    if (c.bitsPerSample)
        EXPECT_EQ(audio[0].value(QStringLiteral("bits_per_sample")).toInt(), c.bitsPerSample);
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), movie->duration(), 0.05);
    if (c.hasTitle)
        EXPECT_EQ(format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
                  QStringLiteral("Demo title"));

    // Both tones are in the mixed track.
    const std::vector<float> samples = decodedAudio(path, 0);
    EXPECT_GT(toneAmplitude(samples, 440.0), 0.05);
    EXPECT_GT(toneAmplitude(samples, 660.0), 0.05);
    EXPECT_EQ(leftovers(m_folder.path(), {QFileInfo(path).fileName()}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioOnlyFileTypes,
    testing::Values(
        FileTypeCase{"QuickTimeAAC", W::kFileTypeQuickTimeMovie, W::kAudioFormatMPEG4AAC, 16, "mov", "mov", "aac", 0, true},
        FileTypeCase{"M4AAAC", W::kFileTypeAppleM4A, W::kAudioFormatMPEG4AAC, 16, "m4a", "mp4", "aac", 0, true},
        FileTypeCase{"M4AAppleLossless", W::kFileTypeAppleM4A, W::kAudioFormatAppleLossless, 16, "m4a", "mp4", "alac", 0, true},
        FileTypeCase{"AIFF16", W::kFileTypeAIFF, W::kAudioFormatLinearPCM, 16, "aiff", "aiff", "pcm_s16be", 16, true},
        FileTypeCase{"AIFF24", W::kFileTypeAIFF, W::kAudioFormatLinearPCM, 24, "aiff", "aiff", "pcm_s24be", 24, false},
        FileTypeCase{"WAVE16", W::kFileTypeWAVE, W::kAudioFormatLinearPCM, 16, "wav", "wav", "pcm_s16le", 16, true},
        FileTypeCase{"WAVE24", W::kFileTypeWAVE, W::kAudioFormatLinearPCM, 24, "wav", "wav", "pcm_s24le", 24, false}),
    [](const testing::TestParamInfo<FileTypeCase>& info) { return info.param.name; });

// Which tracks the file gets: one per file with mixing choice 1, else one mixed track; the order is system,
// microphone.
struct TracksCase {
    const char* name;
    bool systemAudio;
    bool microphoneAudio;
    int mixingChoice;
    std::vector<std::vector<double>> tones;  // per track, the tones it carries
};

class AudioOnlyTracks : public AudioOnlyExport, public testing::WithParamInterface<TracksCase>
{
};

TEST_P(AudioOnlyTracks, FollowTheMixingChoice)
{
    const TracksCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.systemAudio = c.systemAudio, .microphoneAudio = c.microphoneAudio});
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Export.mov"));
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(W::kFileTypeQuickTimeMovie, audioSettings(W::kAudioFormatLinearPCM), c.mixingChoice),
                delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const auto audio = streamsOfType(probe(path), QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), c.tones.size());
    for (std::size_t t = 0; t < c.tones.size(); ++t) {
        const std::vector<float> samples = decodedAudio(path, int(t));
        // Each track lasts the recording to the sample.
        EXPECT_EQ(audio[t].value(QStringLiteral("duration_ts")).toInt(), std::lround(movie->duration() * 48000)) << "track " << t;
        for (const double tone : {440.0, 660.0}) {
            const bool expected = std::find(c.tones[t].begin(), c.tones[t].end(), tone) != c.tones[t].end();
            EXPECT_EQ(toneAmplitude(samples, tone) > 0.05, expected) << "track " << t << " tone " << tone;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixing, AudioOnlyTracks,
    testing::Values(TracksCase{"MixedIntoOne", true, true, 0, {{440.0, 660.0}}},
                    TracksCase{"SeparateSystemThenMicrophone", true, true, 1, {{440.0}, {660.0}}},
                    TracksCase{"MicrophoneOnlyMixed", false, true, 0, {{660.0}}},
                    TracksCase{"MicrophoneOnlySeparate", false, true, 1, {{660.0}}},
                    TracksCase{"SystemOnlySeparate", true, false, 1, {{440.0}}}),
    [](const testing::TestParamInfo<TracksCase>& info) { return info.param.name; });

TEST_F(AudioOnlyExport, ATrimRangeSetsTheLengthToTheSample)
{
    const auto movie = recording(RecordingSpec{.seconds = 21.0, .microphoneAudio = false});
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(5.0);
    movie->options()->setTrimEndTime(20.0);
    const QString path = destination(QStringLiteral("Trimmed.wav"));
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM)), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const auto audio = streamsOfType(probe(path), QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].value(QStringLiteral("duration_ts")).toInt(), 15 * 48000);
    // Progress came while the 15 s were written, rising, before -99.0 and 1.0.
    std::vector<double> writing;
    for (const double p : delegate.progresses)
        if (p >= 0.0 && p < 1.0)
            writing.push_back(p);
    ASSERT_FALSE(writing.empty());
    EXPECT_TRUE(std::is_sorted(writing.begin(), writing.end()));
}

TEST_F(AudioOnlyExport, AMicrophoneDelayStartsItsSoundLater)
{
    const auto movie = recording(RecordingSpec{.systemAudio = false});
    ASSERT_TRUE(movie);
    auto audioOptions = movie->options()->audioOptions();
    audioOptions->setMicrophoneAudioDelay(0.3);
    movie->options()->setAudioOptions(audioOptions);
    const QString path = destination(QStringLiteral("Delayed.wav"));
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM)), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const std::vector<float> samples = decodedAudio(path, 0);
    ASSERT_EQ(std::int64_t(samples.size()), std::lround(movie->duration() * 48000));
    EXPECT_LT(rms(samples, 0, std::size_t(0.29 * 48000)), 0.001);
    EXPECT_GT(rms(samples, std::size_t(0.32 * 48000), std::size_t(0.6 * 48000)), 0.05);
}

TEST_F(AudioOnlyExport, EmptyTextsGiveNoMetadata)
{
    const auto movie = recording();
    ASSERT_TRUE(movie);
    movie->options()->setDisplayName({});
    movie->options()->setCopyright({});
    movie->options()->setMovieDescription({});
    EXPECT_TRUE(XRMovieExporterAudioOnly::metadataItems(*movie).isEmpty());
    const QString path = destination(QStringLiteral("Plain.m4a"));
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(W::kFileTypeAppleM4A, audioSettings(W::kAudioFormatMPEG4AAC)), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const QJsonObject tags = probe(path).value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    for (const char* key : {"title", "copyright", "description", "comment"})
        EXPECT_FALSE(tags.contains(QLatin1String(key))) << key;
}

// Exports refused before anything is written: the old destination stays and nothing is left beside it.
struct RefusalCase {
    const char* name;
    bool withAudio;
    QString fileType;
    QVariantMap audio;
    int mixingChoice;
    qint64 code;
    const char* failureReason;  // null: not compared
};

class AudioOnlyRefusals : public AudioOnlyExport, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(AudioOnlyRefusals, FailWithAnErrorAndKeepTheOldFile)
{
    const RefusalCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.seconds = 1.0, .systemAudio = c.withAudio, .microphoneAudio = c.withAudio});
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Export.wav"));
    writeOld(path);
    RecordingDelegate delegate;
    exportMovie(movie, audioOnlyOptions(c.fileType, c.audio, c.mixingChoice), delegate, path);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), c.code);
    if (c.failureReason)
        EXPECT_EQ(delegate.error.localizedFailureReason(), QString::fromUtf8(c.failureReason));
    EXPECT_EQ(contents(path), QByteArray("the sound exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.wav")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AudioOnlyRefusals,
    testing::Values(
        RefusalCase{"NoAudio", false, W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM), 0, -102,
                    "The recording has no audio to export."},
        RefusalCase{"NoSampleRate", true, W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM, 16, -1.0), 0, -101,
                    "The audio settings have no sample rate."},
        RefusalCase{"ZeroSampleRate", true, W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM, 16, 0.0), 0, -101,
                    "The audio settings have no sample rate."},
        RefusalCase{"UnknownFileType", true, QStringLiteral("public.mp3"), audioSettings(W::kAudioFormatMPEG4AAC), 0,
                    -103, nullptr},
        RefusalCase{"AACInWAVE", true, W::kFileTypeWAVE, audioSettings(W::kAudioFormatMPEG4AAC), 0, -102,
                    "The writer rejected the audio input."},
        RefusalCase{"TwoTracksInWAVE", true, W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM), 1, -102,
                    "The writer rejected the audio input."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A stop raised while the sound is written, or with -99.0 just before the file is finished: the worker ends
// as cancelled (true, no error) and leaves no file.
struct StopCase {
    const char* name;
    bool atFinishing;
};

class AudioOnlyStop : public AudioOnlyExport, public testing::WithParamInterface<StopCase>
{
};

TEST_P(AudioOnlyStop, EndsCancelledWithoutAFile)
{
    const StopCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.seconds = 6.0});
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Partial.wav"));
    XRMovieExporterAudioOnly worker;
    worker.setSettings(audioOnlyOptions(W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM))
                           ->exportOptions()
                           ->AudioOnlyOptions());
    std::vector<double> progresses;
    platform::Error error;
    const bool result = worker.exportMovie(
        movie, QUrl::fromLocalFile(path),
        [&](double progress, bool* stop) {
            progresses.push_back(progress);
            if (c.atFinishing ? progress == -99.0 : (progress >= 0.0 && progress < 1.0))
                *stop = true;
        },
        &error);
    EXPECT_TRUE(result);
    EXPECT_TRUE(error.isNull()) << qPrintable(error.description());
    ASSERT_FALSE(progresses.empty());
    EXPECT_EQ(progresses.back(), c.atFinishing ? -99.0 : progresses.front());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(leftovers(m_folder.path(), {}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Stops, AudioOnlyStop,
                         testing::Values(StopCase{"WhileWriting", false}, StopCase{"BeforeFinishing", true}),
                         [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_F(AudioOnlyExport, ACancelThroughTheExporterKeepsTheOldDestination)
{
    const auto movie = recording(RecordingSpec{.seconds = 21.0});
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Export.aiff"));
    writeOld(path);
    RecordingDelegate delegate;
    auto exporter = XRMovieExporter::create(QStringLiteral("6D0F1C2A-2222-4B1C-9E55-AUDIOONLY002"), movie,
                                            audioOnlyOptions(W::kFileTypeAIFF, audioSettings(W::kAudioFormatLinearPCM)),
                                            &delegate);
    delegate.expected = exporter.get();
    // Cancelled before it starts: the worker hears it at its first progress report.
    exporter->cancelExporting();
    ASSERT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(path), nullptr));
    ASSERT_TRUE(delegate.waitForEnding());
    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Cancelled);
    EXPECT_EQ(contents(path), QByteArray("the sound exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.aiff")}), QStringList());
}

TEST_F(AudioOnlyExport, TheFileSizeLimitEndsTheExportAsTooBig)
{
    const auto movie = recording();
    ASSERT_TRUE(movie);
    const QString path = destination(QStringLiteral("Export.wav"));
    writeOld(path);
    RecordingDelegate delegate;
    {
        const ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.isSet());
        exportMovie(movie, audioOnlyOptions(W::kFileTypeWAVE, audioSettings(W::kAudioFormatLinearPCM)), delegate, path);
    }

    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::NSPOSIXErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), EFBIG);
    EXPECT_EQ(delegate.error.localizedDescription(),
              QStringLiteral("The audio could not be exported because the file is too big for the file system."));
    EXPECT_EQ(contents(path), QByteArray("the sound exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.wav")}), QStringList());
}

}  // namespace
