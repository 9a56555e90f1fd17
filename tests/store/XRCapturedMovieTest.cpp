#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "tests/common/RecordingPackageFixture.h"
#include "TestCaseNames.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using storetest::caseName;
using storetest::RecordingPackage;

namespace {

std::shared_ptr<XRCapturedMovie> open(const RecordingPackage& package, platform::Error* error = nullptr)
{
    platform::Error local;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), error ? error : &local);
    return movie;
}

// --- validity ---

struct ValidityCase {
    const char* name;
    bool info, video, index, events, eventsIndex;
    const char* reason;  // null: valid
};

class XRCapturedMovieValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(XRCapturedMovieValidity, RefusesAPackageMissingARequiredFile)
{
    const ValidityCase& c = GetParam();
    RecordingPackage package;
    package.writeMinimal();
    if (c.events)
        package.writeEvents();
    if (c.events && !c.eventsIndex)
        package.remove(QStringLiteral("Events.index"));
    if (!c.info)
        package.remove(QStringLiteral("Info.plist"));
    if (!c.video)
        package.remove(QStringLiteral("Video"));
    if (!c.index)
        package.remove(QStringLiteral("Video.index"));

    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    if (!c.reason) {
        EXPECT_TRUE(movie) << qPrintable(error.description());
        return;
    }
    ASSERT_FALSE(movie);
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -203);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The recording is invalid."));
    EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason).arg(package.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, XRCapturedMovieValidity,
    testing::Values(
        ValidityCase{"complete without events", true, true, true, false, false, nullptr},
        ValidityCase{"complete with events", true, true, true, true, true, nullptr},
        ValidityCase{"no info", false, true, true, false, false, "This captured movie %1 does not have a video info file."},
        ValidityCase{"no video", true, false, true, false, false, "This captured movie %1 does not have a video data file!"},
        ValidityCase{"no index", true, true, false, false, false, "This captured movie %1 does not have a video index file!"},
        ValidityCase{"no info and no video", false, false, true, false, false,
                     "This captured movie %1 does not have a video info file."},
        ValidityCase{"events without index", true, true, true, true, false,
                     "This captured movie %1 does not have an events index file!"}),
    caseName<ValidityCase>);

TEST(XRCapturedMovie, OpensAPackageAndAnswersItsPathsAndFacts)
{
    RecordingPackage package(QStringLiteral("My Clip.v2.plmovie"));
    package.writeMinimal();
    // A path through "." and ".." and a trailing slash names the same package.
    const QString roundabout = package.root() + QStringLiteral("/./sub/../My Clip.v2.plmovie/");
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(roundabout, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());

    EXPECT_EQ(movie->movieFolderPath(), package.path());
    EXPECT_EQ(movie->name(), QStringLiteral("My Clip.v2"));
    EXPECT_EQ(movie->videoDataPath(), package.file(QStringLiteral("Video")));
    EXPECT_EQ(movie->videoIndexPath(), package.file(QStringLiteral("Video.index")));
    EXPECT_EQ(movie->cameraPath(), package.file(QStringLiteral("Camera.mov")));
    EXPECT_EQ(movie->eventsIndexPath(), package.file(QStringLiteral("Events.index")));
    EXPECT_EQ(movie->cursorPath(), package.file(QStringLiteral("Cursor")));
    EXPECT_EQ(movie->optionsPath(), package.file(QStringLiteral("Options")));
    EXPECT_EQ(movie->quickLookImagePath(), package.file(QStringLiteral("QuickLook/Preview.jpg")));
    EXPECT_TRUE(movie->videoDataExists());
    EXPECT_FALSE(movie->cameraExists());
    EXPECT_FALSE(movie->eventsExists());

    EXPECT_EQ(movie->version(), 3);
    EXPECT_EQ(movie->numberOfFrames(), std::uint64_t(RecordingPackage::kFrames));
    EXPECT_DOUBLE_EQ(movie->duration(), (RecordingPackage::kFrames - 1) / RecordingPackage::kFrameRate);
    EXPECT_EQ(movie->originalSize(), (XRCapturedMovieInfo::Size{RecordingPackage::kWidth, RecordingPackage::kHeight}));
    EXPECT_EQ(movie->croppedDimensions(), movie->originalSize());

    // Files added after opening are seen at once.
    package.writeFile(QStringLiteral("Camera.mov"), "x");
    EXPECT_TRUE(movie->cameraExists());

    // A copy is the same object, so it keys a dictionary.
    EXPECT_EQ(movie->copy().get(), movie.get());
    EXPECT_EQ(movie->description(),
              QString::asprintf("<XRCapturedMovie: %p> My Clip.v2", static_cast<const void*>(movie.get())));
}

