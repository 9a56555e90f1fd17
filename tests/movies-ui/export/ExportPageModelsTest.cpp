// The export pages as models: each page's finalized dictionary for a few settings against its golden dump, the
// pages' numbers (rates and quality texts, key-frame intervals, fitting into a size limit, size limits, sample
// rates and their titles, PCM flags by file type), and restoring from older keys and from hostile options.

#include "ExportPagesTestSupport.h"

#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/formats/XRAudioFileWriter.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"
#include "app/movies-ui/export/XRExportGIFViewController.h"
#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/movies-ui/export/XRExportPages.h"
#include "app/movies-ui/export/XRExportServiceViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/PrivateXdgFolders.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace pagestest;
using namespace PLVideoSettings;

namespace {

std::shared_ptr<XRMovieExportOptions> optionsWith(const QString& key, const QVariantMap& dictionary, double frameRate = 30)
{
    auto options = std::make_shared<XRMovieExportOptions>();
    options->setValue(dictionary, key);
    options->setFrameRate(frameRate);
    return options;
}

QVariantMap compression(const QVariantMap& avf)
{
    return avf.value(XRAVFOptionVideoSettingsKey).toMap().value(AVVideoCompressionPropertiesKey).toMap();
}

class ExportPageModels : public testing::Test
{
protected:
    void SetUp() override { platform::UserDefaultsStore::standard().removeValue(XRExportGeneralViewController::kShowBasicDefaultsKey); }

    std::shared_ptr<XRCapturedMovie> movie(const MovieSpec& spec = {})
    {
        m_packages.push_back(std::make_unique<storetest::RecordingPackage>());
        return writeMovie(*m_packages.back(), spec);
    }

    std::vector<std::unique_ptr<storetest::RecordingPackage>> m_packages;
};

// ---- golden dictionaries -------------------------------------------------------------------------------------

TEST_F(ExportPageModels, GeneralPagesFinalizeTheirGoldenDictionaries)
{
    const auto recording = movie();
    {
        XRExportWebAndDevicesViewController page(recording);
        page.setExportOptions(nullptr);
        page.finalizeExportOptions();
        expectGolden(QStringLiteral("WebAndDevices-defaults"), dump(page.exportOptions()->AVFOptions()));
        EXPECT_EQ(page.exportOptions()->fileExtension(), QStringLiteral("mp4"));
        EXPECT_EQ(page.exportOptions()->exportIdentifier(), QStringLiteral("WebAndDevices"));
        EXPECT_EQ(page.exportOptions()->autosaveName(), QStringLiteral("exportToWebAndDevicesSettings"));
    }
    {
        // HEVC in QuickTime by data rate, manual key frames every 90 frames, reordering, constant QP asked of
        // H.264 afterwards.
        XRExportWebAndDevicesViewController page(recording);
        page.setExportOptions(nullptr);
        page.setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
        page.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
        page.setVideoQualityStrategy(XRExportGeneralViewController::ByDataRate);
        page.setVideoDataRate(7.5);
        page.setUseManualKeyframing(true);
        page.setKeyframeRateIsSeconds(false);
        page.setKeyframeRate(90);
        page.setAllowFrameReordering(true);
        page.audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderAppleLossless);
        page.finalizeExportOptions();
        expectGolden(QStringLiteral("WebAndDevices-hevc-datarate"), dump(page.exportOptions()->AVFOptions()));
        EXPECT_EQ(page.exportOptions()->fileExtension(), QStringLiteral("mov"));
    }
    {
        XRExportWebAndDevicesViewController page(recording);
        page.setExportOptions(nullptr);
        page.setVideoQualityStrategy(XRExportGeneralViewController::ByConstantQP);
        page.setVideoFrameQP(18);
        page.finalizeExportOptions();
        expectGolden(QStringLiteral("WebAndDevices-constant-qp"), dump(page.exportOptions()->AVFOptions()));
    }
    {
        XRExportProResViewController page(recording);
        page.setExportOptions(nullptr);
        page.setVideoEncoder(XRExportAVFVideoEncoderProRes422);
        page.audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderLinearPCM);
        page.finalizeExportOptions();
        expectGolden(QStringLiteral("ProRes-422-pcm"), dump(page.exportOptions()->AVFOptions()));
        EXPECT_EQ(page.exportOptions()->fileExtension(), QStringLiteral("mov"));
    }
}

TEST_F(ExportPageModels, BasicViewForcesItsSettingsWhateverTheAdvancedOnesShow)
{
    XRExportWebAndDevicesViewController page(movie({.captureRate = 24}));
    page.setExportOptions(nullptr);
    page.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    page.setFrameRate(60);
    page.audioSubview()->setAudioBitRate(64);
    page.setShowAdvanced(false);
    EXPECT_TRUE(platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("exportWebAndDevicesShowBasic")));
    page.finalizeExportOptions();
    expectGolden(QStringLiteral("WebAndDevices-basic"), dump(page.exportOptions()->AVFOptions()));
    EXPECT_EQ(page.exportOptions()->frameRate(), 24);
}

TEST_F(ExportPageModels, ServicePagesFinalizeTheirGoldenDictionaries)
{
    const auto recording = movie();
    XRExportYouTubeViewController youTube(recording);
    youTube.setExportOptions(nullptr);
    youTube.finalizeExportOptions();
    expectGolden(QStringLiteral("YouTube-defaults"), dump(youTube.exportOptions()->AVFOptions()));

    XRExportVimeoViewController vimeo(recording);
    vimeo.setExportOptions(nullptr);
    vimeo.setFormatOption(XRExportVimeoViewController::FormatProRes422);
    vimeo.videoFrameRatePopupChanged(60);
    vimeo.videoSizePopupChanged(XRExportServiceViewController::SizeAtMost720p);
    vimeo.finalizeExportOptions();
    expectGolden(QStringLiteral("Vimeo-prores-720p60"), dump(vimeo.exportOptions()->AVFOptions()));
    // MPEG-4 has no ProRes mapping: this one is a QuickTime movie.
    EXPECT_EQ(vimeo.exportOptions()->fileExtension(), QStringLiteral("mov"));
    EXPECT_EQ(vimeo.exportOptions()->AVFOptions().value(XRAVFOptionFileTypeKey), XRAssetWriter::kFileTypeQuickTimeMovie);
    EXPECT_FALSE(vimeo.exportOptions()->keepAudioTracksSeparate());
}

