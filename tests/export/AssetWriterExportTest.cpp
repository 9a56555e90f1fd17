// Whole asset-writer exports of a small recording (2 s of moving pictures written by the store's writers, with
// two sine sound files), read back by ffprobe and ffmpeg: codec and tag, size, frames, duration, time scales,
// colour tags, sound tracks, metadata, the place of the index, and the pictures against the compositor's own by
// PSNR. Then the ways an export fails: the H.264 size limit, a full disk, a failing device, a folder that cannot
// be written and a recording that cannot be read. A cancel and the file-size limit are in the table over every
// format.

#include "ExportTestSupport.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/export/mpeg4/XRMovieExporterAVF.h"
#include "app/export/support/XRExportErrors.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace exporttest;

namespace {

// The movie header's time scale (version 0 and 1 'mvhd').
int movieTimeScale(const QByteArray& file)
{
    const qsizetype at = file.indexOf("mvhd");
    if (at < 0 || at + 28 > file.size())
        return -1;
    const auto byte = [&](qsizetype i) { return std::uint32_t(std::uint8_t(file.at(i))); };
    const qsizetype field = at + 4 + 4 + (file.at(at + 4) == 1 ? 16 : 8);
    return int(byte(field) << 24 | byte(field + 1) << 16 | byte(field + 2) << 8 | byte(field + 3));
}

class AssetWriterExport : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_destination = m_folder.filePath(QStringLiteral("Export.mp4"));
    }

    std::shared_ptr<XRCapturedMovie> recording(const RecordingSpec& spec = {})
    {
        auto movie = writeRecording(m_package, spec);
        if (movie) {
            movie->options()->setDisplayName(QStringLiteral("Demo title"));
            movie->options()->setCopyright(QStringLiteral("© Tessaro tests"));
            movie->options()->setMovieDescription(QStringLiteral("Two seconds of a moving square"));
        }
        return movie;
    }

    // Runs one export to `destination` and waits for its end.
    std::shared_ptr<XRMovieExporter> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                 RecordingDelegate& delegate, const QString& destination = {})
    {
        return runExport(QStringLiteral("B9C5E0F2-7F0B-4B1C-9E55-1C1D2A3B4C5D"), movie, options, delegate,
                         destination.isEmpty() ? m_destination : destination);
    }

    void writeOldDestination() { writeFile(m_destination, "the movie exported last week"); }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
    QString m_destination;
};

// One export per codec and container, read back.
struct FormatCase {
    const char* name;
    QString codec;
    QString fileType;
    double frameRate;
    bool separateTracks;
    bool optimizeForNetwork;
    const char* codecName;  // ffprobe's
    const char* codecTag;
    int videoTimeScale;
    int frames;
    bool indexFirst;
    double minPSNR;
    std::uint32_t audioFormat = XRAssetWriter::kAudioFormatMPEG4AAC;
    const char* audioCodec = "aac";
};

class AssetWriterFormats : public AssetWriterExport, public testing::WithParamInterface<FormatCase>
{
};