TEST(XRCapturedMovie, NotesAVanishedVideoInItsLog)
{
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    movie->videoDataPath();
    package.remove(QStringLiteral("Video"));
    EXPECT_EQ(movie->videoDataPath(), package.file(QStringLiteral("Video")));
    EXPECT_TRUE(movie->renamingLog().contains(QStringLiteral("ERROR!! VideoDataPath is now nil!!!")));
    movie->insertRenameLogMessageAboutUnexpectedDeletion();
    EXPECT_TRUE(movie->renamingLog().endsWith(
        QString(30, '-') + QStringLiteral("\nThe folder watcher detected the movie's video data path no longer exists.\n") +
        QString(30, '-') + QStringLiteral("\n")));
}

// --- audio names ---

struct AudioCase {
    const char* name;
    bool mov, m4a;
    const char* expected;
    bool exists;
};

class XRCapturedMovieAudio : public testing::TestWithParam<AudioCase> {};

TEST_P(XRCapturedMovieAudio, PrefersTheOlderMovFileWhenItExists)
{
    const AudioCase& c = GetParam();
    RecordingPackage package;
    package.writeMinimal();
    for (const QString& stream : {QStringLiteral("System Audio"), QStringLiteral("Microphone Audio")}) {
        if (c.mov)
            package.writeFile(stream + QStringLiteral(".mov"), "mov");
        if (c.m4a)
            package.writeFile(stream + QStringLiteral(".m4a"), "m4a!");
    }
    auto movie = open(package);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->systemAudioPath(), package.file(QStringLiteral("System Audio") + QLatin1String(c.expected)));
    EXPECT_EQ(movie->microphoneAudioPath(), package.file(QStringLiteral("Microphone Audio") + QLatin1String(c.expected)));
    EXPECT_EQ(movie->systemAudioExists(), c.exists);
    EXPECT_EQ(movie->microphoneAudioExists(), c.exists);
    EXPECT_EQ(movie->hasSystemAudio(), c.exists);
    EXPECT_EQ(movie->hasMicrophoneAudio(), c.exists);
    // Both audio files count towards the disk space.
    const std::uint64_t audioBytes = c.mov ? 3 : c.m4a ? 4 : 0;
    EXPECT_EQ(movie->diskSpace(), movie->videoDataSize() + 2 * audioBytes);
}

INSTANTIATE_TEST_SUITE_P(Names, XRCapturedMovieAudio,
                         testing::Values(AudioCase{"neither", false, false, ".m4a", false},
                                         AudioCase{"m4a only", false, true, ".m4a", true},
                                         AudioCase{"mov only", true, false, ".mov", true},
                                         AudioCase{"both", true, true, ".mov", true}),
                         caseName<AudioCase>);

// --- trimmed durations ---

struct TrimCase {
    const char* name;
    double start, end, timeScaleValue;
    qint64 timeScaleOption;
    double trimmed;  // < 0: the full duration
};

class XRCapturedMovieTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(XRCapturedMovieTrim, UsesTheTrimPointsOnlyWhenTheEndIsSetAndNotBeforeTheStart)
{
    const TrimCase& c = GetParam();
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(c.start);
    movie->options()->setTrimEndTime(c.end);
    auto time = std::make_shared<XRMovieTimeOptions>();
    time->setTimeScaleOption(c.timeScaleOption);
    time->setTimeScaleValue(c.timeScaleValue);
    movie->options()->setTimeOptions(time);
    const double expected = c.trimmed < 0 ? movie->duration() : c.trimmed;
    EXPECT_DOUBLE_EQ(movie->trimmedDuration(), expected);
    EXPECT_DOUBLE_EQ(movie->trimmedAndScaledDuration(), expected * time->timeScalar());
}

INSTANTIATE_TEST_SUITE_P(Points, XRCapturedMovieTrim,
                         testing::Values(TrimCase{"end not set", 12, 0, 1, 0, -1},
                                         TrimCase{"end before start", 12, 10, 1, 0, -1},
                                         TrimCase{"start 2 end 10", 2, 10, 1, 0, 8},
                                         TrimCase{"end equal start", 5, 5, 1, 0, 0},
                                         TrimCase{"scaled by the time options", 2, 10, 200, 1, 8}),
                         caseName<TrimCase>);

TEST(XRCapturedMovie, CroppedDimensionsFollowACustomCrop)
{
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    movie->options()->setCrop(XRCapturedMovieCrop::cropToRect({2, 3, 20, 10}));
    EXPECT_EQ(movie->croppedDimensions(), (XRCapturedMovieInfo::Size{20, 10}));
}

// --- renaming ---

struct BadNameCase {
    const char* name;
    const char* proposal;
    const char* description;
};

class XRCapturedMovieBadName : public testing::TestWithParam<BadNameCase> {};