TEST_F(ExportPageModels, OtherPagesFinalizeTheirGoldenDictionaries)
{
    const auto recording = movie({.camera = true});
    XRExportWebMViewController webm(recording);
    webm.setExportOptions(nullptr);
    webm.setKeepAudioTracksSeparate(true);
    webm.finalizeExportOptions();
    expectGolden(QStringLiteral("WebM-defaults"), dump(webm.exportOptions()->WebMOptions()));
    EXPECT_FALSE(webm.exportOptions()->keepAudioTracksSeparate());
    EXPECT_EQ(webm.exportOptions()->fileExtension(), QStringLiteral("webm"));

    webm.setVideoEncoder(XRExportWebMViewController::VP9);
    webm.setUseManualKeyframing(true);
    webm.setKeyframeRate(2);
    webm.setAudioBitRate(0);
    webm.finalizeExportOptions();
    expectGolden(QStringLiteral("WebM-vp9-manual-auto"), dump(webm.exportOptions()->WebMOptions()));

    XRExportGIFViewController gif(recording);
    gif.setExportOptions(nullptr);
    gif.setColorStrategy(XRExportGIFViewController::ColorMapPerFrame);
    gif.setDurationOfLastFrame(1.5);
    gif.finalizeExportOptions();
    expectGolden(QStringLiteral("GIF-per-frame"), dump(gif.exportOptions()->GIFOptions()));
    EXPECT_FALSE(gif.exportOptions()->includeAudio());
    EXPECT_EQ(gif.exportOptions()->fileExtension(), QStringLiteral("gif"));

    XRExportAudioOnlyViewController audio(recording);
    audio.setExportOptions(nullptr);
    audio.finalizeExportOptions();
    expectGolden(QStringLiteral("Audio-defaults"), dump(audio.exportOptions()->AudioOnlyOptions()));
    audio.setFileType(XRAudioFileWriter::kFileTypeAIFF);
    audio.setKeepAudioTracksSeparate(true);
    audio.finalizeExportOptions();
    expectGolden(QStringLiteral("Audio-aiff-separate"), dump(audio.exportOptions()->AudioOnlyOptions()));
    EXPECT_EQ(audio.exportOptions()->fileExtension(), QStringLiteral("aiff"));

    XRExportCameraOnlyViewController camera(recording);
    camera.setExportOptions(nullptr);
    camera.setIncludeMicrophoneAudio(false);
    camera.finalizeExportOptions();
    expectGolden(QStringLiteral("Camera-no-microphone"), dump(camera.exportOptions()->CameraOnlyOptions()));
}

// ---- numbers --------------------------------------------------------------------------------------------------

struct RateCase {
    const char* name;
    unsigned encoder;
    unsigned strategy;
    double quality;
    unsigned qp;
    double frameRate;
    double rate;        // Mbps
    const char* text;
};

class GeneralRates : public ExportPageModels, public testing::WithParamInterface<RateCase> {};

TEST_P(GeneralRates, RateAndQualityText)
{
    const RateCase c = GetParam();
    XRExportWebAndDevicesViewController page(movie());
    page.setExportOptions(nullptr);
    page.setVideoEncoder(c.encoder);
    page.setVideoQualityStrategy(c.strategy);
    page.setVideoQuality(c.quality);
    page.setVideoFrameQP(c.qp);
    page.setFrameRate(c.frameRate);
    EXPECT_NEAR(page.videoDataRate(), c.rate, 0.05);
    EXPECT_EQ(page.videoQualityDisplayString(), QString::fromUtf8(c.text));
    // bytes = Mbps × 2^20 / 8 × 10 s, plus 128 kbps × 1024 / 8 × 10 s of sound
    EXPECT_EQ(page.estimatedFileSize(), quint64(page.videoDataRate() * 0.125 * 1048576 * 10 + 128 * 0.125 * 1024 * 10));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralRates,
    testing::Values(RateCase{"h264_half", 1, 0, 0.5, 22, 30, 10, "High (10.0 Mbps)"},
                    RateCase{"hevc_half", 4, 0, 0.5, 22, 30, 6, "High (6.0 Mbps)"},
                    RateCase{"prores422", 3, 0, 0.5, 22, 30, 1, "High (1.0 Mbps)"},
                    RateCase{"by_rate", 1, 1, 0.9, 22, 30, 20, "Best (20.0 Mbps)"},
                    RateCase{"qp22", 1, 2, 0.5, 22, 30, 1, "High (QP 22)"},
                    RateCase{"qp5", 1, 2, 0.5, 5, 30, 1, "Best (QP 5)"},
                    RateCase{"qp51", 1, 2, 0.5, 51, 30, 1, "Low (QP 51)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportPageModels, EncoderAndStrategyFollowEachOther)
{
    XRExportWebAndDevicesViewController page(movie());
    page.setExportOptions(nullptr);
    page.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    page.setVideoQualityStrategy(XRExportGeneralViewController::ByConstantQP);
    EXPECT_EQ(page.videoEncoder(), unsigned(XRExportAVFVideoEncoderH264));
    page.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    EXPECT_EQ(page.videoQualityStrategy(), unsigned(XRExportGeneralViewController::ByQuality));

    XRExportProResViewController prores(movie());
    prores.setExportOptions(nullptr);
    for (unsigned encoder : {0u, 1u, 4u}) {
        prores.setVideoEncoder(encoder);
        EXPECT_EQ(prores.videoEncoder(), unsigned(XRExportAVFVideoEncoderProRes4444)) << encoder;
    }
    prores.setVideoEncoder(XRExportAVFVideoEncoderProRes422LT);
    prores.setVideoEncoder(9);  // ignored
    EXPECT_EQ(prores.videoEncoder(), unsigned(XRExportAVFVideoEncoderProRes422LT));
    prores.setFileType(XRAssetWriter::kFileTypeMPEG4);
    EXPECT_EQ(prores.fileType(), XRAssetWriter::kFileTypeQuickTimeMovie);
}

// The summary under a page names the codecs the page will write, as its pop-ups title them.
TEST_F(ExportPageModels, TheSummaryNamesTheChosenCodecs)
{
    XRExportWebAndDevicesViewController web(movie());
    web.setExportOptions(nullptr);
    XRExportProResViewController prores(movie());
    prores.setExportOptions(nullptr);
    XRExportWebMViewController webm(movie());
    webm.setExportOptions(nullptr);
    struct Case { const char* name; std::function<QString()> summary; QStringList lines; };
    const Case cases[] = {
        {"H.264 and AAC", [&] { return web.summary(); }, {"H.264 at ", "AAC at "}},
        {"HEVC and Apple Lossless", [&] {
             web.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
             web.audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderAppleLossless);
             return web.summary();
         }, {"HEVC at ", "Apple Lossless at "}},
        {"ProRes 422 HQ", [&] {
             prores.setVideoEncoder(XRExportAVFVideoEncoderProRes422HQ);
             return prores.summary();
         }, {"ProRes 422 HQ at "}},
        {"VP9 and Vorbis", [&] {
             webm.setVideoEncoder(XRExportWebMViewController::VP9);
             return webm.summary();
         }, {"VP9 at ", "Vorbis at "}},
    };
    for (const Case& c : cases) {
        const QStringList lines = c.summary().split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), c.lines.size()) << c.name;
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines.at(i).startsWith(c.lines.at(i))) << c.name << ": " << lines.at(i).toStdString();
    }
}

