#include "app/shell/preferences/XRPrefsRecordingViewController.h"
#include "app/shell/progress/XRProgressPanel.h"

#include "PanesTestSupport.h"
#include "tests/store/LibraryTestSupport.h"

#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/FileTreeOperations.h"
#include "foundation/MVFileOperation.h"
#include "platform/UserDefaultsStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct TagCase { qint64 storedBytes; int expectedTag; qint64 expectedStored; };
class DiskSpacePopup : public shelltest::WithApplication, public testing::TestWithParam<TagCase> {};

TEST_P(DiskSpacePopup, ShowsTheStoredTagOrFallsBackToOneGigabyte)
{
    platform::UserDefaultsStore& defaults = shelltest::freshStandardDefaults();
    defaults.setValue(QStringLiteral("diskSpaceMinimumAvailableBytes"), GetParam().storedBytes);
    XRPrefsRecordingViewController::setHooks({});
    XRPrefsRecordingViewController pane;
    pane.loadViewIfNeeded();
    EXPECT_EQ(pane.diskSpacePopup()->currentData().toInt(), GetParam().expectedTag);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("diskSpaceMinimumAvailableBytes")), GetParam().expectedStored);
}

INSTANTIATE_TEST_SUITE_P(Table, DiskSpacePopup, testing::Values(
    TagCase{1000000000, 1000, 1000000000}, TagCase{5000999999, 5000, 5000999999},  // rounded toward zero
    TagCase{250000000, 250, 250000000}, TagCase{123456789, 1000, 1000000000}, TagCase{0, 1000, 1000000000},
    TagCase{-5000000000, 1000, 1000000000}));

TEST(AfterExportPopup, MapsTagsToTheTwoDefaults)
{
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportTag(false, false), 0);
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportTag(true, false), 1);
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportTag(true, true), 1);
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportTag(false, true), 2);
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportValues(0), (std::pair{false, false}));
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportValues(1), (std::pair{true, false}));
    EXPECT_EQ(XRPrefsRecordingViewController::afterExportValues(2), (std::pair{false, true}));
    EXPECT_FALSE(XRPrefsRecordingViewController::afterExportValues(3));
}

TEST(MoveProgressStatus, ShowsBytesAndTimeOnceThereIsAThroughput)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(XRPrefsRecordingViewController::progressStatus(0, 100, 100, 0.0), QStringLiteral("Estimating time remaining\u2026"));
    const QString status = XRPrefsRecordingViewController::progressStatus(1048576, 3145728, 2097152, 2097152.0 / 3725);
    EXPECT_EQ(status, QStringLiteral("1024 KB of 3 MB\nAbout 1h 2m 5s remaining")) << status.toStdString();
}

// Two folders, real packages, the real library.
class MoviesFolder : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        defaults = &shelltest::freshStandardDefaults();
        ASSERT_TRUE(disk.isValid());
        oldFolder = disk.filePath(QStringLiteral("Old Movies"));
        newFolder = disk.filePath(QStringLiteral("New Movies"));
        QDir().mkpath(oldFolder);
        QDir().mkpath(newFolder);
        defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, oldFolder);
        library = std::make_unique<XRCapturedMovieManager>(*defaults);
        XRPrefsRecordingViewController::Hooks hooks;
        hooks.library = [this] { return library.get(); };
        hooks.numberOfMoviesBeingExported = [this] { return exports; };
        hooks.isRecordingOrPreparing = [this] { return recording; };
        hooks.runAlert = [this](const QString& title, const QString&) { alerts << title; };
        hooks.confirmReplace = [this](const QString&, const QString&) {
            ++replaceQuestions;
            return replace;
        };
        hooks.presentError = [this](const platform::Error& error) { errors.push_back(error); };
        hooks.chooseFolder = [this](const QString&) -> std::optional<std::pair<QString, int>> {
            ++panels;
            return chosen;
        };
        hooks.beep = [] {};
        XRPrefsRecordingViewController::setHooks(hooks);
        pane = std::make_unique<XRPrefsRecordingViewController>();
        pane->loadViewIfNeeded();
    }
    void TearDown() override
    {
        pane.reset();
        library.reset();
        XRPrefsRecordingViewController::setHooks({});
    }

    QString package(const QString& folder, const QString& name)
    {
        const QString made = librarytest::writePackage(disk.path(), name + QStringLiteral(".staging"), librarytest::newUuid(),
                                                       librarytest::day(3));
        const QString path = QDir(folder).filePath(name + QStringLiteral(".plmovie"));
        platform::Error error;
        EXPECT_TRUE(foundation::filetree::moveItem(made, path, true, {}, &error)) << error.description().toStdString();
        return path;
    }
    QStringList listed()
    {
        library->reloadCapturedMovies();
        QStringList paths;
        for (const auto& movie : library->capturedMovies())
            paths << movie->movieFolderPath();
        paths.sort();
        return paths;
    }
    void waitForTheMove()
    {
        ASSERT_TRUE(shelltest::waitUntil([&] { return !pane->isMoving(); }, 60000));
    }
    QString movies() const { return defaults->stringForKey(XRCapturedMovieManager::kMoviesFolderPathKey); }

    platform::UserDefaultsStore* defaults = nullptr;
    QTemporaryDir disk;
    QString oldFolder, newFolder;
    std::unique_ptr<XRCapturedMovieManager> library;
    std::unique_ptr<XRPrefsRecordingViewController> pane;
    int exports = 0;
    bool recording = false;
    bool replace = false;
    int replaceQuestions = 0;
    int panels = 0;
    std::optional<std::pair<QString, int>> chosen;
    QStringList alerts;
    std::vector<platform::Error> errors;
};