TEST_P(XRCapturedMovieBadName, IsRefusedAndLeavesTheFolderInPlace)
{
    const BadNameCase& c = GetParam();
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    platform::Error error;
    EXPECT_FALSE(movie->renameTo(QString::fromUtf8(c.proposal), &error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -202);
    EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.description));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Choose a different name."));
    EXPECT_EQ(movie->movieFolderPath(), package.path());
    EXPECT_TRUE(QFileInfo(package.path()).isDir());
    EXPECT_EQ(QDir(package.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Demo.plmovie")});
}

constexpr const char* kSlash = "The movie name cannot contain the forward slash '/' character.";
constexpr const char* kInvalid = "The movie cannot be renamed because the given new name is invalid.";

INSTANTIATE_TEST_SUITE_P(
    Names, XRCapturedMovieBadName,
    testing::Values(BadNameCase{"slash", "a/b", kSlash}, BadNameCase{"parent by slash", "../Escaped", kSlash},
                    BadNameCase{"dot", ".", kInvalid}, BadNameCase{"dot dot", "..", kInvalid},
                    BadNameCase{"newline", "Line\nBreak", kInvalid}, BadNameCase{"tab", "Tab\tName", kInvalid}),
    caseName<BadNameCase>);

TEST(XRCapturedMovie, RenameMovesThePackageAndAnnouncesTheName)
{
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    int announced = 0;
    auto observation = movie->addObserver(QStringLiteral("name"), foundation::NSKeyValueObservingOptionNew,
                                          [&](const QString&, MVObservable*, const QVariantMap&) { ++announced; });
    platform::Error error;
    // Composed and decomposed forms of the same name are both accepted as they stand.
    ASSERT_TRUE(movie->renameTo(QStringLiteral("Caf\u00e9 Demo"), &error)) << qPrintable(error.description());
    const QString newPath = package.root() + QStringLiteral("/Caf\u00e9 Demo.plmovie");
    EXPECT_EQ(movie->movieFolderPath(), newPath);
    EXPECT_EQ(movie->name(), QStringLiteral("Caf\u00e9 Demo"));
    EXPECT_GE(announced, 1);
    EXPECT_TRUE(QFileInfo(newPath + QStringLiteral("/Video")).isFile());
    EXPECT_FALSE(QFileInfo::exists(package.path()));
    EXPECT_TRUE(movie->renamingLog().contains(QStringLiteral("succeeded")));
    // The Info and Options files follow the package: their sizes and saves use the new folder.
    EXPECT_GT(movie->videoDataSize(), 0u);
    ASSERT_TRUE(movie->options()->save(&error)) << qPrintable(error.description());
    EXPECT_TRUE(QFileInfo(newPath + QStringLiteral("/Options")).isFile());
    EXPECT_FALSE(QFileInfo::exists(package.path()));
    movie->removeObserver(observation);
}

TEST(XRCapturedMovie, RenameNeverReplacesAnExistingFolder)
{
    for (const bool emptyTarget : {true, false}) {
        RecordingPackage package;
        package.writeMinimal();
        const QString target = package.root() + QStringLiteral("/Taken.plmovie");
        ASSERT_TRUE(QDir().mkpath(target));
        if (!emptyTarget)
            QFile(target + QStringLiteral("/Info.plist")).open(QIODevice::WriteOnly);
        auto movie = open(package);
        ASSERT_TRUE(movie);
        platform::Error error;
        EXPECT_FALSE(movie->renameTo(QStringLiteral("Taken"), &error));
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(movie->movieFolderPath(), package.path());
        EXPECT_EQ(movie->name(), QStringLiteral("Demo"));
        EXPECT_TRUE(QFileInfo(package.path() + QStringLiteral("/Video")).isFile());
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), emptyTarget ? 0 : 1);
    }
}

