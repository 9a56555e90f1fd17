#include "LoopbackServer.h"
#include "UpdateFixtures.h"
#include "tests/common/AsUnprivilegedUser.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallerClient.h"
#include "update/MVUpdateUnarchiver.h"
#include "update/MVUpdater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using testsupport::ArchiveFormat;

// A downloaded, signed update of a fixture host that has no installer beside it, so a hand-over cannot happen
// and the fallback into Downloads is what a good archive ends in.
class InstallFlow : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        MVUpdater::Services services;
        services.schedulesChecks = false;
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
        m_keys = testsupport::makeKeyPair();
        m_host = m_folder.path() + QStringLiteral("/Apps/Tessaro");
        ASSERT_TRUE(testsupport::makeFixtureApplication(m_host, QStringLiteral("410"), m_keys.publicKey, m_folder.path() + QStringLiteral("/starts.log")));
        MVUpdateHost::setSharedBundlePath(m_host);
        m_hostTree = testsupport::treeFingerprint(m_host);
        QDir(MVUpdater::sharedUpdater().updateCacheDirectoryFilePath()).removeRecursively();
        QDir(downloads()).removeRecursively();
        QDir().mkpath(downloads());
        MVUpdate::Hooks hooks;
        hooks.showAlert = [this](const QString& message, const QString&, const QString& button, std::function<void()> closed) {
            m_alerts << message << button;
            closed();
        };
        hooks.revealInFileManager = [this](const QString& path) { m_revealed << path; };
        hooks.terminateApplication = [this] { ++m_terminations; };
        MVUpdate::setHooks(hooks);
    }
    void TearDown() override
    {
        MVUpdate::setHooks({});
        MVUpdateHost::setSharedBundlePath({});
        MVUpdater::setSharedUpdater(nullptr);
    }
    static QString downloads() { return testsupport::privateHome() + QStringLiteral("/Downloads"); }

    std::shared_ptr<MVUpdate> downloaded(const std::vector<testsupport::ArchiveEntry>& entries)
    {
        const QByteArray archive = testsupport::makeArchive(entries, ArchiveFormat::TarGzip);
        m_server.answer("/T.tar.gz", {200, "application/octet-stream", archive});
        m_server.answer("/T.tar.gz.sig", {200, "application/octet-stream", testsupport::signBytes(archive, m_keys.secretKey)});
        auto update = std::make_shared<MVUpdate>();
        update->setVersion(QStringLiteral("415"));
        update->setDisplayVersion(QStringLiteral("1.415"));
        update->setFileURL(QUrl(m_server.url(QStringLiteral("/T.tar.gz"))));
        bool ended = false;
        update->downloadWithProgress({}, [&](const platform::Error& error) {
            EXPECT_TRUE(error.isNull()) << error.description().toStdString();
            ended = true;
        });
        EXPECT_TRUE(testsupport::spinUntil([&] { return ended; }));
        return update;
    }
    platform::Error install(const std::shared_ptr<MVUpdate>& update)
    {
        bool ended = false;
        platform::Error result;
        update->installWithErrorHandler([&](const platform::Error& error) {
            result = error;
            ended = true;
        });
        EXPECT_TRUE(testsupport::spinUntil([&] { return ended; }));
        return result;
    }
    std::vector<testsupport::ArchiveEntry> goodEntries() const
    {
        return testsupport::fixtureApplicationEntries(QStringLiteral("415"), m_keys.publicKey, m_folder.path() + QStringLiteral("/starts.log"));
    }

    QTemporaryDir m_folder;
    QString m_host;
    QStringList m_hostTree;
    testsupport::LoopbackServer m_server;
    testsupport::KeyPair m_keys;
    QStringList m_alerts;
    QStringList m_revealed;
    int m_terminations = 0;
};

TEST_F(InstallFlow, WithoutAnInstallerTheNewVersionWaitsInDownloads)
{
    const auto update = downloaded(goodEntries());
    const platform::Error error = install(update);
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    const QString moved = downloads() + QStringLiteral("/Tessaro 1.415");
    EXPECT_TRUE(QFileInfo(moved + QStringLiteral("/Info.plist")).isFile());
    EXPECT_EQ(m_alerts, (QStringList{QStringLiteral("The new version is ready for you to install."), QStringLiteral("Show New Version")}));
    EXPECT_EQ(m_revealed, QStringList{moved});
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_hostTree);
    EXPECT_FALSE(update->isInstalling());
}