TEST_F(ExportPageModels, ServiceRatesAndKeyFrameIntervals)
{
    const auto recording = movie();
    XRExportYouTubeViewController youTube(recording);
    youTube.setExportOptions(nullptr);
    struct Case { int frameRate; int smaller; double rate; quint32 bitRate; quint32 interval; };
    for (const Case c : {Case{30, 0, 15, 15728640, 15}, Case{30, 1, 15, 15728640, 240}, Case{60, 1, 24, 25165824, 300},
                         Case{60, 0, 24, 25165824, 30}}) {
        youTube.videoFrameRatePopupChanged(c.frameRate);
        youTube.setPreferSmallerUpload(c.smaller);
        youTube.finalizeExportOptions();
        const QVariantMap props = compression(youTube.exportOptions()->AVFOptions());
        EXPECT_DOUBLE_EQ(youTube.videoDataRate(), c.rate) << c.frameRate;
        EXPECT_EQ(props.value(AVVideoAverageBitRateKey).toUInt(), c.bitRate) << c.frameRate;
        EXPECT_EQ(props.value(AVVideoMaxKeyFrameIntervalKey).toUInt(), c.interval) << c.frameRate << " " << c.smaller;
        EXPECT_EQ(youTube.summary().left(25), QString::asprintf("H.264 at %.1f mbps\nAAC at", c.rate));
    }

    XRExportVimeoViewController vimeo(recording);
    vimeo.setExportOptions(nullptr);
    for (const auto& [fps, interval] : {std::pair{30, 240u}, std::pair{60, 300u}}) {
        vimeo.videoFrameRatePopupChanged(fps);
        vimeo.finalizeExportOptions();
        EXPECT_EQ(compression(vimeo.exportOptions()->AVFOptions()).value(AVVideoMaxKeyFrameIntervalKey).toUInt(), interval);
    }

    XRExportWebAndDevicesViewController general(recording);
    general.setExportOptions(nullptr);
    for (const auto& [fps, interval] : {std::pair{30.0, 240u}, std::pair{60.0, 300u}}) {
        general.setFrameRate(fps);
        general.finalizeExportOptions();
        EXPECT_EQ(compression(general.exportOptions()->AVFOptions()).value(AVVideoMaxKeyFrameIntervalKey).toUInt(), interval);
    }

    XRExportWebMViewController webm(recording);
    webm.setExportOptions(nullptr);
    webm.setUseManualKeyframing(true);
    webm.setKeyframeRate(2);
    EXPECT_EQ(webm.videoSettings().value(QStringLiteral("MaxKeyFrameInterval")).toUInt(), 60u);
    webm.setKeyframeRateIsSeconds(false);
    webm.setKeyframeRate(45);
    EXPECT_EQ(webm.videoSettings().value(QStringLiteral("MaxKeyFrameInterval")).toUInt(), 45u);
    webm.setUseManualKeyframing(false);
    EXPECT_FALSE(webm.videoSettings().contains(QStringLiteral("MaxKeyFrameInterval")));
}

TEST_F(ExportPageModels, AutomaticServiceFrameRateFollowsTheAverageCaptureRate)
{
    for (const auto& [average, expected] : {std::pair{36.0, 60.0}, std::pair{35.0, 30.0}}) {
        XRExportYouTubeViewController page(movie({.averageCaptureRate = average}));
        page.setExportOptions(nullptr);
        EXPECT_EQ(page.frameRateOption(), 0);
        EXPECT_EQ(page.frameRate(), expected) << average;
    }
    // A stored rate above 30 reopens as 60, exactly 30 as 30, anything else as automatic.
    for (const auto& [stored, option] : {std::pair{45.0, 60}, std::pair{30.0, 30}, std::pair{24.0, 0}}) {
        XRExportYouTubeViewController page(movie());
        page.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{XRAVFOptionFrameRateKey, stored}}));
        EXPECT_EQ(page.frameRateOption(), option) << stored;
    }
}

struct FitCase {
    int width, height;
    int option;
    int exportWidth, exportHeight;
};

class ServiceFitting : public ExportPageModels, public testing::WithParamInterface<FitCase> {};

