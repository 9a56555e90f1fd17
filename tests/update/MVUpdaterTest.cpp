#include "UpdateFixtures.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <thread>

namespace {

// An updater on an injected clock whose feed answers, from another thread, when the test releases it.
class Updater : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        auto& defaults = platform::UserDefaultsStore::standard();
        for (const QString& key : {MVUpdatePrefLastUpdateCheckDateKey, MVUpdatePrefLastSystemProfileDateKey,
                                   MVUpdatePrefSendsSystemProfileKey, MVUpdatePrefAutomaticallyChecksForUpdatesKey,
                                   MVUpdatePrefUpdateCheckIntervalKey, MVUpdatePrefFeedURLKey})
            defaults.removeValue(key);
        MVUpdater::Services services;
        services.now = [this] { return m_now; };
        services.makeProfile = [this] {
            ++m_profilesMade;
            return MVUpdateSystemProfile(MVUpdateSystemProfile::Sources{});
        };
        services.fetchFeed = [this](const QUrl& url, const QVariantMap& parameters,
                                    const std::optional<MVUpdateSystemProfile>& profile, MVUpdater::CheckHandler handler) {
            m_lastParameters = parameters;
            m_lastHadProfile = profile.has_value();
            m_fetches.fetch_add(1);
            std::thread([this, url, handler] {
                while (!m_release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                handler(MVUpdateFeed::emptyFeed(url), m_failWith);
            }).detach();
        };
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
    }
    void TearDown() override
    {
        m_release.store(true);
        testsupport::spinUntil([] { return !MVUpdater::sharedUpdater().isChecking(); });
        settle();
        MVUpdater::sharedUpdater().setDelegate(nullptr);
        platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, false);
        MVUpdater::setSharedUpdater(nullptr);
    }
    static MVUpdater& updater() { return MVUpdater::sharedUpdater(); }
    // Lets the main queue run what a completed check posted there.
    static void settle() { testsupport::spinUntil([] { return false; }, 50); }

    QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(8, 0), QTimeZone::utc());
    std::atomic<int> m_fetches{0};
    std::atomic<bool> m_release{false};
    int m_profilesMade = 0;
    QVariantMap m_lastParameters;
    bool m_lastHadProfile = false;
    platform::Error m_failWith;
};

TEST_F(Updater, ACheckAskedForDuringAnotherGetsItsResultOnce)
{
    std::atomic<int> first{0}, second{0};
    updater().checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error&) {
        if (feed)
            first.fetch_add(1);
    });
    EXPECT_TRUE(updater().isChecking());
    updater().checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error&) {
        if (feed)
            second.fetch_add(1);
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_fetches.load() == 1; }));
    m_release.store(true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.load() == 1 && second.load() == 1; }));
    settle();
    EXPECT_EQ(m_fetches.load(), 1);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_FALSE(updater().isChecking());
}

TEST_F(Updater, AFailedCheckStillStoresItsDates)
{
    updater().setSendsSystemProfile(true);
    m_failWith = MVUpdateFeed::errorForHTTPStatus(500);
    m_release.store(true);
    platform::Error seen;
    std::atomic<bool> done{false};
    updater().checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>&, const platform::Error& error) {
        seen = error;
        done.store(true);
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done.load() && updater().lastUpdateCheckDate().isValid(); }));
    EXPECT_FALSE(seen.isNull());
    EXPECT_EQ(updater().lastUpdateCheckDate(), m_now);
    EXPECT_EQ(platform::UserDefaultsStore::standard().valueForKey(MVUpdatePrefLastSystemProfileDateKey).toDateTime(), m_now);
}

TEST_F(Updater, TheProfileGoesAtMostOnceEverySevenDays)
{
    updater().setSendsSystemProfile(true);
    m_release.store(true);
    auto check = [this] {
        std::atomic<bool> done{false};
        updater().checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>&, const platform::Error&) { done.store(true); });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done.load() && !updater().isChecking(); }));
        settle();
        return m_lastHadProfile;
    };
    EXPECT_TRUE(check()) << "no date stored yet";
    m_now = m_now.addSecs(604800);
    EXPECT_FALSE(check()) << "exactly seven days is not more than seven days";
    m_now = m_now.addSecs(1);
    EXPECT_TRUE(check());
    EXPECT_EQ(m_profilesMade, 2);
    updater().setSendsSystemProfile(false);
    m_now = m_now.addSecs(10 * 604800);
    EXPECT_FALSE(check());
}

class RecordingDelegate : public MVUpdaterDelegate
{
public:
    bool implementsFeedParameters() const override { return true; }
    QVariantMap feedParametersForUpdater(MVUpdater&) override
    {
        askedOnMain = platform::DispatchQueue::main().isCurrent();
        return {{QStringLiteral("weeklyStats"), QStringLiteral("[]")}};
    }
    void updaterDidCheckForUpdate(MVUpdater&, const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error&) override
    {
        toldOnMain = platform::DispatchQueue::main().isCurrent();
        told += feed ? 1 : 0;
    }
    bool askedOnMain = false;
    bool toldOnMain = false;
    int told = 0;
};

TEST_F(Updater, TheDelegateGivesParametersAndHearsOfAutomaticChecks)
{
    RecordingDelegate delegate;
    updater().setDelegate(&delegate);
    m_release.store(true);
    updater().autocheckForUpdate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.told == 1; }));
    EXPECT_TRUE(delegate.askedOnMain);
    EXPECT_TRUE(delegate.toldOnMain);
    EXPECT_EQ(m_lastParameters.value(QStringLiteral("weeklyStats")), QStringLiteral("[]"));
    // A check with a handler is not told to the delegate.
    std::atomic<bool> done{false};
    updater().checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>&, const platform::Error&) { done.store(true); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
    settle();
    EXPECT_EQ(delegate.told, 1);
}

