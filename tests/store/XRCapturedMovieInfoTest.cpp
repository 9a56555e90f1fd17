#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "tests/common/RecordingPackageFixture.h"
#include "TestCaseNames.h"

#include <gtest/gtest.h>

using storetest::caseName;
using storetest::RecordingPackage;

namespace {

TEST(XRCapturedMovieInfo, ReadsEveryFactFromTheFileAndTheVideoHeader)
{
    RecordingPackage package;
    package.writeMinimal();
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    EXPECT_EQ(movie->identifier(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(movie->date(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(movie->recordedWithTessaroVersion(), 1234);
    EXPECT_EQ(movie->captureRate(), 29);
    EXPECT_FLOAT_EQ(movie->averageCaptureRate(), 0.0f);
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasAudio());
    EXPECT_TRUE(movie->hasMouseEvents());
    EXPECT_FALSE(movie->hasKeyboardEvents());
    EXPECT_TRUE(movie->framesContainCursor());
    EXPECT_FALSE(movie->hasCamera());
    EXPECT_EQ(movie->colorProfileData(), QByteArray("icc-profile-bytes"));
    EXPECT_EQ(movie->videoCodec(), XRVideoCodecPLJ1);
    // Never merged at stop ("isValid" NO, no duration or count in the file): the header tells the length.
    EXPECT_EQ(movie->numberOfFrames(), std::uint64_t(RecordingPackage::kFrames));
    EXPECT_GT(movie->duration(), 0.0);
    EXPECT_EQ(movie->info()->originalWidth(), RecordingPackage::kWidth);
    EXPECT_EQ(movie->info()->originalHeight(), RecordingPackage::kHeight);
    EXPECT_EQ(movie->videoDataSize(), std::uint64_t(QFileInfo(package.file(QStringLiteral("Video"))).size()));
    EXPECT_EQ(movie->diskSpace(), movie->videoDataSize());
}

TEST(XRCapturedMovieInfo, MergingAtStopKeepsTheStartValuesAndAddsTheResults)
{
    RecordingPackage package;
    package.writeMinimal();
    const QString path = package.file(QStringLiteral("Info.plist"));
    XRCapturedMovieInfo::mergeResultsAtStop(path, 29.5f, 12.25, 368, {{QStringLiteral("dropped"), 2}});
    platform::PropertyListFormat format;
    const QVariantMap merged = platform::readPropertyListFile(path, &format, nullptr).toMap();
    EXPECT_EQ(format, platform::PropertyListFormat::Xml);
    EXPECT_EQ(merged.value(XRCapturedMovieIsValidKey), QVariant(true));
    EXPECT_DOUBLE_EQ(merged.value(XRCapturedMovieDurationKey).toDouble(), 12.25);
    EXPECT_EQ(merged.value(XRCapturedMovieNumberOfFramesKey).toLongLong(), 368);
    EXPECT_EQ(merged.value(XRCapturedMoviePerformanceStatsKey).toMap().value(QStringLiteral("dropped")).toInt(), 2);
    EXPECT_EQ(merged.value(XRCapturedMovieUUIDKey), RecordingPackage::standardInfo().value(XRCapturedMovieUUIDKey));

    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), nullptr);
    ASSERT_TRUE(movie);
    EXPECT_FLOAT_EQ(movie->averageCaptureRate(), 29.5f);
    // The video header, not the merged values, gives the length.
    EXPECT_EQ(movie->numberOfFrames(), std::uint64_t(RecordingPackage::kFrames));
}

struct EventFlagsCase {
    const char* name;
    int mouseKey;     // -1 absent, else the value
    int keyboardKey;  // -1 absent, else the value
    bool eventsFile;
    bool mouse, keyboard;
};

class XRCapturedMovieInfoEventFlags : public testing::TestWithParam<EventFlagsCase> {};

TEST_P(XRCapturedMovieInfoEventFlags, FollowTheKeysOrWhenEitherIsMissingTheEventsFile)
{
    const EventFlagsCase& c = GetParam();
    RecordingPackage package;
    QVariantMap info = RecordingPackage::standardInfo();
    info.remove(XRCapturedMovieHasMouseEventsKey);
    info.remove(XRCapturedMovieHasKeyboardEventsKey);
    if (c.mouseKey >= 0)
        info.insert(XRCapturedMovieHasMouseEventsKey, bool(c.mouseKey));
    if (c.keyboardKey >= 0)
        info.insert(XRCapturedMovieHasKeyboardEventsKey, bool(c.keyboardKey));
    package.writeInfo(info);
    package.writeVideo();
    if (c.eventsFile)
        package.writeEvents();
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    EXPECT_EQ(movie->hasMouseEvents(), c.mouse);
    EXPECT_EQ(movie->hasKeyboardEvents(), c.keyboard);
}

INSTANTIATE_TEST_SUITE_P(Keys, XRCapturedMovieInfoEventFlags,
                         testing::Values(EventFlagsCase{"neither key with events", -1, -1, true, true, true},
                                         EventFlagsCase{"neither key without events", -1, -1, false, false, false},
                                         EventFlagsCase{"mouse key only with events", 1, -1, true, true, true},
                                         EventFlagsCase{"mouse key only without events", 1, -1, false, false, false},
                                         EventFlagsCase{"both keys win over the file", 0, 1, true, false, true}),
                         caseName<EventFlagsCase>);

struct VersionCase {
    const char* name;
    QVariant value;
    qint64 expected;
};

class XRCapturedMovieInfoVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(XRCapturedMovieInfoVersion, IsTheStringsIntegerValue)
{
    RecordingPackage package;
    QVariantMap info = RecordingPackage::standardInfo();
    if (GetParam().value.isValid())
        info.insert(XRCapturedMoviePLVersionKey, GetParam().value);
    else
        info.remove(XRCapturedMoviePLVersionKey);
    package.writeInfo(info);
    package.writeVideo();
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), nullptr);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->recordedWithTessaroVersion(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Strings, XRCapturedMovieInfoVersion,
                         testing::Values(VersionCase{"digits", QStringLiteral("1234"), 1234},
                                         VersionCase{"not numeric", QStringLiteral("abc"), 0},
                                         VersionCase{"leading number", QStringLiteral("56b7"), 56},
                                         VersionCase{"missing", QVariant(), 0}),
                         caseName<VersionCase>);

struct RefusalCase {
    const char* name;
    const char* removedKey;
    const char* description;
    const char* reason;  // %1: the folder's name
};

class XRCapturedMovieInfoRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(XRCapturedMovieInfoRefusal, RefusesAFileWithoutARequiredValue)
{
    const RefusalCase& c = GetParam();
    RecordingPackage package;
    QVariantMap info = RecordingPackage::standardInfo();
    info.remove(QString::fromUtf8(c.removedKey));
    package.writeInfo(info);
    package.writeVideo();
    platform::Error error;
    EXPECT_FALSE(XRCapturedMovie::initWithMovieFolderPath(package.path(), &error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -203);
    EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.description));
    EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason).arg(QStringLiteral("Demo.plmovie")));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, XRCapturedMovieInfoRefusal,
    testing::Values(RefusalCase{"no uuid", "uuid", "The recording is invalid.",
                                "The captured movie %1 is missing critical information from its video info file."},
                    RefusalCase{"no date", "date", "The recording is invalid.",
                                "The captured movie %1 is missing critical information from its video info file."},
                    RefusalCase{"no colour profile", "colorProfileData",
                                "The recording is missing color data and cannot be read.",
                                "The captured movie %1 is missing the color profile from its video info file."}),
    caseName<RefusalCase>);