TEST_P(ServiceFitting, FitsTheRecordingIntoTheLimit)
{
    const FitCase c = GetParam();
    XRExportYouTubeViewController page(movie({.width = c.width, .height = c.height}));
    page.setExportOptions(nullptr);
    page.setExportOptionsVideoSizeFromOption(c.option);
    EXPECT_EQ(int(page.exportOptions()->videoWidth()), c.exportWidth);
    EXPECT_EQ(int(page.exportOptions()->videoHeight()), c.exportHeight);
    page.finalizeExportOptions();
    const QVariantMap video = page.exportOptions()->AVFOptions().value(XRAVFOptionVideoSettingsKey).toMap();
    EXPECT_EQ(video.value(AVVideoWidthKey).toInt(), c.exportWidth);
    EXPECT_EQ(video.value(AVVideoHeightKey).toInt(), c.exportHeight);
}

// Rounding that overshoots the other limit by one pixel snaps to it; a recording within the limit keeps its size.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceFitting,
                         testing::Values(FitCase{2880, 1800, 1008, 1728, 1080},
                                         FitCase{3000, 1000, 1008, 1920, 640},
                                         FitCase{2000, 900, 1008, 1920, 864},
                                         FitCase{1280, 800, 1008, 1280, 800},
                                         FitCase{3840, 2160, 1007, 1280, 720},
                                         FitCase{1921, 1081, 1008, 1920, 1080},
                                         FitCase{1600, 800, 1007, 1280, 640},
                                         FitCase{5000, 2000, 1010, 3840, 1536},
                                         FitCase{2000, 900, 100, 2000, 900}));

TEST_F(ExportPageModels, ServiceSizeItemsFollowTheRecordingsSize)
{
    struct Case { int width, height; int stored; int selected; int exportWidth, exportHeight; };
    for (const Case c : {Case{2000, 900, 1008, 100, 2000, 900}, Case{1280, 800, 1008, 100, 1280, 800},
                         Case{2880, 1800, 1008, 1008, 1728, 1080}, Case{2880, 1800, 1010, 100, 2880, 1800},
                         Case{1280, 800, 1007, 1007, 1152, 720}}) {
        XRExportVimeoViewController page(movie({.width = c.width, .height = c.height}));
        page.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("maxDimensionsOption"), c.stored}}));
        EXPECT_EQ(page.selectedSizeOption(), c.selected) << c.width << "x" << c.height << " " << c.stored;
        EXPECT_TRUE(page.isSizeItemEnabled(page.selectedSizeOption()));
        EXPECT_EQ(int(page.exportOptions()->videoWidth()), c.exportWidth);
        EXPECT_EQ(int(page.exportOptions()->videoHeight()), c.exportHeight);
    }
    XRExportYouTubeViewController fresh(movie({.width = 1280, .height = 800}));
    fresh.setExportOptions(nullptr);
    EXPECT_EQ(fresh.selectedSizeOption(), 100);
    EXPECT_FALSE(fresh.isSizeItemEnabled(1008));
    EXPECT_TRUE(fresh.isSizeItemEnabled(1007));
}

TEST_F(ExportPageModels, SizeLimitsMakePagesInvalid)
{
    const auto recording = movie();
    const auto sized = [](XRExporterViewController& page, int width, int height) {
        page.exportOptions()->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
        page.exportOptions()->setVideoWidth(float(width));
        page.exportOptions()->setVideoHeight(float(height));
        return page.exportOptionsAreValid();
    };
    XRExportWebAndDevicesViewController general(recording);
    general.setExportOptions(nullptr);
    int validityChanges = 0;
    QObject::connect(&general, &XRExporterViewController::exportOptionsAreValidChanged, [&] { ++validityChanges; });
    EXPECT_TRUE(sized(general, 4096, 2304));
    EXPECT_FALSE(sized(general, 4096, 2305));
    EXPECT_GT(validityChanges, 0);
    EXPECT_EQ(general.maxDimensionsAlertMessage(),
              QStringLiteral("The exported video's resolution (4096 x 2305) is too large for the H.264 codec."));
    general.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    EXPECT_TRUE(general.exportOptionsAreValid());

    XRExportWebMViewController webm(recording);
    webm.setExportOptions(nullptr);
    webm.setVideoEncoder(XRExportWebMViewController::VP9);
    EXPECT_TRUE(sized(webm, 16384, 16384));
    EXPECT_FALSE(sized(webm, 16385, 100));

    XRExportYouTubeViewController youTube(recording);
    youTube.setExportOptions(nullptr);
    EXPECT_TRUE(sized(youTube, 4096, 2304));
    EXPECT_FALSE(sized(youTube, 4097, 2000));
}

TEST_F(ExportPageModels, WebMQualityLabelsAndAutomaticSoundRate)
{
    XRExportWebMViewController webm(movie());
    webm.setExportOptions(nullptr);
    EXPECT_EQ(webm.videoQualityDisplayString(), QStringLiteral("High (13.0 Mbps)"));
    webm.setVideoQuality(1);
    EXPECT_EQ(webm.videoQualityDisplayString(), QStringLiteral("Best (16.0 Mbps)"));
    webm.setVideoQuality(0.2);
    EXPECT_TRUE(webm.videoQualityDisplayString().startsWith(QStringLiteral("Least (")));
    EXPECT_TRUE(webm.summary().startsWith(QStringLiteral("VP8 at ")));

    webm.setAudioBitRate(0);
    const QVariantMap automatic = webm.audioSettings();
    EXPECT_FALSE(automatic.contains(QStringLiteral("BitRate")));
    EXPECT_EQ(automatic.value(QStringLiteral("BitRateStrategy")).toUInt(), 2u);
    webm.setAudioBitRate(192);
    EXPECT_EQ(webm.audioSettings().value(QStringLiteral("BitRate")).toUInt(), 192000u);
    EXPECT_EQ(webm.audioSettings().value(QStringLiteral("BitRateStrategy")).toUInt(), 0u);
}