TEST_F(MoviesFolder, LeavingTheRecordingsTouchesNoFile)
{
    const QString a = package(oldFolder, QStringLiteral("A"));
    chosen = std::pair{newFolder, int(XRPrefsRecordingViewController::LeaveRecordings)};
    pane->chooseMoviesFolder();
    EXPECT_EQ(movies(), newFolder);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QDir(newFolder).isEmpty());
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(MoviesFolder, CopyAndMoveOnOneDiskAndFromTmpfs)
{
    struct Case { const char* name; bool fromTmpfs; int option; };
    for (const Case& c : {Case{"copy", false, XRPrefsRecordingViewController::CopyRecordings},
                          Case{"move", false, XRPrefsRecordingViewController::MoveRecordings},
                          Case{"move from tmpfs", true, XRPrefsRecordingViewController::MoveRecordings}}) {
        QTemporaryDir shm(QStringLiteral("/dev/shm/tessaro-movies-XXXXXX"));
        const QString from = c.fromTmpfs ? shm.path() : oldFolder;
        const QString to = QDir(disk.path()).filePath(QStringLiteral("To %1").arg(QLatin1String(c.name)));
        QDir().mkpath(to);
        defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, from);
        const QString a = package(from, QStringLiteral("A"));
        const QString b = package(from, QStringLiteral("B"));
        QFile other(QDir(from).filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();
        pane->folderChosen(to, c.option);
        waitForTheMove();
        EXPECT_EQ(movies(), to) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name << (errors.empty() ? std::string() : errors[0].description().toStdString());
        errors.clear();
        const bool copied = c.option == XRPrefsRecordingViewController::CopyRecordings;
        EXPECT_EQ(QFileInfo::exists(a), copied) << c.name;
        EXPECT_EQ(QFileInfo::exists(b), copied) << c.name;
        EXPECT_TRUE(QFileInfo::exists(other.fileName())) << c.name << ": only packages go";
        EXPECT_EQ(listed(), (QStringList{QDir(to).filePath(QStringLiteral("A.plmovie")), QDir(to).filePath(QStringLiteral("B.plmovie"))}))
            << c.name;
        if (copied)
            foundation::filetree::removeTree(a, nullptr), foundation::filetree::removeTree(b, nullptr);
    }
}

TEST_F(MoviesFolder, AConflictAsksAndReplaceOverwrites)
{
    package(oldFolder, QStringLiteral("A"));
    const QString theirs = package(newFolder, QStringLiteral("A"));
    const QString theirsId = XRCapturedMovieManager::identifierOfMovieAtPath(theirs);
    replace = false;
    pane->folderChosen(newFolder, XRPrefsRecordingViewController::MoveRecordings);
    EXPECT_EQ(replaceQuestions, 1);
    EXPECT_EQ(movies(), oldFolder) << "Cancel changes nothing";
    EXPECT_EQ(XRCapturedMovieManager::identifierOfMovieAtPath(theirs), theirsId);

    replace = true;
    const QString oursId = XRCapturedMovieManager::identifierOfMovieAtPath(QDir(oldFolder).filePath(QStringLiteral("A.plmovie")));
    pane->folderChosen(newFolder, XRPrefsRecordingViewController::MoveRecordings);
    waitForTheMove();
    EXPECT_EQ(movies(), newFolder);
    EXPECT_EQ(XRCapturedMovieManager::identifierOfMovieAtPath(theirs), oursId);
}

