#include "LibraryTestSupport.h"

#include "app/store/library/XRFileDeletingRecoveryAttempter.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/library/XRMovieRepairingRecoveryAttempter.h"
#include "platform/Bundle.h"


using namespace librarytest;

namespace {

constexpr int kRepair = 0;
constexpr int kNotNow = 1;
constexpr int kDeleteRecording = 2;
constexpr int kEmailSupport = 3;
constexpr int kOk = 0;

std::uint64_t indexedFrames(const QString& package)
{
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePathForReading(QDir(package).filePath(QStringLiteral("Video")),
                                                                    false, &error);
    EXPECT_TRUE(streamer) << qPrintable(error.description());
    return streamer ? streamer->frameIndex()->numberOfFrames() : 0;
}

struct DamageCase {
    const char* name;
    std::function<void(const QString& package)> damage;
    std::uint64_t framesAfterRepair;
};

class RepairOfDamage : public LibraryTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(RepairOfDamage, RebuildsTheIndexAndListsTheRecordingAgain)
{
    const QString path = writePackage(m_movies, QStringLiteral("Damaged"), newUuid(), day(1));
    GetParam().damage(path);
    ASSERT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{path});
    ASSERT_TRUE(library().capturedMovies().empty());

    m_answers = {kRepair, kOk};
    library().askToRepairMovieAtPath(path);
    ASSERT_TRUE(spinUntil([&] { return !m_finished.empty(); }));

    ASSERT_EQ(m_sheets.size(), 2u);
    EXPECT_EQ(m_sheets[0].buttons, QStringList({QStringLiteral("Repair"), QStringLiteral("Not Now"),
                                                QStringLiteral("Delete Recording"), QStringLiteral("Email Support")}));
    EXPECT_FALSE(m_sheets[0].notice);
    EXPECT_EQ(m_sheets[1].message, QStringLiteral("Repairing the recording succeeded!"));
    EXPECT_TRUE(m_sheets[1].notice) << "a success is no warning";
    // While the index was rebuilt the sheet could not be dismissed.
    ASSERT_EQ(m_panels.size(), 1u);
    EXPECT_EQ(m_panels[0].message, QStringLiteral("Repairing\u2026"));
    ASSERT_EQ(m_panels[0].buttons.size(), 1u);
    EXPECT_FALSE(m_panels[0].buttons[0].enabled);
    EXPECT_TRUE(m_panels[0].buttons[0].hidden);
    EXPECT_TRUE(m_panels[0].animating);
    EXPECT_TRUE(m_lastPanel->isClosed());

    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(m_finished, std::vector<std::shared_ptr<XRCapturedMovie>>{movie});
    EXPECT_TRUE(library().pathsOfMoviesNeedingReindexing().isEmpty());
    EXPECT_EQ(indexedFrames(path), GetParam().framesAfterRepair);
    EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("Video.index-new"))));
    EXPECT_TRUE(m_presented.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, RepairOfDamage,
    testing::Values(
        DamageCase{"IndexCut", [](const QString& p) { cutIndex(p); }, storetest::RecordingPackage::kFrames},
        DamageCase{"IndexRemoved",
                   [](const QString& p) { QFile::remove(QDir(p).filePath(QStringLiteral("Video.index"))); },
                   storetest::RecordingPackage::kFrames},
        // The index points past the end of the video: the rebuilt one keeps the whole records before the cut.
        DamageCase{"LastVideoRecordCut", [](const QString& p) { cutFile(QDir(p).filePath(QStringLiteral("Video")), 3); },
                   storetest::RecordingPackage::kFrames - 1}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

using XRCapturedMovieRepairTest = LibraryTest;

TEST_F(XRCapturedMovieRepairTest, NotNowLeavesThePackageAsItWas)
{
    const QString path = writePackage(m_movies, QStringLiteral("Damaged"), newUuid(), day(1));
    const QString index = QDir(path).filePath(QStringLiteral("Video.index"));
    cutIndex(path);
    const qint64 size = QFileInfo(index).size();

    m_answers = {kNotNow};
    library().askToRepairMovieAtPath(path);
    spinFor(100);
    EXPECT_TRUE(m_panels.empty());
    EXPECT_EQ(QFileInfo(index).size(), size);
    EXPECT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{path});
}

TEST_F(XRCapturedMovieRepairTest, VideoThatCannotBeOpenedIsReportedWithTheEmailOffer)
{
    const QString path = writePackage(m_movies, QStringLiteral("Broken"), newUuid(), day(1));
    QFile video(QDir(path).filePath(QStringLiteral("Video")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly | QIODevice::Truncate));
    video.write("not a video file at all");
    video.close();
    QFile::remove(QDir(path).filePath(QStringLiteral("Video.index")));

    library().repairMovieAtPath(path);
    ASSERT_EQ(m_presented.size(), 1u);
    EXPECT_EQ(m_presented[0].code(), XRFrameStreamer::kErrorCannotOpenVideo);
    EXPECT_EQ(m_presented[0].userInfo().value(XRCapturedMovieManager::kEmailErrorKey), QVariant(true));
    EXPECT_EQ(m_beeps, 1);
    EXPECT_TRUE(m_panels.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("Video.index"))));
}