TEST_F(ExportPageModels, SampleRatesBitRatesAndTheirTitles)
{
    using namespace XRExportAudioChoices;
    const struct { unsigned rate; const char* title; } titles[] = {
        {44100, "44.100 kHz"}, {48000, "48 kHz"}, {22050, "22.050 kHz"}, {8000, "8 kHz"}, {96000, "96 kHz"}};
    for (const auto& t : titles)
        EXPECT_EQ(sampleRateTitle(t.rate), QString::fromLatin1(t.title));
    EXPECT_EQ(bitRateTitle(0), QStringLiteral("Auto"));
    EXPECT_EQ(bitRateTitle(128), QStringLiteral("128 kbps"));
    // FFmpeg's AAC encoder, in its own order.
    EXPECT_EQ(aacSampleRates(), (QList<unsigned>{96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000,
                                                 12000, 11025, 8000, 7350}));
    const struct { unsigned rate; QList<unsigned> bitRates; } bitRates[] = {
        {48000, {64, 96, 128, 192, 320}}, {32000, {64, 96, 128, 192}}, {22050, {64, 96, 128}},
        {11025, {32, 64}}, {8000, {32}}, {7350, {}}};
    for (const auto& b : bitRates)
        EXPECT_EQ(bitRatesForSampleRate(b.rate), b.bitRates) << b.rate;
    EXPECT_EQ(stereoChannelLayout().toHex(),
              QByteArray("0200650000000000000000000000000000000000000000000000000000000000"));

    XRExportAudioSubviewController audio;
    audio.setAudioEncoder(XRExportAVFAudioEncoderAAC);
    audio.setAudioBitRate(192);
    audio.setAudioSampleRate(22050);
    EXPECT_EQ(audio.audioBitRate(), 128u);  // 192 is not offered at 22.05 kHz
    audio.setAudioEncoder(XRExportAVFAudioEncoderAppleLossless);
    EXPECT_EQ(audio.validAudioSampleRates(), (QList<unsigned>{44100, 48000, 88200, 96000}));
    EXPECT_EQ(audio.audioSampleRate(), 48000u);  // 22050 is not offered: 48 kHz
    EXPECT_FALSE(audio.showsBitRate());
    const QVariantMap lossless = audio.AVAudioSettings();
    EXPECT_EQ(lossless.value(XRAudioFileWriter::AVEncoderBitDepthHintKey).toInt(), 24);
    EXPECT_FALSE(lossless.contains(XRAudioFileWriter::AVEncoderBitRateKey));
    audio.setAudioEncoder(XRExportAVFAudioEncoderAAC);
    audio.setAudioBitRate(0);
    EXPECT_EQ(audio.AVAudioSettings().value(XRAudioFileWriter::AVEncoderBitRateKey).toUInt(), 0u);
    // HE-AAC and the low-delay kinds have no encoder here: listed, never enabled.
    for (unsigned encoder : {2u, 3u, 4u, 5u})
        EXPECT_FALSE(audio.isAudioEncoderEnabled(encoder)) << encoder;
    EXPECT_FALSE(audio.isAudioEncoderEnabled(XRExportAVFAudioEncoderLinearPCM));
}

struct PCMCase {
    const char* fileType;
    unsigned askedEncoder;
    unsigned askedDepth;
    unsigned encoder;
    int bits;
    bool isFloat;
    bool bigEndian;
    const char* extension;
};

class AudioOnlyPCM : public ExportPageModels, public testing::WithParamInterface<PCMCase> {};

