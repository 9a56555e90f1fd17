// Exports made from each page's finalized dictionary by the exporter the export process runs, read back by
// independent readers: ffprobe (codec and tag, container, size after crop and fitting, rate, duration, key-frame
// spacing, BT.709 tags, the index at the front when optimised, sound), mkvmerge for WebM and giflib for GIF; a
// pass-through keeps the recorded packets; encoded files land near the page's "max file size".

#include "tests/export/CopyExportTestSupport.h"
#include "tests/export/GIFTestSupport.h"

#include "app/export/formats/XRAudioFileWriter.h"
#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"
#include "app/movies-ui/export/XRExportGIFViewController.h"
#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/movies-ui/export/XRExportPages.h"
#include "app/movies-ui/export/XRExportServiceViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"
#include "app/store/codec/XRVTSample.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/video/PLFrameReaderV4.h"
#include "tests/store/RecordedVideo.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <random>

using namespace exporttest;

namespace {

QString brandOf(const QJsonObject& probed)
{
    return probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject()
        .value(QStringLiteral("major_brand")).toString().trimmed();
}

// Indices of the key frames of the first video stream, in decoding order.
std::vector<int> keyFrameIndices(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                              QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=flags"),
                                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    ffprobe.waitForFinished(60000);
    std::vector<int> keys;
    const QList<QByteArray> lines = ffprobe.readAllStandardOutput().split('\n');
    int index = 0;
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith('K'))
            keys.push_back(index);
        ++index;
    }
    return keys;
}

// Where the sample index ('moov') and the samples ('mdat') start in a movie file.
std::pair<qsizetype, qsizetype> moovAndMdat(const QString& path)
{
    const QByteArray bytes = contents(path);
    return {bytes.indexOf("moov"), bytes.indexOf("mdat")};
}

QJsonObject mkvmergeIdentify(const QString& path)
{
    QProcess mkvmerge;
    mkvmerge.start(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), path});
    mkvmerge.waitForFinished(60000);
    return QJsonDocument::fromJson(mkvmerge.readAllStandardOutput()).object();
}

// The samples of a recording's video file, as stored.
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

class PageExports : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }

    std::shared_ptr<XRCapturedMovie> recording(const RecordingSpec& spec = {})
    {
        m_packages.push_back(std::make_unique<storetest::RecordingPackage>());
        return writeRecording(*m_packages.back(), spec);
    }

    // Finalizes the page and exports its options; the file's path, or empty when the export did not finish.
    QString exportPage(XRExporterViewController& page, const std::shared_ptr<XRCapturedMovie>& movie, const QString& name)
    {
        page.finalizeExportOptions();
        const QString path = m_folder.filePath(name + QLatin1Char('.') + page.exportOptions()->fileExtension());
        RecordingDelegate delegate;
        runExport(QStringLiteral("7A1B0C2D-0000-4000-8000-%1").arg(++m_exports, 12, 10, QLatin1Char('0')), movie,
                  compositedOptions(page.exportOptions()->copy()), delegate, path);
        EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
        return delegate.ending == RecordingDelegate::Ending::Done ? path : QString();
    }

    std::vector<std::unique_ptr<storetest::RecordingPackage>> m_packages;
    QTemporaryDir m_folder;
    int m_exports = 0;
};

QJsonObject onlyStream(const QJsonObject& probed, const char* type)
{
    const auto streams = streamsOfType(probed, QString::fromLatin1(type));
    EXPECT_EQ(streams.size(), 1u) << type;
    return streams.empty() ? QJsonObject() : streams.front();
}