TEST_F(XRCapturedMovieRepairTest, OfferCanDeleteTheRecordingOrWriteToSupport)
{
    const QString path = writePackage(m_movies, QStringLiteral("Unwanted ") + newUuid(), newUuid(), day(1));
    cutIndex(path);
    ASSERT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{path});

    m_answers = {kEmailSupport};
    library().askToRepairMovieAtPath(path);
    ASSERT_EQ(m_emails.size(), 1u);
    const QString body = m_emails[0];
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hello Morvane!\n\nA movie I recorded was apparently damaged")));
    EXPECT_TRUE(body.contains(QStringLiteral(" -\u00A0I have already tried to repair it, and it succeded. (Yay!)\n")));
    EXPECT_EQ(body.count(QStringLiteral(" -\u00A0")), 6);
    EXPECT_EQ(body.count(QStringLiteral("\t\u2022\u2022\u2022\u2022\u2022\u2022\u2022 FILL IN ANSWER")), 3);
    EXPECT_TRUE(body.endsWith(QStringLiteral("\n\n\n\nThanks for looking into this!\n")));

    m_answers = {kDeleteRecording};
    library().askToRepairMovieAtPath(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(library().pathsOfMoviesNeedingReindexing().isEmpty());
    EXPECT_TRUE(m_presented.empty());
}

TEST_F(XRCapturedMovieRepairTest, RepairingAttempterRepairsOnlyForItsFirstOption)
{
    const QString path = writePackage(m_movies, QStringLiteral("Damaged"), newUuid(), day(1));
    cutIndex(path);
    library();
    ASSERT_EQ(&XRCapturedMovieManager::sharedInstance(), &library());
    EXPECT_EQ(XRMovieRepairingRecoveryAttempter::options(), QStringList({QStringLiteral("Repair"), QStringLiteral("Not Now")}));

    const platform::Error error(platform::kApplicationErrorDomain, -1401, {{platform::NSFilePathErrorKey, path}});
    XRMovieRepairingRecoveryAttempter attempter;
    EXPECT_TRUE(attempter.attemptRecoveryFromError(error, kNotNow));
    spinFor(100);
    EXPECT_TRUE(m_panels.empty());

    m_answers = {kOk};
    std::optional<bool> recovered;
    attempter.attemptRecoveryFromError(error, kRepair, [&](bool didRecover) { recovered = didRecover; });
    EXPECT_EQ(recovered, true);
    ASSERT_TRUE(spinUntil([&] { return !m_finished.empty(); }));
    EXPECT_TRUE(library().capturedMovieAtPath(path));
}

struct DeletingCase {
    const char* name;
    int option;
    enum Target { File, FileAsText, Folder, None } target;
    bool expected;
    bool removed;
};

class FileDeletingAttempter : public testing::TestWithParam<DeletingCase> {};

TEST_P(FileDeletingAttempter, RemovesOnlyASingleFileForItsSecondOption)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("Camera.mov"));
    const QString folder = root.filePath(QStringLiteral("Package.plmovie"));
    QDir().mkpath(folder);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile inside(QDir(folder).filePath(QStringLiteral("Video")));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    }
    QVariantMap info;
    QString target;
    switch (GetParam().target) {
    case DeletingCase::File:
        target = file;
        info.insert(platform::NSURLErrorKey, QUrl::fromLocalFile(file));
        break;
    case DeletingCase::FileAsText:
        target = file;
        info.insert(platform::NSURLErrorKey, QUrl::fromLocalFile(file).toString());
        break;
    case DeletingCase::Folder:
        target = folder;
        info.insert(platform::NSURLErrorKey, QUrl::fromLocalFile(folder));
        break;
    case DeletingCase::None:
        target = file;
        break;
    }
    XRFileDeletingRecoveryAttempter attempter;
    std::optional<bool> recovered;
    attempter.attemptRecoveryFromError(platform::Error(platform::kApplicationErrorDomain, -1401, info),
                                       GetParam().option, [&](bool didRecover) { recovered = didRecover; });
    EXPECT_EQ(recovered, GetParam().expected);
    EXPECT_EQ(QFileInfo::exists(target), !GetParam().removed);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Video"))));
}

