#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/library/XRFrameRetriever.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"
#include "tests/common/RecordingPackageFixture.h"
#include "TestCaseNames.h"

#include <gtest/gtest.h>

using storetest::caseName;
using storetest::RecordingPackage;

namespace {

std::shared_ptr<XRCapturedMovie> openWithOptions(const RecordingPackage& package, const QVariantMap* options)
{
    package.writeMinimal();
    if (options) {
        platform::Error error;
        EXPECT_TRUE(platform::writePropertyListFile(package.file(QStringLiteral("Options")), *options,
                                                    platform::PropertyListFormat::Xml, &error));
    }
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    EXPECT_TRUE(movie) << qPrintable(error.description());
    return movie;
}

void expectDefaults(const XRCapturedMovieOptions& options)
{
    EXPECT_EQ(options.trimStartTime(), 0.0);
    EXPECT_EQ(options.trimEndTime(), 0.0);
    EXPECT_EQ(*options.crop(), *XRCapturedMovieCrop::noCrop());
    EXPECT_FALSE(options.hasCustomCrop());
    EXPECT_EQ(options.displayName(), QStringLiteral(""));
    EXPECT_FALSE(options.displayName().isNull());
    EXPECT_EQ(options.copyright(), QStringLiteral(""));
    EXPECT_EQ(options.movieDescription(), QStringLiteral(""));
    EXPECT_EQ(*options.videoOptions(), XRMovieVideoOptions());
    EXPECT_EQ(*options.audioOptions(), XRMovieAudioOptions());
    EXPECT_EQ(*options.timeOptions(), XRMovieTimeOptions());
    ASSERT_TRUE(options.emblemOptions());
    ASSERT_TRUE(options.cameraOptions());
    EXPECT_EQ(options.mouseOptions()->visualizerStyleID(), XRMouseOptions::optionsFromUserDefaults()->visualizerStyleID());
    ASSERT_TRUE(options.keyboardOptions());
}

TEST(XRCapturedMovieOptions, APackageWithoutOptionsOpensWithDefaults)
{
    RecordingPackage package;
    auto movie = openWithOptions(package, nullptr);
    ASSERT_TRUE(movie);
    expectDefaults(*movie->options());
    EXPECT_FALSE(QFileInfo::exists(package.file(QStringLiteral("Options"))));
}

TEST(XRCapturedMovieOptions, SavingAndLoadingGivesBackEveryValue)
{
    RecordingPackage package;
    auto movie = openWithOptions(package, nullptr);
    ASSERT_TRUE(movie);
    auto options = movie->options();
    options->setDisplayName(QStringLiteral("Launch demo"));
    options->setCopyright(QStringLiteral("\u00a9 2026 Tessaro"));
    options->setMovieDescription(QStringLiteral("Line one\nline two"));
    options->setTrimStartTime(1.5);
    options->setTrimEndTime(7.25);
    options->setCrop(XRCapturedMovieCrop::cropToRect({4, 2, 16, 8}));
    auto video = std::make_shared<XRMovieVideoOptions>();
    video->setUserGammaValue(1.4);
    options->setVideoOptions(video);
    auto audio = std::make_shared<XRMovieAudioOptions>();
    audio->setSystemAudioVolume(0.25);
    audio->setMicrophoneAudioDelay(-1.5);
    options->setAudioOptions(audio);
    auto time = std::make_shared<XRMovieTimeOptions>();
    time->setTimeScaleOption(2);
    time->setTimeScaleValue(3.0);
    options->setTimeOptions(time);
    auto mouse = std::make_shared<XRMouseOptions>();
    mouse->setVisualizerStyleID(QStringLiteral("ripple"));
    options->setMouseOptions(mouse);
    platform::Error error;
    ASSERT_TRUE(options->save(&error)) << qPrintable(error.description());

    platform::PropertyListFormat format;
    const QVariantMap file =
        platform::readPropertyListFile(package.file(QStringLiteral("Options")), &format, nullptr).toMap();
    EXPECT_EQ(format, platform::PropertyListFormat::Xml);
    for (const char* key : {"displayName", "copyright", "movieDescription", "trimStartTime", "trimEndTime",
                            "videoOptions", "audioOptions", "timeOptions", "emblemOptions", "cameraOptions",
                            "mouseOptions", "keyboardOptions", "crop"})
        EXPECT_TRUE(file.contains(QString::fromUtf8(key))) << key;
    EXPECT_EQ(file.size(), 13);

    auto reopened = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(reopened);
    auto loaded = reopened->options();
    EXPECT_EQ(loaded->displayName(), QStringLiteral("Launch demo"));
    EXPECT_EQ(loaded->copyright(), QStringLiteral("\u00a9 2026 Tessaro"));
    EXPECT_EQ(loaded->movieDescription(), QStringLiteral("Line one\nline two"));
    EXPECT_EQ(loaded->trimStartTime(), 1.5);
    EXPECT_EQ(loaded->trimEndTime(), 7.25);
    EXPECT_EQ(loaded->crop()->cropRect(), (XRCropRect{4, 2, 16, 8}));
    EXPECT_TRUE(loaded->hasCustomCrop());
    EXPECT_EQ(*loaded->videoOptions(), *video);
    EXPECT_EQ(*loaded->audioOptions(), *audio);
    EXPECT_EQ(*loaded->timeOptions(), *time);
    EXPECT_EQ(loaded->mouseOptions()->visualizerStyleID(), QStringLiteral("ripple"));
    EXPECT_DOUBLE_EQ(reopened->trimmedDuration(), 5.75);
}

TEST(XRCapturedMovieOptions, ARecordThatCannotBeUnarchivedTakesItsDefault)
{
    RecordingPackage package;
    auto gamma = std::make_shared<XRMovieVideoOptions>();
    gamma->setUserGammaValue(1.8);
    const QVariantMap file = {
        {XRCapturedMovieVideoOptionsKey, QByteArray("garbage")},
        // An archive of another record under the audio key.
        {XRCapturedMovieAudioOptionsKey, platform::KeyedArchiver::archivedData(gamma, nullptr)},
        {XRCapturedMovieTrimStartTimeKey, 3.0},
    };
    auto movie = openWithOptions(package, &file);
    ASSERT_TRUE(movie);
    EXPECT_EQ(*movie->options()->videoOptions(), XRMovieVideoOptions());
    EXPECT_EQ(*movie->options()->audioOptions(), XRMovieAudioOptions());
    EXPECT_EQ(movie->options()->trimStartTime(), 3.0);
}

struct OlderKeysCase {
    const char* name;
    QVariantMap file;
    std::function<void(const XRCapturedMovieOptions&)> check;
};

class XRCapturedMovieOptionsOlderKeys : public testing::TestWithParam<OlderKeysCase> {};

TEST_P(XRCapturedMovieOptionsOlderKeys, AreReadAndOverrideTheRecords)
{
    RecordingPackage package;
    auto movie = openWithOptions(package, &GetParam().file);
    ASSERT_TRUE(movie);
    GetParam().check(*movie->options());
}

QByteArray archivedAudioWithDelay(double delay)
{
    auto audio = std::make_shared<XRMovieAudioOptions>();
    audio->setSystemAudioDelay(delay);
    audio->setSystemAudioVolume(1.5);
    return platform::KeyedArchiver::archivedData(audio, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, XRCapturedMovieOptionsOlderKeys,
    testing::Values(
        OlderKeysCase{"metadata dictionary",
                      {{QStringLiteral("metadata"), QVariantMap{{QStringLiteral("displayName"), QStringLiteral("Old")},
                                                                {QStringLiteral("copyright"), QStringLiteral("C")},
                                                                {QStringLiteral("movieDescription"), QStringLiteral("D")}}}},
                      [](const XRCapturedMovieOptions& o) {
                          EXPECT_EQ(o.displayName(), QStringLiteral("Old"));
                          EXPECT_EQ(o.copyright(), QStringLiteral("C"));
                          EXPECT_EQ(o.movieDescription(), QStringLiteral("D"));
                      }},
        OlderKeysCase{"top level wins over metadata",
                      {{QStringLiteral("copyright"), QStringLiteral("Top")},
                       {QStringLiteral("metadata"), QVariantMap{{QStringLiteral("displayName"), QStringLiteral("Old")}}}},
                      [](const XRCapturedMovieOptions& o) {
                          EXPECT_EQ(o.displayName(), QStringLiteral(""));
                          EXPECT_EQ(o.copyright(), QStringLiteral("Top"));
                      }},
        OlderKeysCase{"crop rect truncated",
                      {{QStringLiteral("cropRect"), QStringLiteral("{{10.9, 20.2}, {300.7, 100}}")}},
                      [](const XRCapturedMovieOptions& o) {
                          EXPECT_EQ(o.crop()->mode(), XRMovieCropModeFixed);
                          EXPECT_EQ(o.crop()->cropRect(), (XRCropRect{10, 20, 300, 100}));
                      }},
        OlderKeysCase{"crop rect too thin",
                      {{QStringLiteral("cropRect"), QStringLiteral("{{10.9, 20.2}, {0.5, 100}}")}},
                      [](const XRCapturedMovieOptions& o) { EXPECT_FALSE(o.hasCustomCrop()); }},
        OlderKeysCase{"crop rect beyond 32 bits",
                      {{QStringLiteral("cropRect"), QStringLiteral("{{0, 0}, {1e300, 100}}")}},
                      [](const XRCapturedMovieOptions& o) { EXPECT_FALSE(o.hasCustomCrop()); }},
        OlderKeysCase{"gamma", {{QStringLiteral("userGammaValue"), 1.7}},
                      [](const XRCapturedMovieOptions& o) { EXPECT_DOUBLE_EQ(o.videoOptions()->userGammaValue(), 1.7); }},
        OlderKeysCase{"negative delay becomes zero over the record",
                      {{QStringLiteral("audioOptions"), archivedAudioWithDelay(2.0)},
                       {QStringLiteral("systemAudioDelay"), -1.25},
                       {QStringLiteral("microphoneAudioVolume"), -0.5},
                       {QStringLiteral("microphoneAudioDelay"), 0.75}},
                      [](const XRCapturedMovieOptions& o) {
                          EXPECT_EQ(o.audioOptions()->systemAudioDelay(), 0.0);
                          EXPECT_EQ(o.audioOptions()->systemAudioVolume(), 1.5);
                          EXPECT_EQ(o.audioOptions()->microphoneAudioVolume(), 0.0);
                          EXPECT_EQ(o.audioOptions()->microphoneAudioDelay(), 0.75);
                      }},
        OlderKeysCase{"time scale",
                      {{QStringLiteral("timeScaleOption"), 1}, {QStringLiteral("timeScaleValue"), 150.0}},
                      [](const XRCapturedMovieOptions& o) {
                          EXPECT_EQ(o.timeOptions()->timeScaleOption(), 1);
                          EXPECT_EQ(o.timeOptions()->timeScaleValue(), 150.0);
                      }}),
    caseName<OlderKeysCase>);

TEST(XRCapturedMovieOptions, OlderMetadataStandsAtTheTopLevelOnceSaved)
{
    RecordingPackage package;
    const QVariantMap file = {{QStringLiteral("metadata"), QVariantMap{{QStringLiteral("displayName"), QStringLiteral("Old")}}}};
    auto movie = openWithOptions(package, &file);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(movie->options()->save(nullptr));
    const QVariantMap saved = platform::readPropertyListFile(package.file(QStringLiteral("Options")), nullptr, nullptr).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("displayName")).toString(), QStringLiteral("Old"));
    EXPECT_FALSE(saved.contains(QStringLiteral("metadata")));
}