TEST_F(PageExports, WebAndDevicesWritesTheChosenMovie)
{
    const auto movie = recording();
    {
        // Defaults: H.264 in MPEG-4, index first, sound in one AAC track.
        XRExportWebAndDevicesViewController page(movie);
        page.setExportOptions(nullptr);
        page.setUseManualKeyframing(true);
        page.setKeyframeRate(0.5);
        const QString path = exportPage(page, movie, QStringLiteral("web"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith(QLatin1String(".mp4")));
        const QJsonObject probed = probe(path);
        EXPECT_NE(brandOf(probed), QStringLiteral("qt"));
        const QJsonObject video = onlyStream(probed, "video");
        EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("avc1"));
        EXPECT_EQ(video.value(QStringLiteral("profile")).toString(), QStringLiteral("High"));
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 320);
        EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 180);
        EXPECT_EQ(video.value(QStringLiteral("avg_frame_rate")).toString(), QStringLiteral("30/1"));
        EXPECT_NEAR(video.value(QStringLiteral("duration")).toString().toDouble(), 2.0, 0.05);
        for (const char* key : {"color_primaries", "color_transfer", "color_space"})
            EXPECT_EQ(video.value(QLatin1String(key)).toString(), QStringLiteral("bt709")) << key;
        // Manual key frames every half second at 30 frames per second.
        EXPECT_EQ(keyFrameIndices(path), (std::vector<int>{0, 15, 30, 45}));
        const auto [moov, mdat] = moovAndMdat(path);
        EXPECT_LT(moov, mdat);
        const QJsonObject audio = onlyStream(probed, "audio");
        EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
    }
    {
        // HEVC in QuickTime without network optimisation, Apple Lossless in two tracks.
        XRExportWebAndDevicesViewController page(movie);
        page.setExportOptions(nullptr);
        page.setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
        page.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
        page.setOptimizeForNetworkUse(false);
        page.audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderAppleLossless);
        page.audioSubview()->setKeepAudioTracksSeparate(true);
        const QString path = exportPage(page, movie, QStringLiteral("hevc"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith(QLatin1String(".mov")));
        const QJsonObject probed = probe(path);
        EXPECT_EQ(brandOf(probed), QStringLiteral("qt"));
        const QJsonObject video = onlyStream(probed, "video");
        EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("hevc"));
        EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("hvc1"));
        const auto [moov, mdat] = moovAndMdat(path);
        EXPECT_GT(moov, mdat);
        const auto audio = streamsOfType(probed, QStringLiteral("audio"));
        ASSERT_EQ(audio.size(), 2u);
        for (const QJsonObject& track : audio)
            EXPECT_EQ(track.value(QStringLiteral("codec_name")).toString(), QStringLiteral("alac"));
    }
}

TEST_F(PageExports, AutomaticSoundBitRateLeavesTheRateToTheEncoder)
{
    const auto movie = recording({.seconds = 1.0});
    XRExportWebAndDevicesViewController page(movie);
    page.setExportOptions(nullptr);
    page.audioSubview()->setAudioBitRate(0);
    const QString path = exportPage(page, movie, QStringLiteral("auto"));
    ASSERT_FALSE(path.isEmpty());
    const QJsonObject audio = onlyStream(probe(path), "audio");
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_GT(audio.value(QStringLiteral("bit_rate")).toString().toInt(), 32000);
    EXPECT_GT(toneAmplitude(decodedAudio(path, 0), 440.0), 0.05);
}

TEST_F(PageExports, ProResPageWritesQuickTimeWithItsSound)
{
    const auto movie = recording();
    struct Case { unsigned encoder; unsigned audio; const char* tag; const char* audioCodec; };
    for (const Case c : {Case{XRExportAVFVideoEncoderProRes4444, XRExportAVFAudioEncoderAAC, "ap4h", "aac"},
                         Case{XRExportAVFVideoEncoderProRes422, XRExportAVFAudioEncoderLinearPCM, "apcn", "pcm_f32le"}}) {
        XRExportProResViewController page(movie);
        page.setExportOptions(nullptr);
        page.setVideoEncoder(c.encoder);
        page.audioSubview()->setAudioEncoder(c.audio);
        const QString path = exportPage(page, movie, QString::fromLatin1(c.tag));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith(QLatin1String(".mov")));
        const QJsonObject probed = probe(path);
        EXPECT_EQ(brandOf(probed), QStringLiteral("qt"));
        const QJsonObject video = onlyStream(probed, "video");
        EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("prores"));
        EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QLatin1String(c.tag));
        EXPECT_EQ(onlyStream(probed, "audio").value(QStringLiteral("codec_name")).toString(), QLatin1String(c.audioCodec));
    }
}

TEST_F(PageExports, ServicePagesFitTheCroppedRecording)
{
    // 1600 × 900 cropped to 1600 × 800, at most 1280 × 720: 1280 × 640.
    const auto movie = recording({.width = 1600, .height = 900, .seconds = 1.0});
    movie->options()->setCrop(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{0, 50, 1600, 800}));
    XRExportYouTubeViewController youTube(movie);
    youTube.setExportOptions(nullptr);
    youTube.videoSizePopupChanged(XRExportServiceViewController::SizeAtMost720p);
    youTube.setPreferSmallerUpload(0);
    const QString path = exportPage(youTube, movie, QStringLiteral("youtube"));
    ASSERT_FALSE(path.isEmpty());
    const QJsonObject probed = probe(path);
    EXPECT_NE(brandOf(probed), QStringLiteral("qt"));
    const QJsonObject video = onlyStream(probed, "video");
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 1280);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 640);
    // Half a second between key frames without the smaller upload.
    EXPECT_EQ(keyFrameIndices(path), (std::vector<int>{0, 15}));
    const QJsonObject audio = onlyStream(probed, "audio");
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(audio.value(QStringLiteral("bit_rate")).toString().toDouble(), 196608, 196608 * 0.25);

    // Vimeo's ProRes goes into QuickTime.
    XRExportVimeoViewController vimeo(movie);
    vimeo.setExportOptions(nullptr);
    vimeo.setFormatOption(XRExportVimeoViewController::FormatProRes422);
    vimeo.videoSizePopupChanged(XRExportServiceViewController::SizeAtMost720p);
    const QString prores = exportPage(vimeo, movie, QStringLiteral("vimeo"));
    ASSERT_FALSE(prores.isEmpty());
    EXPECT_TRUE(prores.endsWith(QLatin1String(".mov")));
    const QJsonObject probedProRes = probe(prores);
    EXPECT_EQ(brandOf(probedProRes), QStringLiteral("qt"));
    EXPECT_EQ(onlyStream(probedProRes, "video").value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("apcn"));
}

