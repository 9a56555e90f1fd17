#include "app/store/options/XRExportDataRates.h"
#include "app/store/options/XRMovieExportOptions.h"

#include "tests/store/TestCaseNames.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::shared_ptr<XRMovieExportOptions> roundTrip(const XRMovieExportOptions& options, platform::Error* error)
{
    const QByteArray data = platform::KeyedArchiver::archivedData(options.copy(), error);
    if (data.isEmpty())
        return nullptr;
    return platform::KeyedUnarchiver::unarchivedObjectOfClass<XRMovieExportOptions>(data, error);
}

int countChangeNotifications(XRMovieExportOptions& options, const std::function<void(XRMovieExportOptions&)>& change)
{
    int count = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(XRMovieExportOptionsChangedNotification, &options,
                                          [&count](const platform::Notification&) { ++count; });
    change(options);
    center.removeObserver(token);
    return count;
}

[[noreturn]] void throwingAssertionHandler(const char*, const char*, int, const char* expression)
{
    throw std::logic_error(expression);
}

}  // namespace

// MARK: - Output size

struct SizeCase
{
    const char* name;
    qint32 option;
    QSizeF source;
    QSizeF expected;
};

class ExportVideoSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ExportVideoSize, FollowsTheOptionAndTheSource)
{
    XRMovieExportOptions options;
    options.setVideoWidth(123);
    options.setVideoHeight(45);
    options.setVideoSizeOption(GetParam().option);
    options.setVideoOriginalSize(GetParam().source);
    EXPECT_EQ(options.videoSize(), GetParam().expected);
    EXPECT_EQ(options.hasCustomVideoSize(), GetParam().option == 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportVideoSize,
                         testing::Values(SizeCase{"half rounds away from zero", 50, {1001, 777}, {501, 389}},
                                         SizeCase{"a third", 33, {1920, 1080}, {640, 360}},
                                         SizeCase{"two thirds", 66, {1920, 1080}, {1280, 720}},
                                         SizeCase{"a quarter", 25, {1280, 720}, {320, 180}},
                                         SizeCase{"the source", 100, {1001, 777}, {1001, 777}},
                                         SizeCase{"custom stays as set", 1000, {1920, 1080}, {123, 45}},
                                         SizeCase{"fixed PAL", 1004, {1920, 1080}, {352, 288}},
                                         SizeCase{"fixed full HD", 1008, {640, 480}, {1920, 1080}},
                                         SizeCase{"unknown large option stays", 150, {1920, 1080}, {123, 45}},
                                         SizeCase{"zero percent", 0, {1920, 1080}, {0, 0}}),
                         storetest::caseName<SizeCase>);

TEST(ExportOptionsChanges, SizeAndSpeedSettersPostOnRealChangesAndAnnounceDerivedKeys)
{
    XRMovieExportOptions options;
    options.setVideoOriginalSize({1920, 1080});

    QStringList heard;
    for (const QString& key : {QStringLiteral("videoWidth"), QStringLiteral("hasCustomVideoSize"),
                               QStringLiteral("canIncludeAudioWhenTimeScaled")}) {
        options.addObserver(key, 0, [&heard](const QString& keyPath, MVObservable*, const QVariantMap&) { heard << keyPath; });
    }

    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setVideoSizeOption(50); }), 1);
    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setVideoSizeOption(50); }), 0);
    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setVideoOriginalSize({1000, 500}); }), 0);
    EXPECT_EQ(options.videoSize(), QSizeF(500, 250));
    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setVideoWidth(640); }), 1);
    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setTimeScaleValue(3); }), 1);
    EXPECT_EQ(countChangeNotifications(options, [](auto& o) { o.setTimeScaleOption(2); }), 1);
    EXPECT_EQ(heard.count(QStringLiteral("videoWidth")), 2);
    EXPECT_EQ(heard.count(QStringLiteral("hasCustomVideoSize")), 2);
    EXPECT_EQ(heard.count(QStringLiteral("canIncludeAudioWhenTimeScaled")), 2);
}

// MARK: - Playback speed

TEST(ExportTimeScale, BackToNormalSpeedResetsTheValue)
{
    XRMovieExportOptions options;
    options.setTimeScaleOption(1);
    options.setTimeScaleValue(200);
    EXPECT_DOUBLE_EQ(options.timeScalar(), 0.5);
    EXPECT_TRUE(options.isUsingTimeScaling());
    options.setTimeScaleOption(0);
    EXPECT_EQ(options.timeScaleValue(), 1.0f);
    EXPECT_DOUBLE_EQ(options.timeScalar(), 1.0);
}