TEST_P(AudioOnlyPCM, FlagsFollowTheFileType)
{
    const PCMCase c = GetParam();
    XRExportAudioOnlyViewController page(movie());
    page.setExportOptions(nullptr);
    page.setAudioEncoder(c.askedEncoder);
    page.setAudioBitDepth(c.askedDepth);
    page.setFileType(QString::fromLatin1(c.fileType));
    EXPECT_EQ(page.audioEncoder(), c.encoder);
    EXPECT_EQ(page.fileExtension(), QString::fromLatin1(c.extension));
    const QVariantMap settings = page.AVAudioSettings();
    if (c.encoder == XRExportAVFAudioEncoderLinearPCM) {
        EXPECT_EQ(settings.value(XRAudioFileWriter::AVLinearPCMBitDepthKey).toInt(), c.bits);
        EXPECT_EQ(settings.value(XRAudioFileWriter::AVLinearPCMIsFloatKey).toBool(), c.isFloat);
        EXPECT_EQ(settings.value(XRAudioFileWriter::AVLinearPCMIsBigEndianKey).toBool(), c.bigEndian);
    } else {
        EXPECT_FALSE(settings.contains(XRAudioFileWriter::AVLinearPCMBitDepthKey));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioOnlyPCM,
    testing::Values(PCMCase{"com.apple.quicktime-movie", 101, 33, 101, 32, true, false, "mov"},
                    PCMCase{"com.microsoft.waveform-audio", 1, 33, 101, 32, false, false, "wav"},
                    PCMCase{"public.aiff-audio", 101, 33, 101, 32, false, true, "aiff"},
                    PCMCase{"public.aiff-audio", 101, 16, 101, 16, false, true, "aiff"},
                    PCMCase{"com.microsoft.waveform-audio", 101, 16, 101, 16, false, false, "wav"},
                    PCMCase{"com.apple.m4a-audio", 101, 32, 1, 0, false, false, "m4a"},
                    PCMCase{"com.apple.quicktime-movie", 100, 33, 100, 0, false, false, "mov"}));

TEST_F(ExportPageModels, PagesThatNeedSoundOrACamera)
{
    const auto silent = movie({.systemAudio = false, .microphoneAudio = false});
    XRExportAudioOnlyViewController audio(silent);
    audio.setExportOptions(nullptr);
    EXPECT_FALSE(audio.exportOptionsAreValid());
    EXPECT_EQ(audio.estimatedFileSize(), 0u);
    XRExportAudioOnlyViewController withSound(movie());
    withSound.setExportOptions(nullptr);
    EXPECT_TRUE(withSound.exportOptionsAreValid());
    EXPECT_EQ(withSound.estimatedFileSize(), quint64(128 * 0.125 * 1024 * 10));
    EXPECT_EQ(withSound.summary(), QStringLiteral("Audio at 128 kbps\n~160 KB max file size."));

    XRExportCameraOnlyViewController noCamera(silent);
    noCamera.setExportOptions(nullptr);
    EXPECT_FALSE(noCamera.exportOptionsAreValid());
    XRExportCameraOnlyViewController camera(movie({.camera = true}));
    camera.setExportOptions(nullptr);
    EXPECT_TRUE(camera.exportOptionsAreValid());
}

TEST_F(ExportPageModels, PassthroughIsOfferedForTheCodecsItCanCopy)
{
    const struct { const char* code; bool supported; } codecs[] = {
        {"ap4h", true}, {"ap4x", true}, {"apch", true}, {"apcn", true}, {"apco", true}, {"apcs", true},
        {"avc1", true}, {"hvc1", true}, {"PLJ1", false}, {"hev1", false}, {"mp4v", false}, {"\0\0\0\0", false}};
    for (const auto& c : codecs) {
        const std::uint32_t code = std::uint32_t(std::uint8_t(c.code[0])) << 24 | std::uint32_t(std::uint8_t(c.code[1])) << 16
                                 | std::uint32_t(std::uint8_t(c.code[2])) << 8 | std::uint8_t(c.code[3]);
        EXPECT_EQ(XRExportPassthroughViewController::supportsCodec(code), c.supported) << c.code;
    }
    // Our own recordings are JPEG dirty rectangles: eight pages, no Passthrough.
    const auto pages = XRExportPages::createPages(movie());
    QStringList identifiers;
    for (const auto& page : pages)
        identifiers << page->exportIdentifier();
    EXPECT_EQ(identifiers, (QStringList{"WebAndDevices", "YouTube", "Vimeo", "ProRes", "WebM", "GIF", "Audio", "Camera"}));
}

// ---- restoring ------------------------------------------------------------------------------------------------

TEST_F(ExportPageModels, GeneralPageRestoresOlderKeys)
{
    const auto recording = movie({.captureRate = 31});
    const auto restored = [&](const QVariantMap& avf, double frameRate = 30) {
        auto page = std::make_unique<XRExportWebAndDevicesViewController>(recording);
        page->setExportOptions(optionsWith(QStringLiteral("AVFOptions"), avf, frameRate));
        return page;
    };
    EXPECT_EQ(restored({{QStringLiteral("proresCodec"), 0}})->videoEncoder(), unsigned(XRExportAVFVideoEncoderProRes4444));
    EXPECT_EQ(restored({{QStringLiteral("proresCodec"), 1}})->videoEncoder(), unsigned(XRExportAVFVideoEncoderProRes422));

    const QVariantMap fiveMbps{{AVVideoCompressionPropertiesKey, QVariantMap{{AVVideoAverageBitRateKey, 5 << 20}}}};
    {
        auto page = restored({{QStringLiteral("useVideoDataRate"), true}, {XRAVFOptionVideoSettingsKey, fiveMbps}});
        page->setVideoQualityStrategy(XRExportGeneralViewController::ByDataRate);
        EXPECT_DOUBLE_EQ(page->videoDataRate(), 5);
    }
    {
        // Neither a strategy nor the older switch: the data rate becomes 20.
        auto page = restored({{QStringLiteral("videoEncoder"), 1}, {XRAVFOptionVideoSettingsKey, fiveMbps}});
        page->setVideoQualityStrategy(XRExportGeneralViewController::ByDataRate);
        EXPECT_DOUBLE_EQ(page->videoDataRate(), 20);
    }
    {
        auto page = restored({{QStringLiteral("videoQualityStrategy"), 1}, {XRAVFOptionVideoSettingsKey, fiveMbps}});
        EXPECT_DOUBLE_EQ(page->videoDataRate(), 5);
    }
    // Without a frame rate in the options: 60 for recordings captured at 31 frames per second or more.
    EXPECT_EQ(restored({{QStringLiteral("videoEncoder"), 1}}, 0)->frameRate(), 60);
    // Old options name no audio encoder: they open with AAC, the only AAC this system encodes.
    EXPECT_EQ(restored({{QStringLiteral("videoEncoder"), 1}})->audioSubview()->audioEncoder(), unsigned(XRExportAVFAudioEncoderAAC));

    // A round trip keeps every setting.
    XRExportWebAndDevicesViewController first(recording);
    first.setExportOptions(nullptr);
    first.setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
    first.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    first.setVideoQuality(0.8);
    first.setUseManualKeyframing(true);
    first.setKeyframeRate(3);
    first.setAllowFrameReordering(true);
    first.setOptimizeForNetworkUse(false);
    first.audioSubview()->setAudioSampleRate(44100);
    first.audioSubview()->setAudioBitRate(96);
    first.finalizeExportOptions();
    XRExportWebAndDevicesViewController second(recording);
    second.setExportOptions(first.exportOptions());
    second.finalizeExportOptions();
    EXPECT_EQ(dump(second.exportOptions()->AVFOptions()), dump(first.exportOptions()->AVFOptions()));
}

TEST_F(ExportPageModels, HostileOptionsOpenAsThePageDefaults)
{
    const auto recording = movie({.camera = true});
    const QVariantList hostileNumbers{0, 8, 99, -1, QStringLiteral("garbage"), QVariantMap{}, 4294967295u};
    for (const QVariant& value : hostileNumbers) {
        XRExportWebAndDevicesViewController general(recording);
        general.setExportOptions(optionsWith(QStringLiteral("AVFOptions"),
                                             {{QStringLiteral("videoEncoder"), value},
                                              {QStringLiteral("videoQualityStrategy"), value},
                                              {QStringLiteral("audioEncoder"), value},
                                              {QStringLiteral("audioSampleRate"), value},
                                              {QStringLiteral("videoFrameQP"), value}}));
        general.finalizeExportOptions();
        const QVariantMap avf = general.exportOptions()->AVFOptions();
        EXPECT_EQ(avf.value(QStringLiteral("videoEncoder")).toUInt(), 1u) << qPrintable(value.toString());
        EXPECT_LE(avf.value(QStringLiteral("videoQualityStrategy")).toUInt(), 2u);
        EXPECT_EQ(avf.value(XRAVFOptionVideoSettingsKey).toMap().value(AVVideoCodecKey), AVVideoCodecTypeH264);
        EXPECT_EQ(avf.value(QStringLiteral("audioEncoder")).toUInt(), 1u);
        EXPECT_EQ(avf.value(XRAVFOptionAudioSettingsKey).toMap().value(XRAudioFileWriter::AVSampleRateKey).toDouble(), 48000);

        XRExportProResViewController prores(recording);
        prores.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("videoEncoder"), value}}));
        EXPECT_EQ(prores.videoEncoder(), unsigned(XRExportAVFVideoEncoderProRes4444)) << qPrintable(value.toString());

        XRExportAudioOnlyViewController audio(recording);
        audio.setExportOptions(optionsWith(QStringLiteral("AudioOnlyOptions"),
                                           {{XRAudioOptionFileTypeKey, value},
                                            {QStringLiteral("audioEncoder"), value},
                                            {QStringLiteral("audioBitDepth"), value}}));
        EXPECT_EQ(audio.fileType(), XRAudioFileWriter::kFileTypeAppleM4A);
        EXPECT_EQ(audio.audioEncoder(), unsigned(XRExportAVFAudioEncoderAAC));
        EXPECT_TRUE(audio.isBitDepthEnabled(audio.audioBitDepth()));

        XRExportCameraOnlyViewController camera(recording);
        camera.setExportOptions(optionsWith(QStringLiteral("CameraOnlyOptions"), {{XRCameraOptionFileTypeKey, value}}));
        EXPECT_EQ(camera.fileType(), XRAssetWriter::kFileTypeMPEG4);
        EXPECT_EQ(camera.fileExtension(), QStringLiteral("mp4"));

        XRExportWebMViewController webm(recording);
        webm.setExportOptions(optionsWith(QStringLiteral("WebMOptions"), {{QStringLiteral("videoEncoder"), value},
                                                                          {QStringLiteral("audioEncoder"), value}}));
        webm.finalizeExportOptions();
        EXPECT_EQ(webm.videoEncoder(), int(XRExportWebMViewController::VP8));
        EXPECT_EQ(webm.audioEncoder(), XRExportWebMViewController::kVorbis);
        EXPECT_EQ(webm.videoSettings().value(QStringLiteral("Codec")).toUInt(), 0x56503830u);

        XRExportGIFViewController gif(recording);
        gif.setExportOptions(optionsWith(QStringLiteral("GIFOptions"), {{QStringLiteral("colorStrategy"), value},
                                                                        {QStringLiteral("looping"), true}}));
        EXPECT_LE(gif.colorStrategy(), 2u);
        EXPECT_FALSE(gif.summary().endsWith(QStringLiteral(". ")));

        XRExportVimeoViewController vimeo(recording);
        vimeo.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("formatOption"), value},
                                                                          {QStringLiteral("maxDimensionsOption"), value}}));
        EXPECT_GE(vimeo.formatOption(), 0);
        EXPECT_LE(vimeo.formatOption(), 2);
        EXPECT_TRUE(vimeo.isSizeItemEnabled(vimeo.selectedSizeOption()));
    }
}