TEST_F(PageExports, WebMPageWritesOneMixedTrack)
{
    const auto movie = recording();
    XRExportWebMViewController page(movie);
    page.setExportOptions(nullptr);
    page.setKeepAudioTracksSeparate(true);
    page.setUseManualKeyframing(true);
    page.setKeyframeRate(1);
    const QString path = exportPage(page, movie, QStringLiteral("webm"));
    ASSERT_FALSE(path.isEmpty());
    const QJsonObject identified = mkvmergeIdentify(path);
    EXPECT_EQ(identified.value(QStringLiteral("container")).toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("Matroska"));
    QStringList codecs;
    for (const QJsonValue& track : identified.value(QStringLiteral("tracks")).toArray())
        codecs << track.toObject().value(QStringLiteral("codec")).toString();
    EXPECT_EQ(codecs, (QStringList{QStringLiteral("VP8"), QStringLiteral("Vorbis")}));
    const QJsonObject probed = probe(path);
    EXPECT_TRUE(probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString().contains(QLatin1String("webm")));
    EXPECT_EQ(keyFrameIndices(path), (std::vector<int>{0, 30}));
}

TEST_F(PageExports, GIFPageLoopsAndHoldsTheLastFrame)
{
    const auto movie = recording({.seconds = 1.0, .systemAudio = false, .microphoneAudio = false});
    XRExportGIFViewController page(movie);
    page.setExportOptions(nullptr);
    page.setFrameRate(10);
    const QString path = exportPage(page, movie, QStringLiteral("gif"));
    ASSERT_FALSE(path.isEmpty());
    const giftest::Decoded decoded = giftest::decode(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.looping);
    EXPECT_EQ(decoded.width, 320);
    ASSERT_GE(decoded.images.size(), 2u);
    // A tenth of a second each (to the hundredth the frame times round to), the last one too: never 0, which
    // would flash it when the animation starts over.
    std::vector<int> delays;
    for (const auto& image : decoded.images)
        delays.push_back(image.delay);
    for (int delay : delays)
        EXPECT_TRUE(delay == 9 || delay == 10) << testing::PrintToString(delays);
    page.setLooping(false);
    page.setDurationOfLastFrame(2);
    const QString held = exportPage(page, movie, QStringLiteral("held"));
    const giftest::Decoded heldDecoded = giftest::decode(held);
    ASSERT_TRUE(heldDecoded.ok);
    EXPECT_FALSE(heldDecoded.looping);
    EXPECT_EQ(heldDecoded.images.back().delay, 200);
}

