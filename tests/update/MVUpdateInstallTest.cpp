#include "LoopbackServer.h"
#include "UpdateFixtures.h"
#include "tests/common/AsUnprivilegedUser.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateInstallTree.h"
#include "update/MVUpdateProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::ArchiveFormat;

// Runs a program to its end; answers its exit status (-1 when it did not end normally). *output receives its
// standard output.
int runToEnd(const QStringList& arguments, const QStringList& environment = {}, QByteArray* output = nullptr)
{
    // Without `output` the program keeps our standard output: what it leaves running must not hold a pipe open.
    int fds[2] = {-1, -1};
    if (output && ::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = update::spawnProcess(arguments, environment, environment.isEmpty(), false, fds[1]);
    if (fds[1] >= 0)
        ::close(fds[1]);
    if (pid < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        return -1;
    }
    QByteArray said;
    char buffer[256];
    ssize_t count = 0;
    while (fds[0] >= 0 && (count = ::read(fds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, count);
    if (fds[0] >= 0)
        ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = said;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitForFileContents(const QString& path, const QByteArray& contents, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (testsupport::readFile(path) == contents)
            return true;
        QThread::msleep(20);
    }
    return false;
}


class LauncherArguments : public testing::TestWithParam<int> {};

TEST_P(LauncherArguments, AnyOtherCountThanThreeEndsWithOneAndOpensNothing)
{
    QTemporaryDir folder;
    const QString log = folder.path() + QStringLiteral("/starts.log");
    ASSERT_TRUE(testsupport::makeFixtureApplication(folder.path() + QStringLiteral("/App"), QStringLiteral("1"), {}, log));
    QStringList arguments{QStringLiteral(TESSARO_UPDATE_LAUNCHER)};
    const QStringList given{QStringLiteral("999999"), folder.path() + QStringLiteral("/App"), QString(), QStringLiteral("x")};
    arguments += given.mid(0, GetParam());
    EXPECT_EQ(runToEnd(arguments), GetParam() == 3 ? 0 : 1);
    if (GetParam() != 3) {
        QThread::msleep(200);
        EXPECT_FALSE(QFileInfo::exists(log));
    } else {
        EXPECT_TRUE(waitForFileContents(log, "1 started\n", 5000));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, LauncherArguments, testing::Values(0, 2, 3, 4));

TEST(Launcher, WaitsForItsParentToEnd)
{
    QTemporaryDir folder;
    const QString log = folder.path() + QStringLiteral("/starts.log");
    ASSERT_TRUE(testsupport::makeFixtureApplication(folder.path() + QStringLiteral("/App"), QStringLiteral("2"), {}, log));
    const QString marker = folder.path() + QStringLiteral("/parent-ended");
    // A parent that starts the launcher as its direct child, lives 1.5 s, and notes its end.
    const QString script = QStringLiteral("\"$1\" $$ \"$2\" \"\" & sleep 1.5; : > \"$3\"");
    const pid_t parent = update::spawnProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                               QStringLiteral(TESSARO_UPDATE_LAUNCHER), folder.path() + QStringLiteral("/App"), marker},
                                              {}, true, false);
    ASSERT_GT(parent, 0);
    QThread::msleep(700);
    EXPECT_FALSE(QFileInfo::exists(log)) << "opened while its parent still ran";
    int status = 0;
    ::waitpid(parent, &status, 0);
    EXPECT_TRUE(waitForFileContents(log, "2 started\n", 5000));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// A fixture application folder v1 (the "host"), an unpacked v2 beside, and the installer run as an ordinary user
// with a stand-in host process that ends when the test says.
class Installer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        m_log = m_root.path() + QStringLiteral("/starts.log");
        m_host = m_root.path() + QStringLiteral("/Apps/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_host, QStringLiteral("1"), QByteArray(32, 'k'), m_log));
        m_unpacked = m_root.path() + QStringLiteral("/cache/T - 2.tar.gz.unpacked/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_unpacked, QStringLiteral("2"), QByteArray(32, 'k'), m_log));
        m_archive = m_root.path() + QStringLiteral("/cache/T - 2.tar.gz");
        ASSERT_TRUE(testsupport::writeFile(m_archive, "archive"));
        ASSERT_TRUE(testsupport::writeFile(m_archive + QStringLiteral(".sig"), "sig"));
        m_v1 = testsupport::treeFingerprint(m_host);
        m_v2 = testsupport::treeFingerprint(m_unpacked);
    }

    QTemporaryDir m_root;
    QString m_log, m_host, m_unpacked, m_archive;
    QStringList m_v1, m_v2;
};

TEST_F(Installer, ReplacesTheFolderOnceTheHostHasEnded)
{
    const QString host = m_host, unpacked = m_unpacked, archive = m_archive;
    const bool ran = runAsUnprivilegedUser(
        [&] {
            // The host: a process that runs until the test ends it.
            const pid_t hostPid = update::spawnProcess({QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, true, false);
            if (hostPid < 0)
                return false;
            int out[2];
            if (::pipe2(out, O_CLOEXEC) != 0)
                return false;
            const pid_t installer = update::spawnProcess({QStringLiteral(TESSARO_UPDATE_INSTALLER), QString::number(hostPid), unpacked, host, archive},
                                                         {QStringLiteral("HostApplicationName=Tessaro")}, false, true, out[1]);
            ::close(out[1]);
            char said[16] = {};
            if (::read(out[0], said, sizeof said - 1) <= 0 || QByteArray(said) != "accepted\n")
                return false;
            ::close(out[0]);
            // Accepted, but the host still runs: nothing moves yet.
            QThread::msleep(300);
            if (testsupport::treeFingerprint(host) != m_v1)
                return false;
            ::kill(hostPid, SIGTERM);
            int status = 0;
            ::waitpid(hostPid, &status, 0);
            ::waitpid(installer, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        },
        {m_root.path()});
    ASSERT_TRUE(ran);
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v2);
    EXPECT_FALSE(QFileInfo::exists(m_archive));
    EXPECT_FALSE(QFileInfo::exists(m_archive + QStringLiteral(".sig")));
    EXPECT_EQ(QDir(m_root.path() + QStringLiteral("/Apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tessaro")});
    EXPECT_FALSE(QFileInfo::exists(m_log)) << "the installer starts nothing";
}

struct RefusalCase {
    const char* name;
    int expectedStatus;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class InstallerRefusals : public Installer, public testing::WithParamInterface<RefusalCase> {};

TEST_P(InstallerRefusals, LeaveTheApplicationAsItWas)
{
    QStringList arguments{QStringLiteral(TESSARO_UPDATE_INSTALLER), QString::number(::getpid()), m_unpacked, m_host, m_archive};
    const std::string name = GetParam().name;
    if (name == "ForeignApplication")
        ASSERT_TRUE(testsupport::writeFile(m_unpacked + QStringLiteral("/Info.plist"),
                                           testsupport::infoPlistBytes(QStringLiteral("2"), {}, QStringLiteral("org.other.App"))));
    else if (name == "HostIsNoApplication")
        arguments[3] = m_root.path();
    else if (name == "RelativeHost")
        arguments[3] = QStringLiteral("Apps/Tessaro");
    else if (name == "ThreeArguments")
        arguments.removeLast();
    else if (name == "HostThroughALink") {
        ASSERT_TRUE(QFile::link(m_host, m_root.path() + QStringLiteral("/link")));
        arguments[3] = m_root.path() + QStringLiteral("/link");
    }
    QByteArray said;
    int status = -1;
    const QStringList environment{QStringLiteral("HostApplicationName=Tessaro")};
    const bool ran = runAsUnprivilegedUser([&] { return runToEnd(arguments, environment, &said) == GetParam().expectedStatus && said.isEmpty(); },
                                           {m_root.path()});
    (void)status;
    EXPECT_TRUE(ran);
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v1);
    EXPECT_TRUE(QFileInfo::exists(m_archive));
}

INSTANTIATE_TEST_SUITE_P(Table, InstallerRefusals,
                         testing::Values(RefusalCase{"ForeignApplication", 3}, RefusalCase{"HostIsNoApplication", 3},
                                         RefusalCase{"RelativeHost", 2}, RefusalCase{"ThreeArguments", 2},
                                         RefusalCase{"HostThroughALink", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installer, WithRightsOnlyItsOwnFolderIsReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rights rules apply to the installer running as root";
    // The installer in the build tree is not in the folder it is asked to replace.
    QByteArray said;
    EXPECT_EQ(runToEnd({QStringLiteral(TESSARO_UPDATE_INSTALLER), QString::number(::getpid()), m_unpacked, m_host, m_archive}, {}, &said), 3);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v1);
}

TEST(InstallTree, WhatAKilledInstallerLeavesGoesAtTheNextStart)
{
    QTemporaryDir root;
    const QString destination = root.path() + QStringLiteral("/Tessaro");
    // Killed after staging: the old version is in place, the staged copy goes.
    ASSERT_TRUE(testsupport::makeFixtureApplication(destination, QStringLiteral("1"), {}, QStringLiteral("/dev/null")));
    ASSERT_TRUE(testsupport::makeFixtureApplication(update::stagingPathFor(destination), QStringLiteral("2"), {}, QStringLiteral("/dev/null")));
    const QStringList v1 = testsupport::treeFingerprint(destination);
    update::removeLeftoversBeside(destination);
    EXPECT_EQ(testsupport::treeFingerprint(destination), v1);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tessaro")});
    // Killed between the two renames where the file system cannot exchange: the aside copy comes back.
    ASSERT_TRUE(QDir().rename(destination, update::asidePathFor(destination)));
    update::removeLeftoversBeside(destination);
    EXPECT_EQ(testsupport::treeFingerprint(destination), v1);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tessaro")});
}

TEST(InstallTree, TheSwapExchangesWholeFolders)
{
    QTemporaryDir root;
    const QString destination = root.path() + QStringLiteral("/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(destination, QStringLiteral("1"), {}, QStringLiteral("/dev/null")));
    ASSERT_TRUE(testsupport::makeFixtureApplication(root.path() + QStringLiteral("/new"), QStringLiteral("2"), {}, QStringLiteral("/dev/null")));
    const QStringList v2 = testsupport::treeFingerprint(root.path() + QStringLiteral("/new"));
    QString reason;
    ASSERT_TRUE(update::copyTree(root.path() + QStringLiteral("/new"), update::stagingPathFor(destination), &reason)) << reason.toStdString();
    ASSERT_TRUE(update::swapIntoPlace(update::stagingPathFor(destination), destination, &reason)) << reason.toStdString();
    EXPECT_EQ(testsupport::treeFingerprint(destination), v2);
    EXPECT_TRUE(QFileInfo(update::stagingPathFor(destination) + QStringLiteral("/Info.plist")).isFile()) << "the old version waits there";
}

// The whole chain as an ordinary user: a host in fixture folder v1 checks a local feed, downloads and checks the
// signed v2, hands over to the installer and ends; v2 is then in place and started once, the download gone.
TEST(UpdateEndToEnd, AFixtureApplicationUpdatesItselfFromALocalFeed)
{
    testsupport::privateHome();
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString log = root.path() + QStringLiteral("/starts.log");
    const QString host = root.path() + QStringLiteral("/Apps/Tessaro");
    const testsupport::KeyPair keys = testsupport::makeKeyPair();
    ASSERT_TRUE(testsupport::makeFixtureApplication(host, QStringLiteral("410"), keys.publicKey, log));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_UPDATE_INSTALLER), host + QStringLiteral("/MVUpdateInstaller")));
    QFile::setPermissions(host + QStringLiteral("/MVUpdateInstaller"), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString home = root.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.cache")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));

    auto entries = testsupport::fixtureApplicationEntries(QStringLiteral("415"), keys.publicKey, log);
    const QByteArray archive = testsupport::makeArchive(entries, ArchiveFormat::TarGzip);
    testsupport::LoopbackServer server;
    server.answer("/T.tar.gz", {200, "application/octet-stream", archive});
    server.answer("/T.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(archive, keys.secretKey)});
    server.answer("/feed", {200, "application/json",
                            QByteArray(R"({"release": [{"title": "Tessaro 415", "build": "415", "version": "1.415", "downloadURL": ")")
                                + server.url(QStringLiteral("/T.tar.gz")).toUtf8() + "\"}]}"});

    const QStringList environment{QStringLiteral("HOME=") + home, QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
                                  QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
                                  QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    const QString feed = server.url(QStringLiteral("/feed"));
    int status = -1;
    const bool ran = runAsUnprivilegedUser(
        [&] { return runToEnd({QStringLiteral(TESSARO_UPDATE_FIXTURE_HOST), host, feed}, environment) == 0; }, {root.path()});
    (void)status;
    ASSERT_TRUE(ran) << "the host did not hand over";
    ASSERT_TRUE(waitForFileContents(log, "415 started\n", 15000)) << testsupport::readFile(log).toStdString();
    EXPECT_EQ(testsupport::readFile(host + QStringLiteral("/lib/data.txt")), "version 415\n");
    EXPECT_EQ(QDir(root.path() + QStringLiteral("/Apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tessaro")});
    const QString cache = home + QStringLiteral("/.cache/org.tessaro.Tessaro.MVUpdater");
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/T - 415.tar.gz")));
    QThread::msleep(300);
    EXPECT_EQ(testsupport::readFile(log), "415 started\n") << "started once";
}

}  // namespace

namespace {

// With rights the installer trusts nothing from its caller: it replaces only the root-owned folder it lives in, and
// checks and unpacks the archive itself against that folder's key. Runs as root in a folder whose every parent is
// root's and closed to others (the build tree's), so the installer's own rules accept it.
class InstallerWithRights : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the rights rules apply to the installer running as root";
        ASSERT_TRUE(m_root.isValid());
        for (QString path = m_root.path(); ; path = QFileInfo(path).absolutePath()) {
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 0022) != 0)
                GTEST_SKIP() << "the build tree is not closed to others: " << path.toStdString();
            if (path == QLatin1String("/"))
                break;
        }
        m_keys = testsupport::makeKeyPair();
        m_host = m_root.path() + QStringLiteral("/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_host, QStringLiteral("410"), m_keys.publicKey, QStringLiteral("/dev/null")));
        ::chmod(QFile::encodeName(m_host).constData(), 0755);
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_UPDATE_INSTALLER), m_host + QStringLiteral("/MVUpdateInstaller")));
        ::chmod(QFile::encodeName(m_host + QStringLiteral("/MVUpdateInstaller")).constData(), 0755);
        m_v1 = testsupport::treeFingerprint(m_host);
    }

    QTemporaryDir m_root{QCoreApplication::applicationDirPath() + QStringLiteral("/update-rights-XXXXXX")};
    QTemporaryDir m_caller;
    testsupport::KeyPair m_keys;
    QString m_host;
    QStringList m_v1;
};