TEST_P(AssetWriterFormats, WritesAMovieThatReadsBackAsAsked)
{
    const FormatCase& c = GetParam();
    const auto movie = recording();
    ASSERT_TRUE(movie);
    AVFSpec spec;
    spec.codec = c.codec;
    spec.fileType = c.fileType;
    spec.frameRate = c.frameRate;
    spec.separateTracks = c.separateTracks;
    spec.optimizeForNetwork = c.optimizeForNetwork;
    spec.audioFormat = c.audioFormat;
    const auto options = avfOptions(spec);
    RecordingDelegate delegate;
    exportMovie(movie, options, delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.endings, 1);
    EXPECT_FALSE(delegate.callsAfterEnding);
    ASSERT_FALSE(delegate.progresses.empty());
    // The file is finished (-99.0) and then done (1.0); the video's own progress never passes 1.
    EXPECT_EQ(delegate.progresses.back(), 1.0);
    EXPECT_EQ(delegate.progresses[delegate.progresses.size() - 2], -99.0);
    for (std::size_t i = 0; i + 2 < delegate.progresses.size(); ++i)
        EXPECT_LE(delegate.progresses[i], 1.0);
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.mp4")}), QStringList());

    const QJsonObject probed = probe(m_destination, {QStringLiteral("-count_frames")});
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u) << QJsonDocument(probed).toJson().constData();
    const QJsonObject v = video.front();
    EXPECT_EQ(v.value("codec_name").toString(), QString::fromLatin1(c.codecName));
    EXPECT_EQ(v.value("codec_tag_string").toString(), QString::fromLatin1(c.codecTag));
    EXPECT_EQ(v.value("width").toInt(), 320);
    EXPECT_EQ(v.value("height").toInt(), 180);
    EXPECT_EQ(v.value("nb_read_frames").toString().toInt(), c.frames);
    EXPECT_EQ(v.value("time_base").toString(), QStringLiteral("1/%1").arg(c.videoTimeScale));
    EXPECT_NEAR(v.value("duration").toString().toDouble(), c.frames / c.frameRate, 0.002);
    EXPECT_EQ(v.value("color_primaries").toString(), QStringLiteral("bt709"));
    EXPECT_EQ(v.value("color_transfer").toString(), QStringLiteral("bt709"));
    EXPECT_EQ(v.value("color_space").toString(), QStringLiteral("bt709"));

    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), c.separateTracks ? 2u : 1u);
    for (const QJsonObject& a : audio) {
        EXPECT_EQ(a.value("codec_name").toString(), QString::fromLatin1(c.audioCodec));
        EXPECT_EQ(a.value("sample_rate").toString(), QStringLiteral("48000"));
        EXPECT_EQ(a.value("channels").toInt(), 2);
        EXPECT_NEAR(a.value("duration").toString().toDouble(), 2.0, 0.05);
    }
    // System sound (440 Hz) and microphone (660 Hz) share the one track, or each has its own, system first.
    const auto tones = [&](int stream) {
        std::vector<float> samples = decodedAudio(m_destination, stream);
        const std::size_t quarter = samples.size() / 4;
        samples = std::vector<float>(samples.begin() + std::ptrdiff_t(quarter), samples.end() - std::ptrdiff_t(quarter));
        return std::pair{toneAmplitude(samples, 440), toneAmplitude(samples, 660)};
    };
    const auto [first440, first660] = tones(0);
    EXPECT_GT(first440, 0.05);
    if (c.separateTracks) {
        EXPECT_LT(first660, 0.01);
        const auto [second440, second660] = tones(1);
        EXPECT_LT(second440, 0.01);
        EXPECT_GT(second660, 0.05);
    } else {
        EXPECT_GT(first660, 0.05);
    }

    const QJsonObject tags = probed.value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString(), QStringLiteral("Demo title"));
    EXPECT_EQ(tags.value("copyright").toString(), QStringLiteral("© Tessaro tests"));
    // MPEG-4 keeps the description as such; QuickTime in its description atom, which readers show as a comment.
    const QString descriptionTag = c.fileType == XRAssetWriter::kFileTypeMPEG4 ? QStringLiteral("description")
                                                                                : QStringLiteral("comment");
    EXPECT_EQ(tags.value(descriptionTag).toString(), QStringLiteral("Two seconds of a moving square"));

    const QByteArray file = contents(m_destination);
    EXPECT_EQ(movieTimeScale(file), 3000);
    EXPECT_EQ(file.indexOf("moov") < file.indexOf("mdat"), c.indexFirst);

    // The pictures are the compositor's, through the codec.
    const std::vector<QByteArray> decoded = decodedFrames(m_destination, 320, 180);
    ASSERT_EQ(int(decoded.size()), c.frames);
    platform::Error error;
    std::size_t compositorFrames = 0;
    const double worst = worstPSNRAgainstCompositor(movie, options, c.frameRate, decoded, &compositorFrames, &error);
    ASSERT_GE(worst, 0.0) << qPrintable(error.description());
    EXPECT_EQ(compositorFrames, decoded.size());
    EXPECT_GE(worst, c.minPSNR);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AssetWriterFormats,
    testing::Values(
        FormatCase{"H264MP4", PLVideoSettings::AVVideoCodecTypeH264, XRAssetWriter::kFileTypeMPEG4, 30, false, false,
                   "h264", "avc1", 3000, 60, false, 32},
        FormatCase{"H264MP4At25OptimizedSeparate", PLVideoSettings::AVVideoCodecTypeH264, XRAssetWriter::kFileTypeMPEG4,
                   25, true, true, "h264", "avc1", 2500, 50, true, 32},
        FormatCase{"HEVCMOV", PLVideoSettings::AVVideoCodecTypeHEVC, XRAssetWriter::kFileTypeQuickTimeMovie, 30, false,
                   true, "hevc", "hvc1", 3000, 60, true, 32},
        // ProRes 4444 and 422 are never rewritten for network use, even when asked.
        FormatCase{"ProRes4444MOV", PLVideoSettings::AVVideoCodecTypeAppleProRes4444,
                   XRAssetWriter::kFileTypeQuickTimeMovie, 30, false, true, "prores", "ap4h", 3000, 60, false, 40},
        FormatCase{"ProRes422MOV", PLVideoSettings::AVVideoCodecTypeAppleProRes422,
                   XRAssetWriter::kFileTypeQuickTimeMovie, 30, true, true, "prores", "apcn", 3000, 60, false, 38,
                   XRAssetWriter::kAudioFormatAppleLossless, "alac"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(AssetWriterExport, WithoutSoundTheMovieHasOnlyAVideoTrack)
{
    const auto movie = recording(RecordingSpec{.seconds = 0.5, .systemAudio = false, .microphoneAudio = false});
    ASSERT_TRUE(movie);
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(AVFSpec{}), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const QJsonObject probed = probe(m_destination);
    EXPECT_EQ(streamsOfType(probed, QStringLiteral("video")).size(), 1u);
    EXPECT_EQ(streamsOfType(probed, QStringLiteral("audio")).size(), 0u);
}

// Which sound files go into which track, over which part of the recording. The system file holds a 440 Hz tone
// for its first half second only, the microphone file 660 Hz throughout.
struct SoundCase {
    const char* name;
    bool system, microphone, separate, include;
    double trimStart, trimEnd;
    int tracks;
    double duration;               // of the sound and of the movie: the recording's last frame is at 1.9 s
    double systemToneUntil;        // where the 440 Hz tone ends in the export, 0: not heard
    bool microphoneHeard;
};

class AssetWriterSound : public AssetWriterExport, public testing::WithParamInterface<SoundCase>
{
};

TEST_P(AssetWriterSound, PutsEachFileWhereTheVideoIs)
{
    const SoundCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.fps = 10, .seconds = 2.0, .systemAudio = c.system,
                                               .microphoneAudio = c.microphone, .systemToneSeconds = 0.5});
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(c.trimStart);
    movie->options()->setTrimEndTime(c.trimEnd);
    AVFSpec spec;
    spec.frameRate = 10;
    spec.separateTracks = c.separate;
    spec.includeAudio = c.include;
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(spec), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());

    const QJsonObject probed = probe(m_destination);
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    // The video has one frame more than the sound: its last frame starts at the end.
    EXPECT_NEAR(video.front().value("duration").toString().toDouble(), c.duration + 0.1, 0.11);
    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(int(audio.size()), c.tracks);
    if (c.tracks == 0)
        return;
    for (const QJsonObject& a : audio)
        EXPECT_NEAR(a.value("duration").toString().toDouble(), c.duration, 0.05);

    const std::vector<float> first = decodedAudio(m_destination, 0);
    const auto window = [](const std::vector<float>& samples, double from, double to) {
        const auto begin = std::min(samples.size(), std::size_t(from * 48000));
        const auto end = std::min(samples.size(), std::size_t(to * 48000));
        return std::vector<float>(samples.begin() + std::ptrdiff_t(begin), samples.begin() + std::ptrdiff_t(end));
    };
    if (c.systemToneUntil > 0) {
        EXPECT_GT(toneAmplitude(window(first, 0.05, c.systemToneUntil - 0.05), 440), 0.05);
        EXPECT_LT(toneAmplitude(window(first, c.systemToneUntil + 0.1, c.duration), 440), 0.01);
    } else {
        EXPECT_LT(toneAmplitude(window(first, 0.0, c.duration), 440), 0.01);
    }
    const std::vector<float>& microphoneTrack = c.separate && c.system ? decodedAudio(m_destination, 1) : first;
    const double microphone = toneAmplitude(window(microphoneTrack, 0.1, c.duration - 0.1), 660);
    if (c.microphoneHeard)
        EXPECT_GT(microphone, 0.05);
    else
        EXPECT_LT(microphone, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, AssetWriterSound,
    testing::Values(SoundCase{"SystemOnly", true, false, false, true, 0, 0, 1, 1.9, 0.5, false},
                    SoundCase{"MicrophoneOnly", false, true, false, true, 0, 0, 1, 1.9, 0, true},
                    SoundCase{"MicrophoneOnlySeparate", false, true, true, true, 0, 0, 1, 1.9, 0, true},
                    SoundCase{"SoundLeftOut", true, true, false, false, 0, 0, 0, 1.9, 0, false},
                    // A trim end of 0 means no trimming: the video starts at 0, and so does the sound.
                    SoundCase{"TrimStartWithoutEnd", true, true, false, true, 0.5, 0, 1, 1.9, 0.5, true},
                    // Trimmed to 0.25 to 1.25: a quarter second of the tone is left, at the start.
                    SoundCase{"Trimmed", true, true, false, true, 0.25, 1.25, 1, 1.0, 0.25, true}),
    [](const testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// H.264 stops at 4096 × 2304; HEVC does not.
struct SizeCase {
    const char* name;
    QString codec;
    int width, height;
    bool exports;
};

class AssetWriterSizeLimit : public AssetWriterExport, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(AssetWriterSizeLimit, RefusesH264AboveTheLimit)
{
    const SizeCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.fps = 10, .seconds = 0.2, .systemAudio = false, .microphoneAudio = false});
    ASSERT_TRUE(movie);
    writeOldDestination();
    AVFSpec spec;
    spec.codec = c.codec;
    spec.fileType = XRAssetWriter::kFileTypeQuickTimeMovie;
    spec.width = c.width;
    spec.height = c.height;
    spec.frameRate = 10;
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(spec), delegate);
    if (c.exports) {
        ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
        const auto video = streamsOfType(probe(m_destination), QStringLiteral("video"));
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video.front().value("width").toInt(), c.width);
        EXPECT_EQ(video.front().value("height").toInt(), c.height);
        return;
    }
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(delegate.error.code(), XRMovieExporterAVF::kErrorTooLargeForH264);
    EXPECT_EQ(delegate.error.localizedFailureReason(),
              QStringLiteral("The exported video's resolution (%1 x %2) is too large for the H.264 codec.")
                  .arg(c.width)
                  .arg(c.height));
    EXPECT_EQ(contents(m_destination), QByteArray("the movie exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.mp4")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AssetWriterSizeLimit,
    testing::Values(SizeCase{"H264AtTheLimit", PLVideoSettings::AVVideoCodecTypeH264, 4096, 2304, true},
                    SizeCase{"H264Wider", PLVideoSettings::AVVideoCodecTypeH264, 4098, 2304, false},
                    SizeCase{"H264Taller", PLVideoSettings::AVVideoCodecTypeH264, 4096, 2306, false},
                    SizeCase{"HEVCWider", PLVideoSettings::AVVideoCodecTypeHEVC, 4352, 2304, true}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// Settings the writer cannot take, from presets or the URL scheme, end the export before anything is written.
struct RefusalCase {
    const char* name;
    QString fileType;
    QString codec;
    std::uint32_t audioFormat;
    qint64 code;
    const char* failureReason;
};

class AssetWriterRefusal : public AssetWriterExport, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(AssetWriterRefusal, FailsBeforeWriting)
{
    const RefusalCase& c = GetParam();
    const auto movie = recording(RecordingSpec{.fps = 10, .seconds = 0.5});
    ASSERT_TRUE(movie);
    writeOldDestination();
    AVFSpec spec;
    spec.fileType = c.fileType;
    spec.codec = c.codec;
    spec.audioFormat = c.audioFormat;
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(spec), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), c.code);
    EXPECT_TRUE(delegate.error.localizedFailureReason().startsWith(QString::fromUtf8(c.failureReason)))
        << qPrintable(delegate.error.localizedFailureReason());
    EXPECT_EQ(contents(m_destination), QByteArray("the movie exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.mp4")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AssetWriterRefusal,
    testing::Values(
        RefusalCase{"UnknownFileType", QStringLiteral("public.avi"), PLVideoSettings::AVVideoCodecTypeH264,
                    XRAssetWriter::kAudioFormatMPEG4AAC, XRMovieExporterAVF::kErrorWriterNotCreated,
                    "The movie writer could not be initialized with the file type public.avi"},
        RefusalCase{"ProResInMPEG4", XRAssetWriter::kFileTypeMPEG4, PLVideoSettings::AVVideoCodecTypeAppleProRes422,
                    XRAssetWriter::kAudioFormatMPEG4AAC, XRMovieExporterAVF::kErrorVideoSettingsRejected,
                    "The video settings were rejected by the video encoder."},
        RefusalCase{"UnknownCodec", XRAssetWriter::kFileTypeQuickTimeMovie, QStringLiteral("jpeg"),
                    XRAssetWriter::kAudioFormatMPEG4AAC, XRMovieExporterAVF::kErrorVideoSettingsRejected,
                    "The video settings were rejected by the video encoder."},
        RefusalCase{"UnknownAudioFormat", XRAssetWriter::kFileTypeMPEG4, PLVideoSettings::AVVideoCodecTypeH264,
                    0x2e6d7033 /* '.mp3' */, XRMovieExporterAVF::kErrorAudioInputNotCreated,
                    "The audio input could not be created."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A device that fails on the way: the error says what the system said, and nothing replaces the old file.
struct IOFailureCase {
    const char* name;
    int errnoValue;
    qint64 afterBytes;
    const char* domain;
    qint64 code;
    const char* failureReason;
};

class AssetWriterIOFailure : public AssetWriterExport, public testing::WithParamInterface<IOFailureCase>
{
};

TEST_P(AssetWriterIOFailure, EndsTheExportWithTheSystemsReason)
{
    const IOFailureCase& c = GetParam();
    const auto movie = recording();
    ASSERT_TRUE(movie);
    writeOldDestination();
    std::atomic<qint64> written{0};
    XRAssetWriter::setWriteFunctionForTesting([&](int fd, const void* data, size_t size) -> ssize_t {
        if (written.load() + qint64(size) > c.afterBytes) {
            errno = c.errnoValue;
            return -1;
        }
        written += qint64(size);
        return ::write(fd, data, size);
    });
    // ProRes frames are large enough that the file is written while the frames come, not only at the end.
    AVFSpec spec;
    spec.codec = PLVideoSettings::AVVideoCodecTypeAppleProRes422;
    spec.fileType = XRAssetWriter::kFileTypeQuickTimeMovie;
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(spec), delegate);
    XRAssetWriter::setWriteFunctionForTesting(nullptr);

    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), QString::fromLatin1(c.domain)) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), c.code);
    EXPECT_EQ(delegate.error.localizedFailureReason(), QString::fromUtf8(c.failureReason));
    EXPECT_EQ(contents(m_destination), QByteArray("the movie exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.mp4")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AssetWriterIOFailure,
    testing::Values(
        IOFailureCase{"DiskFull", ENOSPC, 4096, "AVFoundationErrorDomain", XRExportErrors::AVErrorDiskFull,
                      "There is not enough space on the disk to continue writing the file."},
        IOFailureCase{"DeviceFailing", EIO, 4096, "NSPOSIXErrorDomain", EIO,
                      "The file system reported a low-level failure when writing data to the file."}),
    [](const testing::TestParamInfo<IOFailureCase>& info) { return info.param.name; });