INSTANTIATE_TEST_SUITE_P(Options, FileDeletingAttempter,
                         testing::Values(DeletingCase{"FirstOptionKeepsTheFile", 0, DeletingCase::File, true, false},
                                         DeletingCase{"SecondOptionRemovesTheFile", 1, DeletingCase::File, true, true},
                                         DeletingCase{"UrlGivenAsText", 1, DeletingCase::FileAsText, true, true},
                                         DeletingCase{"FolderIsNotRemoved", 1, DeletingCase::Folder, false, false},
                                         DeletingCase{"NoUrl", 1, DeletingCase::None, true, false}),
                         [](const testing::TestParamInfo<DeletingCase>& info) { return std::string(info.param.name); });

// The export process sends errors naming a file to remove; the attempter is attached only for what this side
// knows may go.
struct AttachCase {
    const char* name;
    const char* url;  // relative to the test's root folder; "" for no URL
    bool attached;
};

class FileDeletingAttempterAttach : public testing::TestWithParam<AttachCase> {};

TEST_P(FileDeletingAttempterAttach, OnlyForTheExportDestinationOrARegularFileInThePackage)
{
    QTemporaryDir root;
    const QString package = root.filePath(QStringLiteral("Demo.plmovie"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/QuickLook")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("Elsewhere"))));
    for (const char* name : {"Demo.plmovie/Camera.mov", "Demo.plmovie/QuickLook/Preview.jpg", "Export.mp4",
                             "Elsewhere/Notes.txt"}) {
        QFile file(root.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("Elsewhere/Notes.txt")),
                            QDir(package).filePath(QStringLiteral("Link.mov"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("Elsewhere")), QDir(package).filePath(QStringLiteral("Folder"))));

    const QString target = root.filePath(QString::fromUtf8(GetParam().url));
    const QStringList options{QStringLiteral("OK"), QStringLiteral("Remove")};
    QVariantMap info{{platform::NSLocalizedRecoveryOptionsErrorKey, options}};
    if (*GetParam().url)
        info.insert(platform::NSURLErrorKey, QUrl::fromLocalFile(target));
    platform::Error error(platform::kApplicationErrorDomain, -1401, info);

    EXPECT_EQ(XRFileDeletingRecoveryAttempter::attachToError(error, root.filePath(QStringLiteral("Export.mp4")), package),
              GetParam().attached);
    const auto attempter = MVErrorRecoveryAttempter::fromError(error);
    ASSERT_EQ(bool(attempter), GetParam().attached);
    if (!GetParam().attached) {
        EXPECT_FALSE(error.userInfo().contains(platform::NSLocalizedRecoveryOptionsErrorKey));
        return;
    }
    EXPECT_EQ(error.userInfo().value(platform::NSLocalizedRecoveryOptionsErrorKey).toStringList(), options);
    EXPECT_TRUE(attempter->recoverFromError(error, XRFileDeletingRecoveryAttempter::kRemoveOption));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("Elsewhere/Notes.txt"))));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileDeletingAttempterAttach,
    testing::Values(AttachCase{"ExportDestination", "Export.mp4", true},
                    AttachCase{"ExportDestinationSpelledOtherwise", "Elsewhere/../Export.mp4", true},
                    AttachCase{"FileInThePackage", "Demo.plmovie/Camera.mov", true},
                    AttachCase{"FileDeeperInThePackage", "Demo.plmovie/QuickLook/Preview.jpg", true},
                    AttachCase{"ThePackageItself", "Demo.plmovie", false},
                    AttachCase{"FolderInThePackage", "Demo.plmovie/QuickLook", false},
                    AttachCase{"LinkInThePackage", "Demo.plmovie/Link.mov", false},
                    AttachCase{"FileBehindALinkedFolder", "Demo.plmovie/Folder/Notes.txt", false},
                    AttachCase{"OutOfThePackageByDots", "Demo.plmovie/../Elsewhere/Notes.txt", false},
                    AttachCase{"FileElsewhere", "Elsewhere/Notes.txt", false},
                    AttachCase{"Missing", "Demo.plmovie/Gone.mov", false},
                    AttachCase{"NoUrl", "", false}),
    [](const testing::TestParamInfo<AttachCase>& info) { return std::string(info.param.name); });

}  // namespace