TEST_F(Updater, TimersFollowTheSettingsAndFire)
{
    EXPECT_FALSE(updater().scheduledCheckInterval());
    updater().setUpdateCheckInterval(0.05);
    EXPECT_FALSE(updater().scheduledCheckInterval()) << "automatic checks are off";
    updater().setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(updater().scheduledCheckInterval());
    EXPECT_DOUBLE_EQ(*updater().scheduledCheckInterval(), 0.05);
    m_release.store(true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_fetches.load() >= 2; }, 5000)) << "the timer checks again after each check";
    updater().setUpdateCheckInterval(-1);
    EXPECT_FALSE(updater().scheduledCheckInterval());
    updater().setUpdateCheckInterval(14400);
    ASSERT_TRUE(updater().scheduledCheckInterval());
    EXPECT_DOUBLE_EQ(*updater().scheduledCheckInterval(), 14400);
    updater().setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater().scheduledCheckInterval());
}

TEST_F(Updater, SettingsAndTheDefaultComparator)
{
    updater().setFeedURL(QUrl(QStringLiteral("https://updates.example.invalid/feed?x=1")));
    EXPECT_EQ(updater().feedURL(), QUrl(QStringLiteral("https://updates.example.invalid/feed?x=1")));
    updater().setFeedURL(QUrl());
    EXPECT_FALSE(updater().feedURL().isValid());
    EXPECT_FALSE(platform::UserDefaultsStore::standard().valueForKey(MVUpdatePrefFeedURLKey).isValid());
    EXPECT_EQ(updater().versionComparator()(QStringLiteral("1.0"), QStringLiteral("1.0.1")), -1);
    updater().setVersionComparator([](const QString&, const QString&) { return 1; });
    EXPECT_TRUE(MVUpdater::isVersionNewerThanVersion(QStringLiteral("1"), QStringLiteral("2")));
    EXPECT_EQ(MVUpdateOSVersion() >> 16, QSysInfo::productVersion().section(QLatin1Char('.'), 0, 0).toInt() % 256);
}

TEST_F(Updater, TheCacheIsPrivate)
{
    const QString folder = updater().updateCacheDirectoryFilePath();
    EXPECT_EQ(folder, QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/org.tessaro.Tessaro.MVUpdater"));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(MVUpdater::preparePrivateFolder(folder, nullptr));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    // Opened up by someone: closed again.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteOther);
    ASSERT_TRUE(MVUpdater::preparePrivateFolder(folder, nullptr));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    // A link in its place is refused.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(QDir::tempPath(), folder));
    platform::Error error;
    EXPECT_FALSE(MVUpdater::preparePrivateFolder(folder, &error));
    QFile::remove(folder);
}

TEST(NullUpdater, NeverTouchesTheNetworkAndStillAnswers)
{
    testsupport::privateHome();
    MVUpdater::setSharedUpdater(MVUpdater::createNull());
    MVUpdater& updater = MVUpdater::sharedUpdater();
    updater.setFeedURL(QUrl(QStringLiteral("https://unreachable.invalid/feed")));
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setUpdateCheckInterval(1);
    EXPECT_FALSE(updater.scheduledCheckInterval());
    bool done = false;
    platform::Error seen(QStringLiteral("x"), 1);
    updater.checkForUpdate([&](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error) {
        done = feed && feed->hasReleaseTracks() && feed->updates().empty();
        seen = error;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_TRUE(seen.isNull());
    testsupport::spinUntil([] { return false; }, 30);
    platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, false);
    MVUpdater::setSharedUpdater(nullptr);
}

TEST(HostRecord, NamesAndVersionsFromTheInfoDictionary)
{
    testsupport::privateHome();
    QTemporaryDir folder;
    auto write = [&](const QVariantMap& info) {
        EXPECT_TRUE(testsupport::writeFile(folder.path() + QStringLiteral("/Info.plist"),
                                           platform::writePropertyList(info, platform::PropertyListFormat::Xml, nullptr)));
        return MVUpdateHost(folder.path());
    };
    const MVUpdateHost named = write({{QStringLiteral("CFBundleName"), QStringLiteral("Tessaro")},
                                      {QStringLiteral("CFBundleVersion"), QStringLiteral("410")}});
    EXPECT_EQ(named.name(), QStringLiteral("Tessaro"));
    EXPECT_EQ(named.displayVersion(), QStringLiteral("410"));
    EXPECT_TRUE(named.publicKey().isEmpty());
    const MVUpdateHost displayed = write({{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Tessaro Pro")},
                                          {QStringLiteral("CFBundleName"), QStringLiteral("Tessaro")},
                                          {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                                          {QStringLiteral("CFBundleExecutable"), QStringLiteral("../../bin/sh")},
                                          {QStringLiteral("MVUpdatePublicKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())}});
    EXPECT_EQ(displayed.name(), QStringLiteral("Tessaro Pro"));
    EXPECT_EQ(displayed.displayVersion(), QStringLiteral("2.1"));
    EXPECT_EQ(displayed.publicKey(), QByteArray(32, 'k'));
    EXPECT_EQ(displayed.executablePath(), folder.path() + QStringLiteral("/Tessaro")) << "no executable outside the folder";
    const MVUpdateHost unnamed = write({});
    EXPECT_EQ(unnamed.name(), QFileInfo(folder.path()).completeBaseName());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(unnamed.systemVersionString()).hasMatch());
    EXPECT_FALSE(unnamed.isRunningOnReadOnlyVolume());
    EXPECT_FALSE(unnamed.isRunningTranslocated());
    // A build tree has no bundle: nothing is ever replaced there.
    EXPECT_FALSE(MVUpdateHost(QString()).hasBundle());
}

}  // namespace
