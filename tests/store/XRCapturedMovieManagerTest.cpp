#include "LibraryTestSupport.h"
#include "TestCaseNames.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace librarytest;

namespace {

struct PackageCheckCase {
    const char* name;
    const char* relativePath;
    std::function<void(const QString& path)> make;
    bool expected;
};

class IsCapturedMovieAtPath : public testing::TestWithParam<PackageCheckCase> {};

TEST_P(IsCapturedMovieAtPath, WantsAFolderWithTheExactExtension)
{
    QTemporaryDir root;
    const QString path = root.filePath(QString::fromUtf8(GetParam().relativePath));
    if (GetParam().make)
        GetParam().make(path);
    EXPECT_EQ(XRCapturedMovieManager::isCapturedMovieAtPath(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, IsCapturedMovieAtPath,
    testing::Values(
        PackageCheckCase{"Folder", "Demo.plmovie", [](const QString& p) { QDir().mkpath(p); }, true},
        PackageCheckCase{"FolderWithTrailingSlash", "Demo.plmovie/", [](const QString& p) { QDir().mkpath(p); }, true},
        PackageCheckCase{"LinkToFolder", "Link.plmovie",
                         [](const QString& p) {
                             QDir().mkpath(p + QStringLiteral("-target"));
                             QFile::link(p + QStringLiteral("-target"), p);
                         },
                         true},
        PackageCheckCase{"PlainFile", "Demo.plmovie",
                         [](const QString& p) {
                             QFile f(p);
                             f.open(QIODevice::WriteOnly);
                         },
                         false},
        PackageCheckCase{"CapitalExtension", "Demo.PLMOVIE", [](const QString& p) { QDir().mkpath(p); }, false},
        PackageCheckCase{"OtherExtension", "Demo.mov", [](const QString& p) { QDir().mkpath(p); }, false},
        PackageCheckCase{"Missing", "Gone.plmovie", nullptr, false}),
    [](const testing::TestParamInfo<PackageCheckCase>& info) { return std::string(info.param.name); });

TEST(CapturedMovieIdentifier, IsTheUuidOfTheInfoFileOrNothing)
{
    storetest::RecordingPackage package;
    EXPECT_TRUE(XRCapturedMovieManager::identifierOfMovieAtPath(package.path()).isNull());
    package.writeInfo();
    EXPECT_EQ(XRCapturedMovieManager::identifierOfMovieAtPath(package.path()),
              QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    QVariantMap withoutUuid = storetest::RecordingPackage::standardInfo();
    withoutUuid.remove(XRCapturedMovieUUIDKey);
    package.writeInfo(withoutUuid);
    EXPECT_TRUE(XRCapturedMovieManager::identifierOfMovieAtPath(package.path()).isNull());
    package.writeFile(QStringLiteral("Info.plist"), "not a property list");
    EXPECT_TRUE(XRCapturedMovieManager::identifierOfMovieAtPath(package.path()).isNull());
}

// Other programs' code and the interface match these texts, several of which differ from their constant's name.
TEST(CapturedMovieManagerNames, AreTheTextsOthersMatch)
{
    const std::pair<QString, const char*> names[] = {
        {XRCapturedMoviesDidChangeNotificationName, "XRCapturedMoviesDidChangeNotificationName"},
        {XRCapturedMovieWillBeDeletedNotificationName, "XRCapturedMovieWillBeDeletedNotification"},
        {XRDidFinishRecordingMovieNotification, "XRDidFinishRecordingMovie"},
        {XRDidFinishRecordingMovieKey, "movie"},
        {XRCapturedMovieManager::kMoviesFolderPathKey, "moviesFolderPath"},
        {XRCapturedMovieManager::kEmailErrorKey, "email"},
    };
    for (const auto& [constant, text] : names)
        EXPECT_EQ(constant, QString::fromLatin1(text));
}

using XRCapturedMovieManagerTest = LibraryTest;

TEST_F(XRCapturedMovieManagerTest, ListsPackagesNewestFirstAndSetsDamagedOnesAside)
{
    const QString older = writePackage(m_movies, QStringLiteral("Older"), newUuid(), day(1));
    const QString newer = writePackage(m_movies, QStringLiteral("Newer"), newUuid(), day(9));
    const QString cut = writePackage(m_movies, QStringLiteral("Cut"), newUuid(), day(5));
    cutIndex(cut);
    const QString unindexed = writePackage(m_movies, QStringLiteral("Unindexed"), newUuid(), day(6));
    QFile::remove(QDir(unindexed).filePath(QStringLiteral("Video.index")));
    // Neither is a recording: no video, and no identifier.
    const QString noVideo = writePackage(m_movies, QStringLiteral("NoVideo"), newUuid(), day(7));
    QFile::remove(QDir(noVideo).filePath(QStringLiteral("Video")));
    const QString noUuid = writePackage(m_movies, QStringLiteral("NoUuid"), newUuid(), day(8));
    QFile::remove(QDir(noUuid).filePath(QStringLiteral("Info.plist")));
    QDir().mkpath(moviePath(QStringLiteral("Shouting")).replace(QStringLiteral(".plmovie"), QStringLiteral(".PLMOVIE")));

    const auto movies = library().capturedMovies();
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0]->movieFolderPath(), newer);
    EXPECT_EQ(movies[1]->movieFolderPath(), older);
    QStringList needing = library().pathsOfMoviesNeedingReindexing();
    needing.sort();
    EXPECT_EQ(needing, QStringList({cut, unindexed}));

    EXPECT_EQ(library().capturedMovieWithUUID(movies[1]->identifier()), movies[1]);
    EXPECT_EQ(library().capturedMovieWithName(QStringLiteral("Newer")), movies[0]);
    EXPECT_EQ(library().capturedMovieAtPath(older + QLatin1Char('/')), movies[1]);
    EXPECT_EQ(library().capturedMovieAtPath(cut), nullptr);
    EXPECT_EQ(library().capturedMovieWithUUID(newUuid()), nullptr);
}

// A kill between writing an atomic replace's new file and renaming it leaves the new file in the package; the
// library clears such leftovers once they have settled, and keeps a fresh one, which may be a save under way.
TEST_F(XRCapturedMovieManagerTest, LeftoversOfAnInterruptedSaveGoOnceSettledAndNothingElseDoes)
{
    const QString package = writePackage(m_movies, QStringLiteral("Killed"), newUuid(), day(1));
    const QDir dir(package);
    auto plant = [&](const QString& name, bool settled) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml");
        file.close();
        if (settled) {
            const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
    };
    plant(QStringLiteral(".Info.plist.a1B2c3"), true);
    plant(QStringLiteral(".Options.Zz9Yy8"), true);
    plant(QStringLiteral(".Options.Qq7Ww6"), false);       // written a moment ago
    plant(QStringLiteral(".Options.toolong1"), true);      // not a name our saves use
    plant(QStringLiteral("Notes.Options.a1B2c3"), true);   // nor this

    ASSERT_EQ(library().capturedMovies().size(), 1u);
    EXPECT_FALSE(dir.exists(QStringLiteral(".Info.plist.a1B2c3")));
    EXPECT_FALSE(dir.exists(QStringLiteral(".Options.Zz9Yy8")));
    EXPECT_TRUE(dir.exists(QStringLiteral(".Options.Qq7Ww6")));
    EXPECT_TRUE(dir.exists(QStringLiteral(".Options.toolong1")));
    EXPECT_TRUE(dir.exists(QStringLiteral("Notes.Options.a1B2c3")));
    EXPECT_TRUE(dir.exists(QStringLiteral("Info.plist")));
}

TEST_F(XRCapturedMovieManagerTest, ReloadKeepsKnownModelsAndAnnouncesOnlyChanges)
{
    writePackage(m_movies, QStringLiteral("First"), newUuid(), day(1));
    const auto before = library().capturedMovies();
    ASSERT_EQ(before.size(), 1u);

    library().reloadCapturedMovies();
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(library().capturedMovies(), before);

    writePackage(m_movies, QStringLiteral("Second"), newUuid(), day(2));
    library().reloadCapturedMovies();
    EXPECT_EQ(m_changes, 1);
    const auto after = library().capturedMovies();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], before[0]) << "the known recording is the same object";
}