TEST(XRCapturedMovie, RenameToTheEmptyNameFailsWithoutAnError)
{
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    platform::Error error(QStringLiteral("Stale"), 1);
    EXPECT_FALSE(movie->renameTo(QString(), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(movie->movieFolderPath(), package.path());

    QString proposal;
    EXPECT_TRUE(movie->validateName(&proposal, &error));
    EXPECT_EQ(proposal, QStringLiteral("Demo"));
}

// --- preview image ---

class XRCapturedMoviePreview : public testing::Test
{
protected:
    void TearDown() override { XRCapturedMovie::setPreviewFrameHook(&XRFrameRetriever::previewImage); }
};

TEST_F(XRCapturedMoviePreview, IsARedPlaceholderWhenNoFrameCanBeReadAndNothingIsWritten)
{
    RecordingPackage package;
    package.writeMinimal();
    auto movie = open(package);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(QFile::remove(package.file(QStringLiteral("Video"))));  // no frame retriever can open it now
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        XRCapturedMovieQuickLookImageDidChangeNotificationName, movie.get(), [&](const platform::Notification&) { ++posted; });
    movie->resetQuickLookImage();
    EXPECT_EQ(posted, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    const platform::Image image = movie->quickLookImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSizeF(400, 300));
    EXPECT_EQ(image.representations().first().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(QFileInfo::exists(movie->quickLookImagePath()));
}

TEST_F(XRCapturedMoviePreview, IsMadeFromTheFrameAtTheTrimStartAndStoredAsJpeg)
{
    RecordingPackage package;
    package.writeMinimal();
    double askedSeconds = -1;
    int asked = 0;
    XRCapturedMovie::setPreviewFrameHook([&](XRCapturedMovie&, double seconds) -> std::optional<QImage> {
        askedSeconds = seconds;
        ++asked;
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        return frame;
    });
    auto movie = open(package);
    ASSERT_TRUE(movie);
    movie->options()->setTrimStartTime(0.2);  // remakes the preview at once
    EXPECT_EQ(asked, 1);
    EXPECT_DOUBLE_EQ(askedSeconds, 0.2);
    EXPECT_TRUE(QFileInfo(movie->quickLookImagePath()).isFile());
    EXPECT_EQ(movie->quickLookImage().size(), QSizeF(64, 48));
    EXPECT_EQ(asked, 1);  // cached
    movie->options()->setTrimStartTime(0.2);  // unchanged: nothing is remade
    EXPECT_EQ(asked, 1);

    // A second model of the same package reads the stored JPEG instead of asking for a frame.
    auto second = open(package);
    ASSERT_TRUE(second);
    const platform::Image stored = second->quickLookImage();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored.size(), QSizeF(64, 48));
    EXPECT_LT(std::abs(stored.representations().first().pixelColor(5, 5).blue() - 255), 8);
}

// --- camera audio ---

QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

QByteArray atom(const char* type, const QByteArray& payload)
{
    return be32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray trak(const char* subtype, std::uint32_t mediaStart)
{
    const QByteArray mdhd = atom("mdhd", be32(0) + be32(0) + be32(0) + be32(44100) + be32(88200) + be32(0));
    const QByteArray hdlr = atom("hdlr", be32(0) + QByteArray("mhlr") + QByteArray(subtype, 4) + be32(0) + be32(0) +
                                             be32(0) + QByteArray("\x05Media", 6));
    const QByteArray edts = atom("edts", atom("elst", be32(0) + be32(1) + be32(1000) + be32(mediaStart) + be32(0x00010000)));
    return atom("trak", atom("tkhd", QByteArray(84, '\0')) + edts + atom("mdia", mdhd + hdlr));
}

QByteArray cameraMovie(bool withSound)
{
    const QByteArray ftyp = atom("ftyp", QByteArray("qt  ") + be32(0x200) + QByteArray("qt  "));
    QByteArray tracks = trak("vide", 0);
    if (withSound)
        tracks += trak("soun", 2048);
    return ftyp + atom("moov", atom("mvhd", QByteArray(100, '\0')) + tracks);
}

struct CameraCase {
    const char* name;
    const char* contents;  // null: no Camera.mov; "video", "sound" or raw bytes
    bool result, audio;
    std::uint64_t start;
};

class XRCapturedMovieCameraAudio : public testing::TestWithParam<CameraCase> {};

TEST_P(XRCapturedMovieCameraAudio, FindsTheSoundTrackAndWhereItsMediaStarts)
{
    const CameraCase& c = GetParam();
    RecordingPackage package;
    package.writeMinimal();
    if (c.contents) {
        const QByteArray contents = QByteArray(c.contents);
        package.writeFile(QStringLiteral("Camera.mov"), contents == "video"   ? cameraMovie(false)
                                                        : contents == "sound" ? cameraMovie(true)
                                                                              : contents);
    }
    auto movie = open(package);
    ASSERT_TRUE(movie);
    bool audio = !c.audio;
    std::uint64_t start = 99;
    platform::Error error;
    EXPECT_EQ(movie->cameraContainsAudioTrack(&audio, &start, &error), c.result);
    EXPECT_EQ(audio, c.audio);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(error.isNull(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Movies, XRCapturedMovieCameraAudio,
                         testing::Values(CameraCase{"no camera", nullptr, true, false, 0},
                                         CameraCase{"video only", "video", true, false, 0},
                                         CameraCase{"video and sound", "sound", true, true, 2048},
                                         CameraCase{"not a movie", "garbage bytes here", false, false, 0}),
                         caseName<CameraCase>);

TEST(XRCapturedMovie, ConstantStringsAreWhatPeersCompare)
{
    EXPECT_EQ(XRCapturedMovieQuickLookImageDidChangeNotificationName, QStringLiteral("XRCapturedMovieQuickLookImageDidChange"));
    EXPECT_EQ(XRCapturedMovie::kPackageExtension, QStringLiteral("plmovie"));
}

}  // namespace