TEST(XRCapturedMovieOptions, AnUnreadableFileIsSetAsideAndTheRecordingStillOpens)
{
    for (const QByteArray& contents : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>trim"),
                                       platform::writePropertyList(QStringLiteral("a string"),
                                                                   platform::PropertyListFormat::Xml, nullptr)}) {
        RecordingPackage package;
        package.writeMinimal();
        package.writeFile(QStringLiteral("Options"), contents);
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        expectDefaults(*movie->options());
        QFile aside(package.file(QStringLiteral("Options.unreadable")));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), contents);
        EXPECT_FALSE(QFileInfo::exists(package.file(QStringLiteral("Options"))));

        // A second bad file does not replace the first one kept aside.
        package.writeFile(QStringLiteral("Options"), "again");
        ASSERT_TRUE(XRCapturedMovie::initWithMovieFolderPath(package.path(), &error));
        EXPECT_TRUE(QFileInfo::exists(package.file(QStringLiteral("Options 2.unreadable"))));
    }
}

TEST(XRCapturedMovieOptions, AFailedSaveIsReportedWithTheWritersError)
{
    RecordingPackage package;
    auto movie = openWithOptions(package, nullptr);
    ASSERT_TRUE(movie);
    // A folder where the file should be: the write cannot replace it (root included).
    ASSERT_TRUE(QDir().mkpath(package.file(QStringLiteral("Options"))));
    movie->options()->setDisplayName(QStringLiteral("Lost"));
    platform::Error error;
    EXPECT_FALSE(movie->options()->save(&error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -201);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Tessaro could not save options for the recording because of an error."));
    EXPECT_TRUE(error.localizedRecoverySuggestion().startsWith(QStringLiteral("Please click \"Email Support\" and send an email to ")));
    EXPECT_TRUE(error.localizedRecoverySuggestion().endsWith(
        QStringLiteral(" so we can find the cause of this issue and help you work around it. We'll get back to you quickly.")));
    EXPECT_TRUE(error.underlyingError().has_value());
    EXPECT_TRUE(QFileInfo(package.file(QStringLiteral("Options"))).isDir());
}

TEST(XRCapturedMovieOptions, OnlyRealChangesOfTrimStartOrCropRemakeThePreview)
{
    RecordingPackage package;
    const QVariantMap file = {{QStringLiteral("trimStartTime"), 2.0},
                              {QStringLiteral("cropRect"), QStringLiteral("{{0, 0}, {8, 8}}")}};
    int made = 0;
    XRCapturedMovie::setPreviewFrameHook([&](XRCapturedMovie&, double) -> std::optional<QImage> {
        ++made;
        return std::nullopt;
    });
    auto movie = openWithOptions(package, &file);
    ASSERT_TRUE(movie);
    EXPECT_EQ(made, 0);  // loading does not touch the preview
    auto options = movie->options();
    options->setTrimStartTime(2.0);
    options->setCrop(XRCapturedMovieCrop::cropToRect({0, 0, 8, 8}));
    EXPECT_EQ(made, 0);
    options->setTrimStartTime(2.5);
    EXPECT_EQ(made, 1);
    options->setCrop(XRCapturedMovieCrop::noCrop());
    EXPECT_EQ(made, 2);
    XRCapturedMovie::setPreviewFrameHook(&XRFrameRetriever::previewImage);
}

TEST(XRCapturedMovieOptions, HasCustomCropIsAnnouncedWithTheCrop)
{
    RecordingPackage package;
    auto movie = openWithOptions(package, nullptr);
    ASSERT_TRUE(movie);
    auto options = movie->options();
    int announced = 0;
    auto observation = options->addObserver(QStringLiteral("hasCustomCrop"), foundation::NSKeyValueObservingOptionNew,
                                            [&](const QString&, MVObservable*, const QVariantMap&) { ++announced; });
    options->setValue(QVariant::fromValue(MVObservablePtr(XRCapturedMovieCrop::cropToRect({0, 0, 4, 4}))),
                      QStringLiteral("crop"));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(options->hasCustomCrop());
    options->removeObserver(observation);
}

struct StyleCase {
    const char* name;
    const char* mouseStyle;
    const char* styleID;
    const char* type;
    bool exists, expected;
};

class XRCapturedMovieOptionsStyle : public testing::TestWithParam<StyleCase> {};

TEST_P(XRCapturedMovieOptionsStyle, UsesAnExistingStyleNamedByItsOptions)
{
    const StyleCase& c = GetParam();
    RecordingPackage package;
    auto movie = openWithOptions(package, nullptr);
    ASSERT_TRUE(movie);
    auto mouse = std::make_shared<XRMouseOptions>();
    mouse->setVisualizerStyleID(QString::fromUtf8(c.mouseStyle));
    movie->options()->setMouseOptions(mouse);
    auto keyboard = std::make_shared<XRKeyboardOptions>();
    keyboard->setVisualizerStyleID(QStringLiteral("typewriter"));
    movie->options()->setKeyboardOptions(keyboard);
    XRCapturedMovieOptions::setStyleExistsHook([&](const QString&, const QString&) { return c.exists; });
    EXPECT_EQ(movie->options()->usesVisualizerStyleWithID(QString::fromUtf8(c.styleID), QString::fromUtf8(c.type)),
              c.expected);
    XRCapturedMovieOptions::setStyleExistsHook({});
}

INSTANTIATE_TEST_SUITE_P(Styles, XRCapturedMovieOptionsStyle,
                         testing::Values(StyleCase{"mouse named", "ripple", "ripple", "mouse", true, true},
                                         StyleCase{"mouse other", "ripple", "halo", "mouse", true, false},
                                         StyleCase{"mouse unnamed default", "", "default", "mouse", true, true},
                                         StyleCase{"style gone", "ripple", "ripple", "mouse", false, false},
                                         StyleCase{"keyboard named", "", "typewriter", "keyboard", true, true},
                                         StyleCase{"unknown type", "ripple", "ripple", "pen", true, false}),
                         caseName<StyleCase>);

TEST(XRCapturedMovieOptions, KeyStringsAreWhatTheFileHolds)
{
    const std::pair<QString, const char*> keys[] = {
        {XRMovieMetadataDisplayNameKey, "displayName"},
        {XRMovieMetadataCopyrightKey, "copyright"},
        {XRMovieMetadataDescriptionKey, "description"},
        {XRCapturedMovieTrimStartTimeKey, "trimStartTime"},
        {XRCapturedMovieTrimEndTimeKey, "trimEndTime"},
        {XRCapturedMovieVideoOptionsKey, "videoOptions"},
        {XRCapturedMovieAudioOptionsKey, "audioOptions"},
        {XRCapturedMovieTimeOptionsKey, "timeOptions"},
        {XRCapturedMovieEmblemOptionsKey, "emblemOptions"},
        {XRCapturedMovieCameraOptionsKey, "cameraOptions"},
        {XRCapturedMovieMouseOptionsKey, "mouseOptions"},
        {XRCapturedMovieKeyboardOptionsKey, "keyboardOptions"},
        {XRCapturedMovieCropKey, "crop"},
        {XRCapturedMovieMetadataKey, "metadata"},
        {XRCapturedMovieUserGammaValueKey, "userGammaValue"},
        {XRCapturedMovieSystemAudioVolumeKey, "systemAudioVolume"},
        {XRCapturedMovieMicrophoneAudioVolumeKey, "microphoneAudioVolume"},
        {XRCapturedMovieSystemAudioDelayKey, "systemAudioDelay"},
        {XRCapturedMovieMicrophoneAudioDelayKey, "microphoneAudioDelay"},
        {XRCapturedMovieTimeScaleOptionKey, "timeScaleOption"},
        {XRCapturedMovieTimeScaleValueKey, "timeScaleValue"},
    };
    for (const auto& [constant, text] : keys)
        EXPECT_EQ(constant, QString::fromUtf8(text));
}

}  // namespace