TEST_F(AssetWriterExport, AFolderThatCannotBeWrittenNamesThePermission)
{
    const auto movie = recording(RecordingSpec{.seconds = 0.5});
    ASSERT_TRUE(movie);
    const QString locked = m_folder.filePath(QStringLiteral("Locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    // Root writes anywhere: the export runs with the effective user "nobody", who can read the recording (made
    // readable for it) but not write into the folder.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        for (const QString& path : {m_package.root(), m_package.path(), m_folder.path()})
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        for (const QString& name : QDir(m_package.path()).entryList(QDir::Files))
            QFile::setPermissions(m_package.file(name), QFile::permissions(m_package.file(name)) | QFileDevice::ReadOther);
        ASSERT_EQ(::setegid(65534), 0);
        ASSERT_EQ(::seteuid(65534), 0);
    }
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(AVFSpec{}), delegate, locked + QStringLiteral("/Export.mp4"));
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(::setegid(0), 0);
    }

    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), XRMovieExporterAVF::kErrorCannotCreateFile);
    const auto permission = foundation::mv_underlyingErrorWithDomain(delegate.error, platform::NSPOSIXErrorDomain, EACCES);
    EXPECT_TRUE(permission.has_value()) << qPrintable(delegate.error.description());
    EXPECT_TRUE(delegate.error.localizedRecoverySuggestion().contains(QStringLiteral("“Locked”")));
    EXPECT_EQ(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(AssetWriterExport, AVideoFileCutShortDuringTheExportEndsIt)
{
    const auto movie = recording(RecordingSpec{.seconds = 8.0, .systemAudio = false, .microphoneAudio = false});
    ASSERT_TRUE(movie);
    writeOldDestination();
    // At the worker's first report the frames of the last two thirds vanish from the file, as when the disk
    // holding the recording goes away; the frames read ahead by then (the producer's list, the encoder's queue
    // and the operations under way) are far fewer.
    const QString videoPath = m_package.file(QStringLiteral("Video"));
    const qint64 size = QFileInfo(videoPath).size();
    std::atomic<bool> cut{false};
    class CuttingWorker : public XRMovieExporterCompositedWorker
    {
    public:
        explicit CuttingWorker(std::function<void()> cutter) : m_cutter(std::move(cutter)) {}
        void setSettings(const QVariantMap& settings) override { m_worker.setSettings(settings); }
        bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const std::shared_ptr<XRCompositedMovie>& composited,
                         const QUrl& url, const XRCompositedProgressHandler& handler, platform::Error* error) override
        {
            return m_worker.exportMovie(movie, composited, url,
                                        [&](double p, const platform::PixelBufferRef& f, bool* stop) {
                                            m_cutter();
                                            handler(p, f, stop);
                                        },
                                        error);
        }

    private:
        XRMovieExporterAVF m_worker;
        std::function<void()> m_cutter;
    };
    XRMovieExporter::setWorkerFactory(XRExportAPIAVFoundation, {[&] {
                                          return std::make_unique<CuttingWorker>([&] {
                                              if (!cut.load())
                                                  cut = QFile::resize(videoPath, size / 3);
                                          });
                                      },
                                      nullptr});
    RecordingDelegate delegate;
    exportMovie(movie, avfOptions(AVFSpec{}), delegate);
    XRMovieExporter::setWorkerFactory(XRExportAPIAVFoundation, {});
    ASSERT_TRUE(cut.load());
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_TRUE(delegate.error.code() == XRMovieExporterWithProducerAndAudioGraph::kErrorProducerFailed ||
                delegate.error.code() == XRMovieExporterWithProducerAndAudioGraph::kErrorProducerNeedsRepair)
        << qPrintable(delegate.error.description());
    EXPECT_EQ(contents(m_destination), QByteArray("the movie exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.mp4")}), QStringList());
}