TEST_F(ExportPageModels, SavedOptionsThatNoLongerFitOpenAsDefaults)
{
    auto& defaults = platform::UserDefaultsStore::standard();
    const QString key = QStringLiteral("exportToWebAndDevicesSettings");
    // Bytes that are no archive at all, then a record from a newer version with values we do not know.
    defaults.setValue(key, QByteArray("bplist00 this is not what it claims"));
    {
        XRExportWebAndDevicesViewController page(movie());
        page.loadAutosavedExportOptions();
        page.finalizeExportOptions();
        EXPECT_EQ(page.videoEncoder(), unsigned(XRExportAVFVideoEncoderH264));
        EXPECT_EQ(page.exportOptions()->exportIdentifier(), QStringLiteral("WebAndDevices"));
    }
    auto newer = std::make_shared<XRMovieExportOptions>();
    newer->setAVFOptions({{QStringLiteral("videoEncoder"), 12}, {QStringLiteral("audioEncoder"), 7},
                          {QStringLiteral("videoQualityStrategy"), 5}, {XRAVFOptionFileTypeKey, QStringLiteral("public.avi")}});
    newer->setFileExtension(QStringLiteral("avi"));
    newer->setAutosaveName(key);
    newer->updateUserDefaults();
    XRExportWebAndDevicesViewController page(movie());
    page.loadAutosavedExportOptions();
    page.finalizeExportOptions();
    const QVariantMap avf = page.exportOptions()->AVFOptions();
    EXPECT_EQ(avf.value(QStringLiteral("videoEncoder")).toUInt(), 1u);
    EXPECT_EQ(avf.value(QStringLiteral("audioEncoder")).toUInt(), 1u);
    EXPECT_EQ(avf.value(QStringLiteral("videoQualityStrategy")).toUInt(), 0u);
    EXPECT_EQ(avf.value(XRAVFOptionFileTypeKey), XRAssetWriter::kFileTypeMPEG4);
    EXPECT_EQ(page.exportOptions()->fileExtension(), QStringLiteral("mp4"));
    defaults.removeValue(key);
}