TEST(XRCapturedMovieInfo, RefusesAFileThatIsNotAPropertyListDictionary)
{
    for (const QByteArray& contents : {QByteArray("not a plist"),
                                       platform::writePropertyList(QVariantList{1, 2}, platform::PropertyListFormat::Xml, nullptr)}) {
        RecordingPackage package;
        package.writeMinimal();
        package.writeFile(QStringLiteral("Info.plist"), contents);
        platform::Error error;
        EXPECT_FALSE(XRCapturedMovie::initWithMovieFolderPath(package.path(), &error));
        EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    }
}

TEST(XRCapturedMovieInfo, PassesOnTheStreamersErrorForADamagedIndex)
{
    RecordingPackage package;
    package.writeMinimal();
    package.writeFile(QStringLiteral("Video.index"), QByteArray(7, '\x01'));
    platform::Error error;
    EXPECT_FALSE(XRCapturedMovie::initWithMovieFolderPath(package.path(), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_NE(error.code(), -203);
}

TEST(XRCapturedMovieInfo, KeyStringsAreWhatTheFileHolds)
{
    const std::pair<QString, const char*> keys[] = {
        {XRCapturedMovieUUIDKey, "uuid"},
        {XRCapturedMoviePLVersionKey, "tessaroVersion"},
        {XRCapturedMovieDateKey, "date"},
        {XRCapturedMovieCaptureRateKey, "captureRate"},
        {XRCapturedMovieScaleKey, "scale"},
        {XRCapturedMovieWidthKey, "width"},
        {XRCapturedMovieHeightKey, "height"},
        {XRCapturedMovieHasVideoKey, "hasVideo"},
        {XRCapturedMovieHasAudioKey, "hasAudio"},
        {XRCapturedMovieIsValidKey, "isValid"},
        {XRCapturedMovieHasMouseEventsKey, "canHaveMouseEvents"},
        {XRCapturedMovieHasKeyboardEventsKey, "canHaveKeyboardEvents"},
        {XRCapturedMovieFramesContainCursor, "framesContainCursor"},
        {XRCapturedMovieColorProfileData, "colorProfileData"},
        {XRCapturedMovieAverageCaptureRateKey, "averageCaptureRate"},
        {XRCapturedMovieDurationKey, "duration"},
        {XRCapturedMovieNumberOfFramesKey, "numberOfFrames"},
        {XRCapturedMoviePerformanceStatsKey, "performanceStats"},
    };
    for (const auto& [constant, text] : keys)
        EXPECT_EQ(constant, QString::fromUtf8(text));
}

}  // namespace