// The writer's failures as the export reports them: the first match wins, in the order POSIX 5, disk full,
// POSIX 27 (each anywhere down the chain), the encoder's malfunction, unsupported settings, anything else.
struct MappingCase {
    const char* name;
    platform::Error writerError;
    const char* domain;
    qint64 code;
    const char* failureReason;  // null: the writer error's own
};

class AssetWriterErrorMapping : public testing::TestWithParam<MappingCase>
{
};

platform::Error chained(platform::Error outer, const platform::Error& inner)
{
    outer.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(inner));
    return outer;
}

TEST_P(AssetWriterErrorMapping, KeepsWhatTheSystemSaid)
{
    const MappingCase& c = GetParam();
    XRMovieExporterAVF worker;
    worker.setSettings({{XRAVFOptionVideoSettingsKey, QVariantMap{{PLVideoSettings::AVVideoCodecKey, QStringLiteral("avc1")}}}});
    const platform::Error mapped = worker.makeErrorFromAssetWriterError(c.writerError);
    EXPECT_EQ(mapped.domain(), QString::fromLatin1(c.domain));
    EXPECT_EQ(mapped.code(), c.code);
    const QString reason = c.failureReason ? QString::fromUtf8(c.failureReason) : c.writerError.localizedFailureReason();
    EXPECT_EQ(mapped.localizedFailureReason(), reason);
    EXPECT_EQ(mapped.localizedDescription().isEmpty(), false);
}