TEST_F(ExportPageModels, EmptyFieldsTakeTheirDefaultsAndFastCapturesOpenAt60)
{
    EXPECT_EQ(XRExportGeneralViewController::validatedValue(QStringLiteral("frameRate"), QVariant()).toDouble(), 30);
    EXPECT_EQ(XRExportGeneralViewController::validatedValue(QStringLiteral("videoDataRate"), QString()).toDouble(), 20);
    EXPECT_EQ(XRExportGeneralViewController::validatedValue(QStringLiteral("keyframeRate"), QVariant()).toDouble(), 30);
    EXPECT_EQ(XRExportGeneralViewController::validatedValue(QStringLiteral("frameRate"), 24.0).toDouble(), 24);
    for (const auto& [capture, expected] : {std::pair{31.0, 60.0}, std::pair{30.0, 30.0}}) {
        XRExportWebMViewController webm(movie({.captureRate = capture}));
        webm.setExportOptions(optionsWith(QStringLiteral("WebMOptions"), {{QStringLiteral("videoEncoder"), 2}}, 0));
        EXPECT_EQ(webm.frameRate(), expected) << capture;
        EXPECT_EQ(webm.videoEncoder(), 2);
    }
}

TEST_F(ExportPageModels, StoredHEAACOpensAsAAC)
{
    for (unsigned stored : {2u, 3u, 4u, 5u}) {
        XRExportWebAndDevicesViewController general(movie());
        general.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("audioEncoder"), stored}}));
        EXPECT_EQ(general.audioSubview()->audioEncoder(), 1u) << stored;
        XRExportAudioOnlyViewController audio(movie());
        audio.setExportOptions(optionsWith(QStringLiteral("AudioOnlyOptions"), {{QStringLiteral("audioEncoder"), stored}}));
        EXPECT_EQ(audio.audioEncoder(), 1u) << stored;
    }
    // Apple Lossless and linear PCM are kept where the page offers them.
    XRExportProResViewController prores(movie());
    prores.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("audioEncoder"), 101}}));
    EXPECT_EQ(prores.audioSubview()->audioEncoder(), 101u);
    XRExportWebAndDevicesViewController general(movie());
    general.setExportOptions(optionsWith(QStringLiteral("AVFOptions"), {{QStringLiteral("audioEncoder"), 101}}));
    EXPECT_EQ(general.audioSubview()->audioEncoder(), 1u);
}

TEST_F(ExportPageModels, CopyingPagesRestore)
{
    const auto noSystemAudio = movie({.systemAudio = false});
    XRExportPassthroughViewController passthrough(noSystemAudio);
    passthrough.setExportOptions(optionsWith(QStringLiteral("PassthroughOptions"),
                                             {{XRPassthroughOptionFileTypeKey, XRAssetWriter::kFileTypeMPEG4},
                                              {XRPassthroughOptionIncludeSystemAudioKey, true},
                                              {XRPassthroughOptionIncludeMicrophoneAudioKey, true}}));
    EXPECT_EQ(passthrough.fileType(), XRAssetWriter::kFileTypeQuickTimeMovie);
    EXPECT_FALSE(passthrough.includeSystemAudio());
    EXPECT_TRUE(passthrough.includeMicrophoneAudio());
    // JPEG recordings cannot be copied: the page is not valid for them.
    EXPECT_FALSE(passthrough.exportOptionsAreValid());

    XRExportCameraOnlyViewController camera(movie({.camera = true}));
    camera.setExportOptions(optionsWith(QStringLiteral("CameraOnlyOptions"),
                                        {{XRCameraOptionFileTypeKey, XRAssetWriter::kFileTypeMPEG4},
                                         {XRCameraOptionIncludeMicrophoneAudioKey, false}}));
    EXPECT_EQ(camera.fileExtension(), QStringLiteral("mp4"));
    EXPECT_FALSE(camera.includeMicrophoneAudio());
    camera.setExportOptions(nullptr);
    EXPECT_EQ(camera.fileExtension(), QStringLiteral("mov"));
    EXPECT_TRUE(camera.includeMicrophoneAudio());
}

TEST_F(ExportPageModels, GIFPageRestores)
{
    XRExportGIFViewController gif(movie());
    gif.setExportOptions(nullptr);
    EXPECT_TRUE(gif.looping());
    EXPECT_EQ(gif.colorStrategy(), 0u);
    EXPECT_EQ(gif.dithering(), 0);
    EXPECT_EQ(gif.durationOfLastFrame(), 0);
    EXPECT_EQ(gif.frameRate(), 30);  // fresh options carry 30
    gif.setExportOptions(optionsWith(QStringLiteral("GIFOptions"), {{QStringLiteral("looping"), false},
                                                                    {QStringLiteral("colorStrategy"), 2}}, 0));
    EXPECT_EQ(gif.frameRate(), 10);
    EXPECT_FALSE(gif.looping());
    EXPECT_EQ(gif.summary(), QStringLiteral("Export as an animated \".gif\" image, with no audio. \"Web safe\" colors with extra grays."));
}

TEST_F(ExportPageModels, ChangesAnnounceTheirDependents)
{
    XRExportWebAndDevicesViewController page(movie());
    page.setExportOptions(nullptr);
    QStringList heard;
    QObject::connect(&page, &XRExporterViewController::valueChanged, [&](const QString& key) { heard << key; });
    page.setVideoQuality(0.9);
    EXPECT_TRUE(heard.contains(QStringLiteral("videoDataRate")));
    EXPECT_TRUE(heard.contains(QStringLiteral("videoQualityDisplayString")));
    EXPECT_TRUE(heard.contains(QStringLiteral("summary")));
    heard.clear();
    page.exportOptions()->setTimeScaleValue(2.0f);
    EXPECT_TRUE(heard.contains(QStringLiteral("summary")));
    heard.clear();
    page.setKeyframeRateIsSeconds(false);
    EXPECT_TRUE(heard.contains(QStringLiteral("keyframeRateUnitDisplayString")));
    // A replaced record is no longer followed.
    const auto old = page.exportOptions();
    page.setExportOptions(nullptr);
    heard.clear();
    old->setVideoWidth(5000);
    EXPECT_TRUE(heard.isEmpty());
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const testcommon::PrivateXdgFolders folders;
    // The exports draw their overlays' texts: a GUI application, off screen.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
