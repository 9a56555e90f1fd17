#include "UpdateFixtures.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/AsUnprivilegedUser.h"
#include "update/MVUpdateAppMover.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace {

struct PlaceCase {
    const char* name;
    const char* path;  // "~" is the private home
    bool inApplications;
    bool inDownloads;
    bool inDesktop;
    const char* place;  // the question's words for where it runs
};

void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

QString expand(const char* path)
{
    QString text = QString::fromUtf8(path);
    if (text.startsWith(QLatin1Char('~')))
        text = testsupport::privateHome() + text.mid(1);
    return text;
}

class MoverPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(MoverPlaces, TellWhereTheApplicationRuns)
{
    const PlaceCase& c = GetParam();
    const QString path = expand(c.path);
    const QString home = testsupport::privateHome();
    EXPECT_EQ(MVUpdateAppMover::isInApplicationsFolder(path, home), c.inApplications);
    EXPECT_EQ(MVUpdateAppMover::isInDownloadsFolder(path), c.inDownloads);
    EXPECT_EQ(MVUpdateAppMover::isInDesktopFolder(path), c.inDesktop);
    if (c.place) {
        const auto question = MVUpdateAppMover::questionFor(QStringLiteral("Tessaro"), path, false, true);
        EXPECT_EQ(question.messageText, QStringLiteral("Tessaro is not in the Applications folder."));
        EXPECT_EQ(question.informativeText,
                  QStringLiteral("Rather than having Tessaro clutter up your %1, would you like to move it into your "
                                 "Applications folder right now? Note that this will require an administrator password.")
                      .arg(QString::fromUtf8(c.place)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MoverPlaces,
    testing::Values(PlaceCase{"UserApplications", "~/Applications/Tessaro", true, false, false, nullptr},
                    PlaceCase{"Opt", "/opt/Tessaro", true, false, false, nullptr},
                    PlaceCase{"FolderNamedApplications", "/srv/Applications/Utilities/Tessaro", true, false, false, nullptr},
                    PlaceCase{"Downloads", "~/Downloads/Tessaro", false, true, false, "downloads folder"},
                    PlaceCase{"AnyFolderNamedDownloads", "/mnt/disk/Downloads/Tessaro", false, true, false, "downloads folder"},
                    PlaceCase{"Desktop", "~/Desktop/Tessaro", false, false, true, "Desktop folder"},
                    PlaceCase{"OtherFolder", "~/tools \"x\"/Tessaro", false, false, false, "folder named \"tools \"x\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoverLocation, TheUsersFolderOnlyWhenItHoldsAnApplication)
{
    QTemporaryDir home;
    bool user = true;
    EXPECT_EQ(MVUpdateAppMover::preferredInstallLocation(home.path(), &user), QStringLiteral("/opt"));
    EXPECT_FALSE(user);
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Applications/Other")));
    EXPECT_EQ(MVUpdateAppMover::preferredInstallLocation(home.path(), &user), QStringLiteral("/opt")) << "an empty folder is no application";
    ASSERT_TRUE(testsupport::writeFile(home.path() + QStringLiteral("/Applications/Other/Info.plist"), "<plist/>"));
    EXPECT_EQ(MVUpdateAppMover::preferredInstallLocation(home.path(), &user),
              QFileInfo(home.path() + QStringLiteral("/Applications")).canonicalFilePath());
    EXPECT_TRUE(user);
    // A link in the way resolves.
    ASSERT_TRUE(QFile::link(home.path() + QStringLiteral("/Applications"), home.path() + QStringLiteral("/Apps")));
    EXPECT_EQ(MVUpdateAppMover::stringByResolvingSymlinksAndAliases(home.path() + QStringLiteral("/Apps/./Other")),
              QFileInfo(home.path() + QStringLiteral("/Applications/Other")).canonicalFilePath());
    EXPECT_TRUE(MVUpdateAppMover::stringByResolvingSymlinksAndAliases(QStringLiteral("relative/path")).isEmpty());
}

// The decision at launch, with the question answered by the test.
class MoverDecision : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        auto& defaults = platform::UserDefaultsStore::standard();
        defaults.removeValue(MVUpdateAppMover::kAlertSuppressionKey);
        defaults.removeValue(MVUpdateAppMover::kPreviousParentKey);
        m_app = testsupport::privateHome() + QStringLiteral("/Downloads/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_app, QStringLiteral("410"), {}, QStringLiteral("/dev/null")));
        MVUpdateHost::setSharedBundlePath(m_app);
        MVUpdateAppMover::Hooks hooks;
        hooks.ask = [this](const MVUpdateAppMover::Question&, bool* suppress) {
            ++m_asked;
            *suppress = m_tick;
            return false;
        };
        MVUpdateAppMover::setHooks(hooks);
    }
    void TearDown() override
    {
        MVUpdateAppMover::setHooks({});
        MVUpdateHost::setSharedBundlePath({});
        QDir(testsupport::privateHome() + QStringLiteral("/Downloads/Tessaro")).removeRecursively();
        QDir(testsupport::privateHome() + QStringLiteral("/Desktop/Tessaro")).removeRecursively();
    }
    QString m_app;
    int m_asked = 0;
    bool m_tick = false;
};

TEST_F(MoverDecision, AsksOncePerFolder)
{
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 0);
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 1);
    EXPECT_EQ(m_asked, 1);
    const QString desktop = testsupport::privateHome() + QStringLiteral("/Desktop/Tessaro");
    ASSERT_TRUE(QDir().rename(m_app, desktop));
    MVUpdateHost::setSharedBundlePath(desktop);
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 0);
    EXPECT_EQ(m_asked, 2);
}

TEST_F(MoverDecision, TheCheckBoxSilencesThisVersion)
{
    m_tick = true;
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 0);
    platform::UserDefaultsStore::standard().removeValue(MVUpdateAppMover::kPreviousParentKey);
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 1);
    EXPECT_EQ(m_asked, 1);
}