TEST_F(XRCapturedMovieManagerTest, CopyWithTheSameUuidIsListedOnceBesideItsOriginal)
{
    const QString uuid = newUuid();
    const QString original = writePackage(m_movies, QStringLiteral("Demo"), uuid, day(1));
    const auto originalModel = library().capturedMovieAtPath(original);
    ASSERT_TRUE(originalModel);

    const QString copy = moviePath(QStringLiteral("Demo copy"));
    platform::Error error;
    ASSERT_TRUE(foundation::filetree::copyTree(original, copy, {}, &error)) << qPrintable(error.description());
    library().reloadCapturedMovies();
    library().reloadCapturedMovies();

    const auto movies = library().capturedMovies();
    ASSERT_EQ(movies.size(), 2u);
    QStringList folders{movies[0]->movieFolderPath(), movies[1]->movieFolderPath()};
    QStringList expected{original, copy};
    folders.sort();
    expected.sort();
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(library().capturedMovieAtPath(original), originalModel);
    EXPECT_NE(library().capturedMovieAtPath(copy), originalModel);
    EXPECT_EQ(m_changes, 1) << "the second reload found nothing new";

    // Removing the original drops exactly the original, even though the copy shares its identifier.
    ASSERT_TRUE(foundation::filetree::removeTree(original, &error));
    library().reloadCapturedMovies();
    ASSERT_TRUE(spinUntil([&] { return !m_cancelled.empty(); }));
    EXPECT_EQ(m_cancelled, std::vector<std::shared_ptr<XRCapturedMovie>>{originalModel});
    ASSERT_EQ(library().capturedMovies().size(), 1u);
    EXPECT_EQ(library().capturedMovies()[0]->movieFolderPath(), copy);
}

