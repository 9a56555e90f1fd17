// Installing with rights through the real pkexec and a polkit daemon of the test's own (scripts/with-private-polkit):
// an unprivileged user updates a root-owned application folder it cannot write when the rules say yes, and
// changes nothing when they say no; and the installer, run with rights, replaces only the folder it lives in.

#include "UpdateFixtures.h"
#include "tests/common/AsUnprivilegedUser.h"

#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallerClient.h"
#include "update/MVUpdateProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using testsupport::ArchiveFormat;

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(20);
    }
    return condition();
}

class AuthorizedInstall : public testing::Test
{
protected:
    void SetUp() override
    {
        m_rules = qEnvironmentVariable("TESSARO_POLKIT_RULES");
        if (m_rules.isEmpty() || ::geteuid() != 0)
            GTEST_SKIP() << "needs a polkit daemon of its own (scripts/with-private-polkit, as root)";
        testsupport::privateHome();
        ASSERT_TRUE(m_root.isValid());
        // The installer with rights accepts only a folder whose every parent is root's and closed to others.
        for (QString path = m_root.path();; path = QFileInfo(path).absolutePath()) {
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 0022) != 0)
                GTEST_SKIP() << "the build tree is not closed to others: " << path.toStdString();
            if (path == QLatin1String("/"))
                break;
        }
        // Others may look in, not write.
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        m_keys = testsupport::makeKeyPair();
        m_host = m_root.path() + QStringLiteral("/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_host, QStringLiteral("410"), m_keys.publicKey, QStringLiteral("/dev/null")));
        ::chmod(QFile::encodeName(m_host).constData(), 0755);
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_UPDATE_INSTALLER), m_host + QStringLiteral("/MVUpdateInstaller")));
        ::chmod(QFile::encodeName(m_host + QStringLiteral("/MVUpdateInstaller")).constData(), 0755);
        m_v1 = testsupport::treeFingerprint(m_host);

        // The caller's download and what it unpacked, in a folder of the unprivileged user's.
        ASSERT_TRUE(m_caller.isValid());
        ::chmod(QFile::encodeName(m_caller.path()).constData(), 0755);
        const QByteArray archive = testsupport::makeArchive(
            testsupport::fixtureApplicationEntries(QStringLiteral("415"), m_keys.publicKey, QStringLiteral("/dev/null")),
            ArchiveFormat::TarGzip);
        m_archive = m_caller.path() + QStringLiteral("/T - 415.tar.gz");
        ASSERT_TRUE(testsupport::writeFile(m_archive, archive));
        ASSERT_TRUE(testsupport::writeFile(m_archive + QStringLiteral(".sig"), testsupport::signBytes(archive, m_keys.secretKey)));
        m_claimed = m_caller.path() + QStringLiteral("/claimed");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_claimed, QStringLiteral("666"), {}, QStringLiteral("/dev/null")));
    }
    void TearDown() override
    {
        if (!m_rules.isEmpty())
            QFile::remove(m_rules + QStringLiteral("/50-tessaro-test.rules"));
    }

    // The test's own rule for running the installer through pkexec; polkitd reads it again within moments.
    void setRule(const char* result)
    {
        const QByteArray rule = "polkit.addRule(function(action, subject) {\n"
                                "  if (action.id == \"org.freedesktop.policykit.exec\" &&\n"
                                "      action.lookup(\"program\") == \"" + QFile::encodeName(m_host) + "/MVUpdateInstaller\")\n"
                                "    return polkit.Result." + QByteArray(result) + ";\n"
                                "});\n";
        ASSERT_TRUE(testsupport::writeFile(m_rules + QStringLiteral("/50-tessaro-test.rules"), rule));
        QFile::setPermissions(m_rules + QStringLiteral("/50-tessaro-test.rules"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QThread::msleep(800);
    }

    // As the unprivileged user, the application's installer client hands the update over; true when the installer
    // accepted it. The child is the host: the installer goes on once it has ended.
    bool installAsUnprivilegedUser()
    {
        const QString host = m_host, claimed = m_claimed, archive = m_archive;
        return runAsUnprivilegedUser(
            [host, claimed, archive] {
                MVUpdateHost::setSharedBundlePath(host);
                if (!MVUpdateInstallerClient::needsAuthorizationToInstall(host))
                    return false;
                platform::Error error;
                return MVUpdateInstallerClient::sharedInstance().installUnarchivedApp(claimed, archive, &error);
            },
            {m_caller.path()});
    }

    QString m_rules;
    QTemporaryDir m_root{QCoreApplication::applicationDirPath() + QStringLiteral("/update-polkit-XXXXXX")};
    QTemporaryDir m_caller{QDir::tempPath() + QStringLiteral("/tessaro-polkit-caller-XXXXXX")};
    testsupport::KeyPair m_keys;
    QString m_host, m_archive, m_claimed;
    QStringList m_v1;
};

TEST_F(AuthorizedInstall, AYesFromPolkitInstallsTheSignedVersion)
{
    setRule("YES");
    ASSERT_TRUE(installAsUnprivilegedUser()) << "the installer did not accept the update";
    EXPECT_TRUE(waitUntil([&] { return testsupport::readFile(m_host + QStringLiteral("/lib/data.txt")) == "version 415\n"; }, 15000));
    // The installer clears its staging and the old version after the swap.
    EXPECT_TRUE(waitUntil([&] {
        return QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) == QStringList{QStringLiteral("Tessaro")};
    }, 15000)) << qPrintable(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' '));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(m_host).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the new version stays root's";
}

TEST_F(AuthorizedInstall, ANoFromPolkitChangesNothing)
{
    setRule("NO");
    EXPECT_FALSE(installAsUnprivilegedUser());
    QThread::msleep(500);
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v1);
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Tessaro")});
}

// Allowed to run with rights, the installer still replaces only its own folder: another root-owned application
// named by the caller stays as it was.
TEST_F(AuthorizedInstall, WithRightsAFolderOutsideTheInstallersIsRefused)
{
    setRule("YES");
    const QString other = m_root.path() + QStringLiteral("/Other");
    ASSERT_TRUE(testsupport::makeFixtureApplication(other, QStringLiteral("410"), m_keys.publicKey, QStringLiteral("/dev/null")));
    ::chmod(QFile::encodeName(other).constData(), 0755);
    const QStringList before = testsupport::treeFingerprint(other);
    const QString installer = m_host + QStringLiteral("/MVUpdateInstaller");
    const QString claimed = m_claimed, archive = m_archive;
    const bool ran = runAsUnprivilegedUser(
        [installer, claimed, other, archive] {
            const pid_t pkexec = update::spawnProcess({QStringLiteral("/usr/bin/pkexec"), installer, QString::number(::getpid()),
                                                       claimed, other, archive},
                                                      {}, true, false);
            int status = 0;
            if (pkexec <= 0 || ::waitpid(pkexec, &status, 0) != pkexec)
                return false;
            // The installer ran with rights and refused (3): not pkexec's own refusal (126, 127).
            return WIFEXITED(status) && WEXITSTATUS(status) == 3;
        },
        {m_caller.path()});
    EXPECT_TRUE(ran);
    EXPECT_EQ(testsupport::treeFingerprint(other), before);
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_v1);
}

}  // namespace