const platform::Error kOther(platform::NSOSStatusErrorDomain, -12780,
                             {{platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("Something broke.")}});

INSTANTIATE_TEST_SUITE_P(
    Mappings, AssetWriterErrorMapping,
    testing::Values(
        MappingCase{"DeviceFailing", chained(kOther, XRExportErrors::errorForErrno(EIO)), "NSPOSIXErrorDomain", EIO,
                    "The file system reported a low-level failure when writing data to the file."},
        MappingCase{"DiskFull", XRExportErrors::errorForErrno(ENOSPC), "AVFoundationErrorDomain",
                    XRExportErrors::AVErrorDiskFull, "There is not enough space on the disk to continue writing the file."},
        // A failing device below a full disk is still a failing device.
        MappingCase{"DeviceBelowDiskFull", chained(XRExportErrors::errorForErrno(ENOSPC), XRExportErrors::errorForErrno(EIO)),
                    "NSPOSIXErrorDomain", EIO, "The file system reported a low-level failure when writing data to the file."},
        MappingCase{"TooBig", chained(kOther, XRExportErrors::errorForErrno(EFBIG)), "NSPOSIXErrorDomain", EFBIG,
                    "The exported file has reached the file system's maximum file size limit."},
        MappingCase{"EncoderMalfunction", platform::Error(platform::NSOSStatusErrorDomain, -12912),
                    "org.tessaro.Tessaro.ErrorDomain", XRMovieExporterAVF::kErrorWriterFailed,
                    "The video encoder had an internal malfunction."},
        MappingCase{"SettingsNotSupported", platform::Error(QStringLiteral("AVFoundationErrorDomain"), -11861),
                    "org.tessaro.Tessaro.ErrorDomain", XRMovieExporterAVF::kErrorOutputSettingsNotSupported, nullptr},
        MappingCase{"Other", kOther, "org.tessaro.Tessaro.ErrorDomain", XRMovieExporterAVF::kErrorWriterFailed,
                    "Something broke."}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

}  // namespace