TEST_F(XRCapturedMovieManagerTest, TrackedPackagesStayListedOnceAcrossReloadsAndRenames)
{
    QTemporaryDir elsewhere;
    const QString outside = writePackage(elsewhere.path(), QStringLiteral("Outside"), newUuid(), day(3));
    const QString inside = writePackage(m_movies, QStringLiteral("Inside"), newUuid(), day(2));
    library();

    const auto tracked = library().trackCapturedMovieAtPath(outside);
    ASSERT_TRUE(tracked);
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(library().trackCapturedMovieAtPath(outside + QLatin1Char('/')), tracked);
    // A package inside the movies folder is found, not tracked a second time.
    EXPECT_EQ(library().trackCapturedMovieAtPath(inside), library().capturedMovieAtPath(inside));
    EXPECT_EQ(library().trackCapturedMovieAtPath(m_root.filePath(QStringLiteral("Nothing.plmovie"))), nullptr);

    library().reloadCapturedMovies();
    ASSERT_EQ(library().capturedMovies().size(), 2u);
    EXPECT_EQ(library().capturedMovies()[0], tracked);

    platform::Error error;
    ASSERT_TRUE(library().renameCapturedMovie(tracked, QStringLiteral("Moved On"), &error))
        << qPrintable(error.description());
    library().reloadCapturedMovies();
    EXPECT_EQ(library().capturedMovieAtPath(QDir(elsewhere.path()).filePath(QStringLiteral("Moved On.plmovie"))),
              tracked);
    EXPECT_EQ(library().capturedMovies().size(), 2u);
}

// Lookups by name go newest first, whichever of the two places a recording came from.
struct SameNameCase {
    const char* name;
    int folderDay;
    int trackedDay;
};

class SameNameInFolderAndTracked : public LibraryTest, public testing::WithParamInterface<SameNameCase> {};