TEST_F(PageExports, AudioOnlyPageWritesEachFileType)
{
    const auto movie = recording({.seconds = 1.0});
    struct Case { const char* fileType; unsigned encoder; unsigned depth; bool separate; const char* format; const char* codec; int tracks; };
    for (const Case c : {Case{"com.apple.m4a-audio", 1, 33, false, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 1},
                         Case{"com.apple.quicktime-movie", 101, 33, true, "mov,mp4,m4a,3gp,3g2,mj2", "pcm_f32le", 2},
                         Case{"com.apple.quicktime-movie", 100, 33, false, "mov,mp4,m4a,3gp,3g2,mj2", "alac", 1},
                         Case{"com.microsoft.waveform-audio", 101, 32, false, "wav", "pcm_s32le", 1},
                         Case{"public.aiff-audio", 101, 32, false, "aiff", "pcm_s32be", 1},
                         Case{"public.aiff-audio", 101, 16, false, "aiff", "pcm_s16be", 1}}) {
        SCOPED_TRACE(c.codec);
        XRExportAudioOnlyViewController page(movie);
        page.setExportOptions(nullptr);
        page.setFileType(QString::fromLatin1(c.fileType));
        page.setAudioEncoder(c.encoder);
        page.setAudioBitDepth(c.depth);
        page.setKeepAudioTracksSeparate(c.separate);
        const QString path = exportPage(page, movie, QStringLiteral("audio-%1").arg(QLatin1String(c.codec)));
        ASSERT_FALSE(path.isEmpty());
        const QJsonObject probed = probe(path);
        EXPECT_EQ(probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString(),
                  QLatin1String(c.format));
        EXPECT_TRUE(streamsOfType(probed, QStringLiteral("video")).empty());
        const auto audio = streamsOfType(probed, QStringLiteral("audio"));
        ASSERT_EQ(int(audio.size()), c.tracks);
        EXPECT_EQ(audio[0].value(QStringLiteral("codec_name")).toString(), QLatin1String(c.codec));
        EXPECT_EQ(audio[0].value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_NEAR(audio[0].value(QStringLiteral("duration")).toString().toDouble(), 1.0, 0.05);
    }
}

TEST_F(PageExports, PassthroughKeepsThePacketsInTheChosenFile)
{
    struct Case { std::uint32_t codec; const char* fileType; const char* brand; const char* tag; };
    for (const Case c : {Case{XRVTFormatDescription::kCodecTypeH264, "public.mpeg-4", "isom", "avc1"},
                         Case{XRVTFormatDescription::kCodecTypeHEVC, "public.mpeg-4", "isom", "hvc1"},
                         Case{XRVTFormatDescription::kCodecTypeH264, "com.apple.quicktime-movie", "qt", "avc1"},
                         Case{XRVTFormatDescription::kCodecTypeProRes4444, "public.mpeg-4", "qt", "ap4h"}}) {
        SCOPED_TRACE(c.tag);
        storetest::RecordingPackage package;
        const auto movie = copytest::writeVersion4Recording(package, c.codec, 30, 30.0, true, false);
        ASSERT_TRUE(movie);
        // A recording of samples the page can copy gets the ninth page.
        const auto pages = XRExportPages::createPages(movie);
        ASSERT_EQ(pages.size(), 9u);
        EXPECT_EQ(pages.back()->exportIdentifier(), QStringLiteral("Passthrough"));
        XRExportPassthroughViewController page(movie);
        page.setExportOptions(nullptr);
        ASSERT_TRUE(page.exportOptionsAreValid());
        page.setFileType(QString::fromLatin1(c.fileType));
        const QString path = exportPage(page, movie, QStringLiteral("copy-%1-%2").arg(QLatin1String(c.tag)).arg(m_exports));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith(QLatin1String(QString::fromLatin1(c.brand) == QLatin1String("qt") ? ".mov" : ".mp4")));
        const QJsonObject probed = probe(path);
        EXPECT_EQ(brandOf(probed), QLatin1String(c.brand));
        EXPECT_EQ(onlyStream(probed, "video").value(QStringLiteral("codec_tag_string")).toString(), QLatin1String(c.tag));
        const std::vector<QByteArray> stored = storedSamples(movie->videoDataPath());
        EXPECT_EQ(stored.size(), 30u);
        EXPECT_EQ(copytest::packetsOf(path, AVMEDIA_TYPE_VIDEO), stored);
    }
}

TEST_F(PageExports, CameraOnlyPageCopiesTheCameraMovieIntoTheChosenFile)
{
    storetest::RecordingPackage package;
    ASSERT_TRUE(writeRecording(package, {.width = 64, .height = 36, .fps = 5.0, .seconds = 2.0, .systemAudio = false,
                                         .microphoneAudio = false}));
    ASSERT_TRUE(copytest::writeCameraMovie(package.file(XRCapturedMovie::kCameraFileName), 2.0, 30, 30));
    ASSERT_TRUE(writeSine(package.file(XRCapturedMovie::kMicrophoneAudioFileName), 660, 2.0));
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    struct Case { const char* fileType; bool microphone; const char* brand; int audioTracks; };
    for (const Case c : {Case{"public.mpeg-4", true, "isom", 1}, Case{"com.apple.quicktime-movie", false, "qt", 0}}) {
        SCOPED_TRACE(c.fileType);
        XRExportCameraOnlyViewController page(movie);
        page.setExportOptions(nullptr);
        ASSERT_TRUE(page.exportOptionsAreValid());
        page.setFileType(QString::fromLatin1(c.fileType));
        page.setIncludeMicrophoneAudio(c.microphone);
        const QString path = exportPage(page, movie, QStringLiteral("camera-%1").arg(c.audioTracks));
        ASSERT_FALSE(path.isEmpty());
        const QJsonObject probed = probe(path);
        EXPECT_EQ(brandOf(probed), QLatin1String(c.brand));
        const QJsonObject video = onlyStream(probed, "video");
        EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("avc1"));
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 64);
        EXPECT_EQ(int(streamsOfType(probed, QStringLiteral("audio")).size()), c.audioTracks);
    }
}

}  // namespace