TEST_F(MoverDecision, WithoutAnApplicationFolderThereIsNothingToMove)
{
    MVUpdateHost::setSharedBundlePath({});
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderIfNecessary(), 1);
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderWithoutAsking(), 1);
    EXPECT_EQ(m_asked, 0);
}

// The move itself as an ordinary user: the copy lands whole in ~/Applications, the old copy goes to the Trash,
// and the new copy is opened once this process has ended.
TEST(MoverMove, CopiesBesideRenamesAndRelaunches)
{
    testsupport::privateHome();
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString home = root.path() + QStringLiteral("/home");
    const QString log = root.path() + QStringLiteral("/starts.log");
    ASSERT_TRUE(testsupport::makeFixtureApplication(home + QStringLiteral("/Applications/Other"), QStringLiteral("1"), {}, QStringLiteral("/dev/null")));
    const QString app = home + QStringLiteral("/Downloads/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(app, QStringLiteral("410"), {}, log));
    const QStringList tree = testsupport::treeFingerprint(app);
    const bool moved = runAsUnprivilegedUser(
        [&] {
            qputenv("HOME", QFile::encodeName(home));
            qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
            MVUpdateHost::setSharedBundlePath(app);
            bool ended = false;
            MVUpdateAppMover::Hooks hooks;
            hooks.terminateApplication = [&] { ended = true; };
            MVUpdateAppMover::setHooks(hooks);
            return MVUpdateAppMover::moveToApplicationsFolderWithoutAsking() == 0 && ended;
        },
        {root.path()});
    ASSERT_TRUE(moved);
    EXPECT_EQ(testsupport::treeFingerprint(home + QStringLiteral("/Applications/Tessaro")), tree);
    EXPECT_FALSE(QFileInfo::exists(app));
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/.local/share/Trash/files/Tessaro/Info.plist")).isFile());
    EXPECT_EQ(QDir(home + QStringLiteral("/Applications")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("Other"), QStringLiteral("Tessaro")}));
    QElapsedTimer timer;
    timer.start();
    while (testsupport::readFile(log).isEmpty() && timer.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_EQ(testsupport::readFile(log), "410 started\n");
}

}  // namespace