TEST_F(InstallFlow, NothingIsInstalledWhileARecordingRuns)
{
    MVUpdate::Hooks hooks = MVUpdate::hooks();
    hooks.mayInstall = [](QString* reason) {
        *reason = QStringLiteral("A recording is in progress.");
        return false;
    };
    MVUpdate::setHooks(hooks);
    const auto update = downloaded(goodEntries());
    const platform::Error error = install(update);
    EXPECT_EQ(error.domain(), MVUpdateErrorDomain);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("A recording is in progress."));
    EXPECT_FALSE(QFileInfo::exists(MVUpdateUnarchiver::unpackFolderForArchive(update->downloadPath())));
    EXPECT_TRUE(QDir(downloads()).isEmpty());
    EXPECT_TRUE(update->isDownloaded()) << "the download stays for a later try";
}

TEST_F(InstallFlow, AnArchiveChangedAfterItsCheckIsDeletedAndNeverUnpacked)
{
    const auto update = downloaded(goodEntries());
    const QString path = update->downloadPath();
    QByteArray bytes = testsupport::readFile(path);
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 1);
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    const platform::Error error = install(update);
    EXPECT_EQ(error.domain(), MVUpdaterErrorDomain);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The update failed verification."));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(MVUpdateUnarchiver::unpackFolderForArchive(path)));
    EXPECT_TRUE(QDir(downloads()).isEmpty()) << "no fallback for an unchecked archive";
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(InstallFlow, ASignedArchiveOfAnotherApplicationGoesNowhere)
{
    auto entries = goodEntries();
    entries[1].data = testsupport::infoPlistBytes(QStringLiteral("415"), m_keys.publicKey, QStringLiteral("org.other.App"));
    const platform::Error error = install(downloaded(entries));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Could not find the unarchived application."));
    EXPECT_TRUE(QDir(downloads()).isEmpty());
}

TEST_F(InstallFlow, ASignedArchiveWithAnEntryOutsideUnpacksNothingOutside)
{
    auto entries = goodEntries();
    entries.push_back({"Tessaro/../../../escaped", testsupport::ArchiveEntry::File, "out"});
    const platform::Error error = install(downloaded(entries));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The update could not be unarchived."));
    const QString cache = MVUpdater::sharedUpdater().updateCacheDirectoryFilePath();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(cache).absolutePath() + QStringLiteral("/escaped")));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/escaped")));
    EXPECT_TRUE(QDir(downloads()).isEmpty());
    EXPECT_EQ(testsupport::treeFingerprint(m_host), m_hostTree);
}

struct RightsCase {
    int pkexecStatus;
    const char* reasonEnd;
};

void PrintTo(const RightsCase& c, std::ostream* out)
{
    *out << "pkexec " << c.pkexecStatus;
}

class InstallWithRights : public testing::TestWithParam<RightsCase> {};

// A protected application folder (root's, the user may not write it) goes through pkexec; its dismissal or
// refusal ends in an error with the status, once, with no retry.
TEST_P(InstallWithRights, ADismissedOrRefusedPromptIsAnError)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a protected folder needs another owner than the test's user";
    testsupport::privateHome();
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString host = root.path() + QStringLiteral("/Tessaro");
    ASSERT_TRUE(testsupport::makeFixtureApplication(host, QStringLiteral("410"), {}, QStringLiteral("/dev/null")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_UPDATE_INSTALLER), host + QStringLiteral("/MVUpdateInstaller")));
    ::chmod(QFile::encodeName(host + QStringLiteral("/MVUpdateInstaller")).constData(), 0755);
    const QString pkexec = root.path() + QStringLiteral("/pkexec");
    ASSERT_TRUE(testsupport::writeFile(pkexec, "#!/bin/sh\nexit " + QByteArray::number(GetParam().pkexecStatus) + "\n"));
    ::chmod(QFile::encodeName(pkexec).constData(), 0755);
    const QString reasonEnd = QString::fromUtf8(GetParam().reasonEnd);
    const bool answered = runAsUnprivilegedUser([&] {
        MVUpdateHost::setSharedBundlePath(host);
        MVUpdateInstallerClient::setPkexecPathForTesting(pkexec);
        if (!MVUpdateInstallerClient::needsAuthorizationToInstall(host))
            return false;
        platform::Error error;
        const bool installed = MVUpdateInstallerClient::sharedInstance().installUnarchivedApp(host, QStringLiteral("/dev/null"), &error);
        return !installed && error.localizedFailureReason().endsWith(reasonEnd);
    });
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Statuses, InstallWithRights,
                         testing::Values(RightsCase{126, "authorization to launch the installer tool. 126"},
                                         RightsCase{127, "authorization to launch the installer tool. 127"},
                                         RightsCase{3, "refused the update. 3"}));

}  // namespace