TEST_P(SameNameInFolderAndTracked, FindsTheNewerRecording)
{
    QTemporaryDir elsewhere;
    const QString inFolder = writePackage(m_movies, QStringLiteral("Demo"), newUuid(), day(GetParam().folderDay));
    const QString outside = writePackage(elsewhere.path(), QStringLiteral("Demo"), newUuid(), day(GetParam().trackedDay));
    ASSERT_TRUE(library().trackCapturedMovieAtPath(outside));
    library().reloadCapturedMovies();
    ASSERT_EQ(library().capturedMovies().size(), 2u);
    const auto found = library().capturedMovieWithName(QStringLiteral("Demo"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->movieFolderPath(), GetParam().folderDay > GetParam().trackedDay ? inFolder : outside);
}

INSTANTIATE_TEST_SUITE_P(Places, SameNameInFolderAndTracked,
                         testing::Values(SameNameCase{"NewerInTheFolder", 5, 2}, SameNameCase{"NewerTracked", 2, 5}),
                         [](const testing::TestParamInfo<SameNameCase>& info) { return std::string(info.param.name); });

TEST_F(XRCapturedMovieManagerTest, RenameKeepsTheModelNeverReplacesAFolderAndRaisesNoAlert)
{
    const QString path = writePackage(m_movies, QStringLiteral("Before"), newUuid(), day(1));
    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);

    platform::Error error;
    ASSERT_TRUE(library().renameCapturedMovie(movie, QStringLiteral("After"), &error)) << qPrintable(error.description());
    EXPECT_EQ(movie->name(), QStringLiteral("After"));
    EXPECT_EQ(library().capturedMovieWithName(QStringLiteral("After")), movie);

    const QString taken = moviePath(QStringLiteral("Taken"));
    QDir().mkpath(taken);
    {
        QFile precious(QDir(taken).filePath(QStringLiteral("precious")));
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(library().renameCapturedMovie(movie, QStringLiteral("Taken"), &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_TRUE(QFileInfo::exists(QDir(taken).filePath(QStringLiteral("precious"))));
    EXPECT_EQ(movie->name(), QStringLiteral("After"));

    spinFor(int(kLatency.count()) * 4);
    EXPECT_TRUE(m_alerts.empty());
    library().reloadCapturedMovies();
    EXPECT_EQ(library().capturedMovies(), XRCapturedMovieManagerState::Movies{movie});
}

TEST_F(XRCapturedMovieManagerTest, VideoRemovedFromOutsideIsNamedInAnAlertThenDropped)
{
    const QString kept = writePackage(m_movies, QStringLiteral("Kept"), newUuid(), day(1));
    const QString lost = writePackage(m_movies, QStringLiteral("Lost"), newUuid(), day(2));
    const auto lostModel = library().capturedMovieAtPath(lost);
    ASSERT_EQ(library().capturedMovies().size(), 2u);

    // A new package is not picked up by the watcher: only vanished videos are.
    writePackage(m_movies, QStringLiteral("Arrived"), newUuid(), day(3));
    spinFor(int(kLatency.count()) * 4);
    EXPECT_TRUE(m_alerts.empty());
    EXPECT_EQ(library().capturedMovies().size(), 2u);

    ASSERT_TRUE(QFile::remove(QDir(lost).filePath(QStringLiteral("Video"))));
    ASSERT_TRUE(spinUntil([&] { return !m_alerts.empty(); }));
    EXPECT_EQ(m_alerts, std::vector<QString>{QStringLiteral("The recording \"Lost\" was deleted or moved from outside "
                                                            "of Tessaro.")});
    EXPECT_TRUE(lostModel->renamingLog().contains(QStringLiteral("VideoDataPath is now nil")));
    ASSERT_TRUE(spinUntil([&] { return !m_cancelled.empty(); }));
    EXPECT_EQ(m_cancelled, std::vector<std::shared_ptr<XRCapturedMovie>>{lostModel});
    // The reload after the alert also finds the package that arrived meanwhile.
    EXPECT_EQ(library().capturedMovieAtPath(lost), nullptr);
    EXPECT_TRUE(library().capturedMovieAtPath(kept));
    EXPECT_TRUE(library().capturedMovieWithName(QStringLiteral("Arrived")));
}

TEST_F(XRCapturedMovieManagerTest, WatcherWaitsForAMissingFolderToAppear)
{
    const QString missing = m_root.filePath(QStringLiteral("Later/Movies"));
    ASSERT_TRUE(m_defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, missing));
    EXPECT_TRUE(library().capturedMovies().empty());

    ASSERT_TRUE(QDir().mkpath(missing));
    spinFor(int(kLatency.count()) * 2);
    const QString path = writePackage(missing, QStringLiteral("Late"), newUuid(), day(1));
    spinFor(int(kLatency.count()) * 2);
    library().reloadCapturedMovies();
    ASSERT_TRUE(library().capturedMovieAtPath(path));

    ASSERT_TRUE(QFile::remove(QDir(path).filePath(QStringLiteral("Video"))));
    ASSERT_TRUE(spinUntil([&] { return !m_alerts.empty(); }));
    EXPECT_TRUE(library().capturedMovies().empty());
}

TEST_F(XRCapturedMovieManagerTest, WatcherFollowsANewMoviesFolder)
{
    library();
    QTemporaryDir other;
    const QString path = writePackage(other.path(), QStringLiteral("There"), newUuid(), day(1));
    ASSERT_TRUE(m_defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, other.path()));
    spinFor(50);
    library().reloadCapturedMovies();
    ASSERT_TRUE(library().capturedMovieAtPath(path));

    ASSERT_TRUE(QFile::remove(QDir(path).filePath(QStringLiteral("Video"))));
    ASSERT_TRUE(spinUntil([&] { return !m_alerts.empty(); }));
    EXPECT_TRUE(library().capturedMovies().empty());
}

TEST_F(XRCapturedMovieManagerTest, DeleteAnnouncesTrashesAndCountsAVanishedPackageAsDeleted)
{
    const QString name = QStringLiteral("Trashed ") + newUuid();
    const QString path = writePackage(m_movies, name, newUuid(), day(1));
    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);

    platform::Error error;
    ASSERT_TRUE(library().deleteCapturedMovieAtPath(path, &error)) << qPrintable(error.description());
    EXPECT_EQ(m_willBeDeleted, std::vector<XRCapturedMovie*>{movie.get()});
    EXPECT_FALSE(QFileInfo::exists(path));
    const QString trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/Trash/files/") + name + QStringLiteral(".plmovie");
    EXPECT_TRUE(QFileInfo::exists(QDir(trashed).filePath(QStringLiteral("Video")))) << qPrintable(trashed);
    EXPECT_TRUE(library().capturedMovies().empty());
    EXPECT_EQ(m_changes, 1);
    spinFor(int(kLatency.count()) * 4);
    EXPECT_TRUE(m_alerts.empty());

    // Already gone: still a success, and the library is reloaded.
    const QString gone = writePackage(m_movies, QStringLiteral("Gone"), newUuid(), day(2));
    library().reloadCapturedMovies();
    ASSERT_TRUE(foundation::filetree::removeTree(gone, &error));
    EXPECT_TRUE(library().deleteCapturedMovieAtPath(gone, &error));
    EXPECT_TRUE(library().capturedMovies().empty());
}