struct AudioWhenScaledCase
{
    const char* name;
    qint32 option;
    float value;
    bool expected;
};

class ExportAudioWhenScaled : public testing::TestWithParam<AudioWhenScaledCase> {};

TEST_P(ExportAudioWhenScaled, FollowsTheLimitsOfEachOption)
{
    XRMovieExportOptions options;
    options.setTimeScaleOption(GetParam().option);
    options.setTimeScaleValue(GetParam().value);
    EXPECT_EQ(options.canIncludeAudioWhenTimeScaled(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportAudioWhenScaled,
                         testing::Values(AudioWhenScaledCase{"normal speed", 0, 1000, true},
                                         AudioWhenScaledCase{"percent 500", 1, 500, false},
                                         AudioWhenScaledCase{"percent 400", 1, 400, true},
                                         AudioWhenScaledCase{"percent 25", 1, 25, true},
                                         AudioWhenScaledCase{"percent 24", 1, 24, false},
                                         AudioWhenScaledCase{"duration factor 4", 2, 4, true},
                                         AudioWhenScaledCase{"speed factor 4", 3, 4, true},
                                         AudioWhenScaledCase{"speed factor above 4", 3, 4.5f, false},
                                         AudioWhenScaledCase{"unknown option", 5, 1, false}),
                         storetest::caseName<AudioWhenScaledCase>);

// MARK: - Validation

TEST(ExportValidation, EmptySizesTakeTheSourceAndAnEmptySpeedIsRefused)
{
    XRMovieExportOptions options;
    options.setVideoOriginalSize({1440, 900});
    QVariant width;
    EXPECT_TRUE(options.validateValue(&width, QStringLiteral("videoWidth"), nullptr));
    EXPECT_EQ(width.toFloat(), 1440.0f);
    QVariant height;
    EXPECT_TRUE(options.validateValue(&height, QStringLiteral("videoHeight"), nullptr));
    EXPECT_EQ(height.toFloat(), 900.0f);

    QVariant speed;
    platform::Error error;
    EXPECT_FALSE(options.validateValue(&speed, QStringLiteral("timeScaleValue"), &error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The time scale value cannot be empty."));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Enter a value that is not blank or zero."));
}

// MARK: - Export interface and archives

TEST(ExportInterface, FirstDictionaryWinsAndOnlyItSurvivesTheArchive)
{
    XRMovieExportOptions options;
    options.setWebMOptions({{XRWebMOptionFileTypeKey, QStringLiteral("webm")}});
    EXPECT_EQ(options.exportAPI(), XRExportAPIWebM);
    options.setAVFOptions({{XRAVFOptionFileTypeKey, QStringLiteral("public.mpeg-4")}});
    EXPECT_EQ(options.exportAPI(), XRExportAPIAVFoundation);

    int heard = 0;
    options.addObserver(QStringLiteral("exportAPI"), 0, [&heard](const QString&, MVObservable*, const QVariantMap&) { ++heard; });
    options.setValue(QVariantMap{{QStringLiteral("looping"), true}}, QStringLiteral("GIFOptions"));
    EXPECT_EQ(heard, 1);

    options.setExportIdentifier(QStringLiteral("H264"));
    options.setFileExtension(QStringLiteral("mp4"));
    options.setFrameRate(60);
    options.setVideoOriginalSize({1280, 720});
    options.setVideoSizeOption(50);
    options.setTimeScaleOption(3);
    options.setTimeScaleValue(2.5f);
    options.setKeepAudioTracksSeparate(true);
    platform::Error error;
    const auto back = roundTrip(options, &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    EXPECT_EQ(back->exportAPI(), XRExportAPIAVFoundation);
    EXPECT_TRUE(back->WebMOptions().isEmpty());
    EXPECT_TRUE(back->GIFOptions().isEmpty());
    EXPECT_EQ(back->AVFOptions(), options.AVFOptions());
    EXPECT_EQ(back->fileExtension(), QStringLiteral("mp4"));
    EXPECT_EQ(back->frameRate(), 60.0);
    EXPECT_EQ(back->videoSize(), QSizeF(640, 360));
    EXPECT_EQ(back->videoOriginalSize(), QSizeF(1280, 720));
    EXPECT_EQ(back->timeScaleValue(), 2.5f);
    EXPECT_TRUE(back->keepAudioTracksSeparate());
    EXPECT_TRUE(back->includeAudio());
    EXPECT_TRUE(back->autosaveName().isEmpty());
}

TEST(ExportInterface, AnArchiveWithoutAnyInterfaceDoesNotDecode)
{
    XRMovieExportOptions options;
    options.setFileExtension(QStringLiteral("mp4"));
    platform::Error error;
    EXPECT_FALSE(roundTrip(options, &error));
    EXPECT_FALSE(error.isNull());
}

TEST(ExportInterface, AskingARecordWithoutInterfaceIsABrokenInvariant)
{
    const auto previous = platform::setAssertionHandler(&throwingAssertionHandler);
    XRMovieExportOptions options;
    EXPECT_THROW(options.exportAPI(), std::logic_error);
    platform::setAssertionHandler(previous);
}

TEST(ExportEquality, ComparesOnlyWhatTheExportPagesChoose)
{
    XRMovieExportOptions a;
    a.setAVFOptions({{XRAVFOptionFileTypeKey, QStringLiteral("public.mpeg-4")}});
    a.setExportIdentifier(QStringLiteral("H264"));
    XRMovieExportOptions b(a);
    b.setFrameRate(12);
    b.setIncludeAudio(false);
    b.setFileExtension(QStringLiteral("mov"));
    b.setVideoOriginalSize({10, 10});
    b.setPassthroughOptions({{XRPassthroughOptionFileTypeKey, QStringLiteral("x")}});
    EXPECT_TRUE(a == b);

    b.setVideoSizeOption(1000);
    EXPECT_FALSE(a == b);
    a.setVideoSizeOption(1000);
    a.setVideoOriginalSize({10, 10});
    a.setVideoWidth(99);
    EXPECT_FALSE(a == b);
    b.setVideoWidth(99);
    a.setVideoHeight(50);
    b.setVideoHeight(50);
    EXPECT_TRUE(a == b);
    b.setGIFOptions({{QStringLiteral("looping"), true}});
    EXPECT_FALSE(a == b);
}

// MARK: - Saved settings

TEST(ExportSavedSettings, EveryStartingSettingOfTheResourceDecodes)
{
    platform::Error error;
    const QVariantMap resource =
        platform::readPropertyListFile(XRMovieExportOptions::kExportSettingsResourcePath, nullptr, &error).toMap();
    ASSERT_TRUE(resource.contains(XRMovieExportOptions::kH264SettingsAutosaveName)) << qPrintable(error.description());
    for (auto it = resource.cbegin(); it != resource.cend(); ++it) {
        const auto options = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRMovieExportOptions>(it.value().toByteArray(), &error);
        ASSERT_TRUE(options) << qPrintable(it.key()) << ": " << qPrintable(error.description());
        EXPECT_GE(options->exportAPI(), 3u);
    }
}

TEST(ExportSavedSettings, NamesFallBackToTheResourceAndKeepTheirName)
{
    EXPECT_FALSE(XRMovieExportOptions::optionsWithAutosaveName(QString()));
    EXPECT_FALSE(XRMovieExportOptions::optionsWithAutosaveName(QStringLiteral("exportToNowhereSettings")));

    const auto gif = XRMovieExportOptions::optionsWithAutosaveName(QStringLiteral("exportToGIFSettings"));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->exportAPI(), XRExportAPIGIF);
    EXPECT_EQ(gif->autosaveName(), QStringLiteral("exportToGIFSettings"));

    gif->setFrameRate(8);
    gif->updateUserDefaults();
    const auto saved = XRMovieExportOptions::optionsWithAutosaveName(QStringLiteral("exportToGIFSettings"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->frameRate(), 8.0);
    EXPECT_EQ(saved->autosaveName(), QStringLiteral("exportToGIFSettings"));
}

TEST(ExportSavedSettings, DefaultsThatNoLongerDecodeFallBackToTheResource)
{
    auto& defaults = platform::UserDefaultsStore::standard();
    const auto previous = platform::setAssertionHandler(&throwingAssertionHandler);
    ASSERT_TRUE(defaults.setValue(XRMovieExportOptions::kDefaultSettingsAutosaveName, QByteArray("damaged")));
    ASSERT_TRUE(defaults.setValue(XRMovieExportOptions::kH264SettingsAutosaveName, QStringLiteral("not even data")));

    std::shared_ptr<XRMovieExportOptions> options;
    EXPECT_NO_THROW(options = XRMovieExportOptions::defaultOptions());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->exportAPI(), XRExportAPIAVFoundation);
    EXPECT_EQ(options->autosaveName(), XRMovieExportOptions::kH264SettingsAutosaveName);

    // A saved record without any export interface is just as unreadable.
    XRMovieExportOptions empty;
    platform::Error error;
    ASSERT_TRUE(defaults.setValue(XRMovieExportOptions::kDefaultSettingsAutosaveName,
                                  platform::KeyedArchiver::archivedData(empty.copy(), &error)));
    EXPECT_NO_THROW(options = XRMovieExportOptions::defaultOptions());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->exportAPI(), XRExportAPIAVFoundation);

    defaults.removeValue(XRMovieExportOptions::kDefaultSettingsAutosaveName);
    defaults.removeValue(XRMovieExportOptions::kH264SettingsAutosaveName);
    platform::setAssertionHandler(previous);
}

// MARK: - Data rates and hardware

struct RateCase
{
    const char* name;
    double (*rate)(int, int, double, double);
    int width;
    int height;
    double quality;
    double frameRate;
    double expected;
};

class ExportDataRate : public testing::TestWithParam<RateCase> {};

TEST_P(ExportDataRate, MatchesTheSuggestedRate)
{
    const RateCase& c = GetParam();
    EXPECT_NEAR(c.rate(c.width, c.height, c.quality, c.frameRate), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportDataRate,
    testing::Values(RateCase{"H264 full HD", XRExportAVFStandardH264VideoDataRateForQuality, 1920, 1080, 0.6, 30, 11.2},
                    RateCase{"H264 8K clamped", XRExportAVFStandardH264VideoDataRateForQuality, 7680, 4320, 1.0, 60, 312},
                    RateCase{"HEVC 8K", XRExportAVFStandardHEVCVideoDataRateForQuality, 7680, 4320, 1.0, 60, 187.2},
                    RateCase{"H264 tiny at least one", XRExportAVFStandardH264VideoDataRateForQuality, 160, 120, 0, 15, 1},
                    RateCase{"H264 quality above one", XRExportAVFStandardH264VideoDataRateForQuality, 1920, 1080, 3, 30, 16},
                    RateCase{"YouTube 720p60", XRExportYouTubeH264VideoDataRateForQuality, 1280, 720, 0.2, 60, 18},
                    RateCase{"YouTube 720p30", XRExportYouTubeH264VideoDataRateForQuality, 1280, 720, 0.9, 30, 10},
                    RateCase{"YouTube 4K25", XRExportYouTubeH264VideoDataRateForQuality, 3840, 2160, 0.5, 25, 45},
                    RateCase{"YouTube small", XRExportYouTubeH264VideoDataRateForQuality, 640, 480, 0.5, 60, 5},
                    RateCase{"Vimeo 1440p30", XRExportVimeoH264VideoDataRateForQuality, 2560, 1440, 0.5, 30, 30},
                    RateCase{"Vimeo 1080p30", XRExportVimeoH264VideoDataRateForQuality, 1920, 1080, 0.5, 30, 20}),
    storetest::caseName<RateCase>);

TEST(ExportHardware, OnlyTheNamedProcessorFamiliesCompressInHardware)
{
    EXPECT_FALSE(XRMacSupportsHWAcceleratedVideoCompression()) << "no family known before the provider is installed";
    for (const auto& [family, expected] : std::vector<std::pair<QString, bool>>{
             {"i7", true}, {"i9", true}, {"Xeon", true}, {"i5", false}, {"Ryzen", false}, {"", false}}) {
        XRSetProcessorFamilyProvider([family = family] { return family; });
        EXPECT_EQ(XRMacSupportsHWAcceleratedVideoCompression(), expected) << qPrintable(family);
    }
    XRSetProcessorFamilyProvider({});
    EXPECT_FALSE(XRMacSupportsHWAcceleratedHEVC());
    EXPECT_FALSE(XRMacSupportsHWAcceleratedProResCompression());
}