TEST_P(InstallerWithRights, InstallsOnlyWhatItsOwnFolderKeySigned)
{
    const bool goodSignature = GetParam();
    const QByteArray archive = testsupport::makeArchive(
        testsupport::fixtureApplicationEntries(QStringLiteral("415"), m_keys.publicKey, QStringLiteral("/dev/null")), ArchiveFormat::TarGzip);
    const QString archivePath = m_caller.path() + QStringLiteral("/T - 415.tar.gz");
    ASSERT_TRUE(testsupport::writeFile(archivePath, archive));
    ASSERT_TRUE(testsupport::writeFile(archivePath + QStringLiteral(".sig"),
                                       testsupport::signBytes(archive, goodSignature ? m_keys.secretKey : testsupport::makeKeyPair().secretKey)));
    // What the caller says it unpacked is never looked at.
    const QString claimed = m_caller.path() + QStringLiteral("/claimed");
    ASSERT_TRUE(testsupport::makeFixtureApplication(claimed, QStringLiteral("666"), {}, QStringLiteral("/dev/null")));
    const pid_t hostPid = update::spawnProcess({QStringLiteral("/bin/sleep"), QStringLiteral("30")}, {}, true, false);
    ASSERT_GT(hostPid, 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t installer = update::spawnProcess({m_host + QStringLiteral("/MVUpdateInstaller"), QString::number(hostPid), claimed, m_host, archivePath},
                                                 {}, false, true, out[1]);
    ::close(out[1]);
    QByteArray said;
    char buffer[64];
    for (ssize_t count; (count = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, count);
    ::close(out[0]);
    ::kill(hostPid, SIGTERM);
    ::waitpid(hostPid, nullptr, 0);
    int status = 0;
    ::waitpid(installer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (goodSignature) {
        EXPECT_EQ(said, "accepted\n");
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testsupport::readFile(m_host + QStringLiteral("/lib/data.txt")), "version 415\n");
        EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tessaro")});
        EXPECT_TRUE(QFileInfo::exists(archivePath)) << "with rights nothing of the caller's is removed";
    } else {
        EXPECT_TRUE(said.isEmpty());
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v1);
        EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tessaro")});
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, InstallerWithRights, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "OwnKey" : "OtherKey"); });

}  // namespace

namespace {

// A relaunch opens the application only after this process has ended: once through MVUpdateLauncher (a direct
// child that waits for its parent) and once through the job in its own session; the application's own
// single-instance rule keeps one of them.
TEST(Relaunch, OpensTheApplicationOnlyOnceTheHostHasEnded)
{
    QTemporaryDir root;
    const QString log = root.path() + QStringLiteral("/starts.log");
    const QString app = root.path() + QStringLiteral("/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(app, QStringLiteral("410"), {}, log));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_UPDATE_LAUNCHER), app + QStringLiteral("/MVUpdateLauncher")));
    QFile::setPermissions(app + QStringLiteral("/MVUpdateLauncher"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const pid_t host = update::spawnProcess({QStringLiteral(TESSARO_UPDATE_FIXTURE_HOST), app, QStringLiteral("--launch")},
                                            {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + root.path()},
                                            false, false);
    ASSERT_GT(host, 0);
    QThread::msleep(500);
    EXPECT_FALSE(QFileInfo::exists(log)) << "opened while the host still ran";
    int status = 0;
    ::waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(waitForFileContents(log, "410 started\n410 started\n", 8000)) << testsupport::readFile(log).toStdString();
}

}  // namespace