namespace {

TEST(MoverMove, ACopyAlreadyRunningInApplicationsIsOpenedInstead)
{
    testsupport::privateHome();
    QTemporaryDir home;
    const QString running = home.path() + QStringLiteral("/Applications/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(running, QStringLiteral("400"), {}, QStringLiteral("/dev/null")));
    // A real program inside the copy, so that the process's executable lies there.
    QFile::remove(running + QStringLiteral("/Tessaro"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), running + QStringLiteral("/Tessaro")));
    QFile::setPermissions(running + QStringLiteral("/Tessaro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const pid_t copy = update::spawnProcess({running + QStringLiteral("/Tessaro"), QStringLiteral("30")}, {}, true, false);
    ASSERT_GT(copy, 0);
    QThread::msleep(100);
    const QStringList before = testsupport::treeFingerprint(running);
    const QString app = home.path() + QStringLiteral("/Downloads/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(app, QStringLiteral("410"), {}, QStringLiteral("/dev/null")));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    MVUpdateHost::setSharedBundlePath(app);
    QStringList alerts;
    int terminations = 0;
    MVUpdateAppMover::Hooks hooks;
    hooks.showAlert = [&](const QString& message, const QString&) { alerts << message; };
    hooks.terminateApplication = [&] { ++terminations; };
    MVUpdateAppMover::setHooks(hooks);
    EXPECT_TRUE(MVUpdateAppMover::isRunningFromFolder(running));
    EXPECT_EQ(MVUpdateAppMover::moveToApplicationsFolderWithoutAsking(), 0);
    qputenv("HOME", savedHome);
    MVUpdateAppMover::setHooks({});
    MVUpdateHost::setSharedBundlePath({});
    ::kill(copy, SIGTERM);
    ::waitpid(copy, nullptr, 0);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("A copy of Tessaro in the Applications folder is already running.")});
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(testsupport::treeFingerprint(running), before) << "the running copy is left alone";
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/Info.plist"))) << "this copy is not trashed";
    // The copy the mover opened (this stand-in ends at once without its operand) may take a moment to go.
    QElapsedTimer clock;
    clock.start();
    while (MVUpdateAppMover::isRunningFromFolder(running) && clock.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_FALSE(MVUpdateAppMover::isRunningFromFolder(running));
}

}  // namespace

namespace {

TEST(MoverDiskImage, AReadOnlyLoopMountIsADiskImage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop mounts need root";
    testsupport::privateHome();
    QTemporaryDir root;
    const QString content = root.path() + QStringLiteral("/content");
    ASSERT_TRUE(testsupport::makeFixtureApplication(content + QStringLiteral("/Tessaro"), QStringLiteral("410"), {}, QStringLiteral("/dev/null")));
    const QString image = root.path() + QStringLiteral("/Tessaro 410.img");
    const QString volume = root.path() + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    if (std::system(qPrintable(QStringLiteral("dd if=/dev/zero of='%1' bs=1M count=4 2>/dev/null && mke2fs -q -F -d '%2' '%1'").arg(image, content))) != 0)
        GTEST_SKIP() << "no mke2fs";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    if (std::system(qPrintable(QStringLiteral("mount -o loop,ro '%1' '%2'").arg(image, volume))) != 0)
        GTEST_SKIP() << "no loop devices here";
    const QString app = volume + QStringLiteral("/Tessaro");
    EXPECT_EQ(MVUpdateAppMover::diskImageVolumePath(app), volume);
    EXPECT_EQ(MVUpdateAppMover::diskImageFileForVolumePath(volume), image);
    EXPECT_EQ(MVUpdateAppMover::questionFor(QStringLiteral("Tessaro"), app, true, false).informativeText,
              QStringLiteral("Tessaro is running from inside of the disk image. You should move Tessaro into your "
                             "~/Applications folder and then delete the disk image file (Tessaro 410.img)."));
    // A writable folder is none.
    EXPECT_TRUE(MVUpdateAppMover::diskImageVolumePath(content + QStringLiteral("/Tessaro")).isEmpty());
    std::system(qPrintable(QStringLiteral("umount '%1'").arg(volume)));
}

}  // namespace