TEST_F(XRCapturedMovieManagerTest, FailedTrashMoveKeepsTheRecordingAndExplainsWhy)
{
    const QString path = writePackage(m_movies, QStringLiteral("Stays"), newUuid(), day(1));
    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);

    // A trash that cannot be made: its place is taken by a file.
    QTemporaryDir data;
    QFile blocker(data.filePath(QStringLiteral("Trash")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    platform::Error error;
    const bool deleted = library().deleteCapturedMovieAtPath(path, &error);
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);

    EXPECT_FALSE(deleted);
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Tessaro could not move the recording to the trash due to an error."));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("Stays.plmovie")));
    EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))))
        << qPrintable(error.localizedFailureReason());
    EXPECT_TRUE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("Video"))));
    EXPECT_EQ(library().capturedMovieAtPath(path), movie);

    // The watcher runs again.
    ASSERT_TRUE(QFile::remove(QDir(path).filePath(QStringLiteral("Video"))));
    EXPECT_TRUE(spinUntil([&] { return !m_alerts.empty(); }));
}

TEST_F(XRCapturedMovieManagerTest, ImportMovesEveryPackageItCanAndNeverReplacesOne)
{
    writePackage(m_movies, QStringLiteral("Present"), newUuid(), day(1));
    library();
    QTemporaryDir dropped;
    const QString fresh = writePackage(dropped.path(), QStringLiteral("Fresh"), newUuid(), day(2));
    const QString clash = writePackage(dropped.path(), QStringLiteral("Present"), newUuid(), day(3));

    platform::Error error;
    EXPECT_FALSE(library().importCapturedMoviesAtPaths({clash, fresh + QLatin1Char('/')}, &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_TRUE(QFileInfo::exists(clash)) << "the clashing package stays where it was";
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(library().capturedMovies().size(), 2u);
    EXPECT_TRUE(library().capturedMovieWithName(QStringLiteral("Fresh")));
    EXPECT_EQ(library().capturedMovieWithName(QStringLiteral("Present"))->date(), day(1));

    EXPECT_TRUE(library().importCapturedMoviesAtPaths({}, &error));
}

TEST_F(XRCapturedMovieManagerTest, InstalledStateIsSortedAndIndexedByIdentifier)
{
    storetest::RecordingPackage a(QStringLiteral("A.plmovie"));
    a.writeInfo(packageInfo(QStringLiteral("SAME"), day(1)));
    a.writeVideo();
    storetest::RecordingPackage b(QStringLiteral("B.plmovie"));
    b.writeInfo(packageInfo(QStringLiteral("SAME"), day(4)));
    b.writeVideo();
    auto first = XRCapturedMovie::initWithMovieFolderPath(a.path(), nullptr);
    auto second = XRCapturedMovie::initWithMovieFolderPath(b.path(), nullptr);
    ASSERT_TRUE(first && second);

    library().setState(XRCapturedMovieManagerState({}, {first, second}, {}));
    EXPECT_EQ(m_changes, 1);
    const auto state = library().state();
    EXPECT_EQ(state->capturedMovies(), (XRCapturedMovieManagerState::Movies{second, first}));
    ASSERT_TRUE(state->capturedMoviesByIdentifier());
    EXPECT_EQ(state->capturedMoviesByIdentifier()->value(QStringLiteral("SAME")), second)
        << "the later of two recordings with one identifier is kept";
    EXPECT_EQ(library().capturedMovieWithUUID(QStringLiteral("SAME")), second);
}

}  // namespace