TEST_F(MoviesFolder, RefusedWhileRecordingExportingOrMoving)
{
    chosen = std::pair{newFolder, int(XRPrefsRecordingViewController::LeaveRecordings)};
    recording = true;
    pane->chooseMoviesFolder();
    recording = false;
    exports = 1;
    pane->resetMoviesFolder();
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(panels, 0);
    EXPECT_EQ(movies(), oldFolder);
}

TEST_F(MoviesFolder, AnUnwritableFolderIsRefusedWithItsReason)
{
    QFile file(disk.filePath(QStringLiteral("plain file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    pane->folderChosen(QDir(file.fileName()).filePath(QStringLiteral("inside")), XRPrefsRecordingViewController::MoveRecordings);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].localizedDescription().contains(QStringLiteral("cannot be written to")));
    EXPECT_TRUE(errors[0].underlyingError());
    EXPECT_EQ(movies(), oldFolder);
}

// A package holding a socket cannot be copied to another file system: that item fails, the others are whole
// in one folder or the other, and the library still lists every one of them.
TEST_F(MoviesFolder, AFailedMoveNamesBothFoldersAndKeepsEveryPackageListed)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/tessaro-movies-XXXXXX"));
    defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, shm.path());
    const QString a = package(shm.path(), QStringLiteral("A"));
    const QString b = package(shm.path(), QStringLiteral("B"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(QDir(b).filePath(QStringLiteral("s")));
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    pane->folderChosen(newFolder, XRPrefsRecordingViewController::MoveRecordings);
    waitForTheMove();
    EXPECT_EQ(movies(), shm.path());
    ASSERT_EQ(errors.size(), 1u);
    const QString text = errors[0].localizedDescription() + errors[0].localizedRecoverySuggestion();
    EXPECT_TRUE(text.contains(shm.path()) && text.contains(newFolder)) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(QDir(newFolder).filePath(QStringLiteral("A.plmovie"))));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo::exists(QDir(newFolder).filePath(QStringLiteral("B.plmovie")))) << "no half copy is left";
    EXPECT_EQ(listed(), (QStringList{b, QDir(newFolder).filePath(QStringLiteral("A.plmovie"))}));
    ::close(fd);
}

TEST_F(MoviesFolder, ACancelHalfWaySwitchesAndKeepsWhatStayedListed)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/tessaro-movies-XXXXXX"));
    defaults->setValue(XRCapturedMovieManager::kMoviesFolderPathKey, shm.path());
    const QString a = package(shm.path(), QStringLiteral("A"));
    const QString b = package(shm.path(), QStringLiteral("B"));
    {
        // Large enough that the copy to the disk is still running when the test cancels it.
        QFile big(QDir(b).filePath(QStringLiteral("Padding")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 400; ++i)
            big.write(chunk);
    }
    pane->folderChosen(newFolder, XRPrefsRecordingViewController::MoveRecordings);
    ASSERT_TRUE(pane->progressPanel());
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return pane->progressPanel() && pane->progressPanel()->doubleValue() > 16 * 1024 * 1024;
    }, 30000));
    pane->progressPanel()->cancelButton()->click();
    EXPECT_FALSE(pane->isMoving());
    EXPECT_EQ(movies(), newFolder);
    EXPECT_TRUE(QFileInfo::exists(b)) << "the package being copied stays whole where it was";
    EXPECT_FALSE(QFileInfo::exists(QDir(newFolder).filePath(QStringLiteral("B.plmovie"))));
    EXPECT_TRUE(errors.empty());
    const QStringList expected{b, QDir(newFolder).filePath(QStringLiteral("A.plmovie"))};
    EXPECT_EQ(listed(), expected);
    (void)a;
}

}  // namespace
