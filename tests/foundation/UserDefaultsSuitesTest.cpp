#include "foundation/MVUserDefaults.h"
#include "foundation/UserDefaultsPersistentDomainAdditions.h"
#include "foundation/UserDefaultsSuiteAdditions.h"

#include "DefaultsTestSupport.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace foundation;
using platform::Notification;
using platform::NotificationCenter;

namespace {

QVariant integer(qint64 value)
{
    return QVariant::fromValue(value);
}

// Every test has its own defaults folder, its own bundle identifier and its own suite names, so that tests
// running at the same time on the same session bus never hear each other.
class DefaultsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        defaultstest::ensureCoreApplication();
        m_previousIdentifier = platform::mainBundleIdentifier();
        m_app = defaultstest::uniqueName(QStringLiteral("org.tessaro.test.app."));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleIdentifier"), m_app);
    }
    void TearDown() override
    {
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleIdentifier"), m_previousIdentifier);
    }

    QString directory() const { return m_dir.path() + QStringLiteral("/tessaro"); }
    QVariantMap fileContents(const QString& domain) const
    {
        return platform::readPropertyListFile(directory() + u'/' + domain + QStringLiteral(".plist"), nullptr,
                                              nullptr)
            .toMap();
    }
    QStringList domainFiles() const
    {
        return QDir(directory()).entryList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString m_app;
    QString m_previousIdentifier;
};

// Records the announcements one MVUserDefaults hears: the local suite announcement, the platform's change
// notification, and the distributed announcements of one domain.
struct Announcements
{
    Announcements(MVUserDefaults& defaults, const QString& distributedDomain)
    {
        auto& center = NotificationCenter::defaultCenter();
        const platform::UserDefaultsStore* store = &defaults;
        m_tokens.push_back(center.addObserver(NSUserDefaultsSuiteDidChangeNotification, store,
                                              [this](const Notification& n) {
                                                  std::lock_guard lock(mutex);
                                                  localSuites << n.userInfo().value("suiteName").toString();
                                              }));
        m_tokens.push_back(center.addObserver(platform::NSUserDefaultsDidChangeNotification, store,
                                              [this](const Notification&) {
                                                  std::lock_guard lock(mutex);
                                                  ++didChange;
                                              }));
        m_distributed = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            NSUserDefaultsSuiteDidChangeNotification, distributedDomain,
            [this](const platform::DistributedNotification& n) {
                std::lock_guard lock(mutex);
                distributedSenders << n.userInfo.value("bundleIdentifierOfSender").toString();
            });
    }
    ~Announcements()
    {
        for (const auto& token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_distributed);
    }
    template<typename F>
    auto read(F f)
    {
        std::lock_guard lock(mutex);
        return f();
    }

    std::mutex mutex;
    QStringList localSuites;
    QStringList distributedSenders;
    int didChange = 0;

private:
    std::vector<platform::ObserverToken> m_tokens;
    platform::ObserverToken m_distributed;
};

}  // namespace

TEST_F(DefaultsTest, OwnRegistrationsWinOverEverySuiteAndSuitesKeepTheirOwn)
{
    MVUserDefaults defaults(QString(), directory());
    const QString suite = defaultstest::uniqueName("org.tessaro.test.suite.");
    registerDefaultsInSuite(defaults, {{"a", 1}, {"onlySuite", "s"}}, suite);
    defaults.registerDefaults({{"a", 2}});

    EXPECT_EQ(defaults.objectForKey("a"), 2);
    EXPECT_EQ(defaults.objectForKey("onlySuite"), "s");
    EXPECT_EQ(objectForKeyInSuite(defaults, "a", suite), 1);
    EXPECT_EQ(integerForKeyInSuite(defaults, "a", suite), 1);
    EXPECT_EQ(objectForKeyInSuite(defaults, "a", QString()), 2);
    EXPECT_TRUE(defaults.persistentDomain(suite).isEmpty());

    // The suite's own value, once it has one, wins over what was registered for it.
    ASSERT_TRUE(defaults.setValueInDomain("a", integer(5), suite));
    EXPECT_EQ(objectForKeyInSuite(defaults, "a", suite), integer(5));
    EXPECT_EQ(defaults.objectForKey("a"), 2);

    // A registration taken back leaves the registration domain, even though the store merges.
    registerDefaultsInSuite(defaults, {{"onlySuite", QVariant()}}, suite);
    EXPECT_FALSE(defaults.registrationDomain().contains("onlySuite"));
    EXPECT_FALSE(defaults.objectForKey("onlySuite").isValid());
    EXPECT_EQ(defaults.registrationDomain(), (QVariantMap{{"a", 2}}));
}

struct TypedCase
{
    const char* name;
    std::function<bool(MVUserDefaults&, const QString& suite)> set;
    std::function<QVariant(const MVUserDefaults&, const QString& suite)> get;
    QVariant expected;
    QVariant whenMissing;
};

class DefaultsTypedSuite : public DefaultsTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(DefaultsTypedSuite, StoresANumberAndReadsItBackOrZero)
{
    MVUserDefaults defaults(QString(), directory());
    const QString suite = defaultstest::uniqueName("org.tessaro.test.typed.");
    EXPECT_EQ(GetParam().get(defaults, suite), GetParam().whenMissing);
    ASSERT_TRUE(GetParam().set(defaults, suite));
    EXPECT_EQ(GetParam().get(defaults, suite), GetParam().expected);
    EXPECT_EQ(fileContents(suite).value("k"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultsTypedSuite,
    testing::Values(
        TypedCase{"Integer", [](auto& d, auto& s) { return setIntegerForKeyInSuite(d, -9, "k", s); },
                  [](auto& d, auto& s) { return QVariant::fromValue(integerForKeyInSuite(d, "k", s)); }, integer(-9),
                  integer(0)},
        TypedCase{"Float", [](auto& d, auto& s) { return setFloatForKeyInSuite(d, 0.25f, "k", s); },
                  [](auto& d, auto& s) { return QVariant::fromValue(double(floatForKeyInSuite(d, "k", s))); }, 0.25,
                  0.0},
        TypedCase{"Double", [](auto& d, auto& s) { return setDoubleForKeyInSuite(d, 1e100, "k", s); },
                  [](auto& d, auto& s) { return QVariant::fromValue(doubleForKeyInSuite(d, "k", s)); }, 1e100, 0.0},
        TypedCase{"Bool", [](auto& d, auto& s) { return setBoolForKeyInSuite(d, true, "k", s); },
                  [](auto& d, auto& s) { return QVariant::fromValue(boolForKeyInSuite(d, "k", s)); }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsTest, TheOwnIdentifierAsSuiteIsThePlainSetterAndWritesNoSuiteDomain)
{
    MVUserDefaults defaults(QString(), directory());
    ASSERT_TRUE(setObjectForKeyInSuite(defaults, "own", "k", m_app));
    ASSERT_TRUE(setObjectForKeyInSuite(defaults, "alsoOwn", "n", QString()));
    EXPECT_EQ(domainFiles(), QStringList{m_app + ".plist"});
    EXPECT_EQ(fileContents(m_app), (QVariantMap{{"k", "own"}, {"n", "alsoOwn"}}));
    ASSERT_TRUE(removeObjectForKeyInSuite(defaults, "k", m_app));
    EXPECT_EQ(fileContents(m_app), (QVariantMap{{"n", "alsoOwn"}}));
}

// Writes into another domain are announced, removals are not; own writes are announced only once the own
// identifier is a suite. Announcements from one sender keep their order, so the one awaited last shows that
// no earlier one was missed.
TEST_F(DefaultsTest, AnnouncesSuiteWritesAndOwnWritesOnlyOnceSharing)
{
    MVUserDefaults defaults(QString(), directory());
    const QString suite = defaultstest::uniqueName("org.tessaro.test.shared.");
    Announcements toSuite(defaults, suite);
    Announcements toOwn(defaults, m_app);

    ASSERT_TRUE(setObjectForKeyInSuite(defaults, "v", "k", suite));
    ASSERT_TRUE(setObjectForKeyInSuite(defaults, "w", "k", suite));
    ASSERT_TRUE(removeObjectForKeyInSuite(defaults, "k", suite));
    ASSERT_TRUE(defaults.setValue("private", 1));
    defaults.addSuite(m_app);
    ASSERT_TRUE(defaults.setValue("shared", 2));
    ASSERT_TRUE(defaults.removeValue("shared"));

    EXPECT_TRUE(defaultstest::spinUntil([&] { return toOwn.read([&] { return toOwn.distributedSenders.size(); }) >= 2; }, 20000));
    EXPECT_TRUE(defaultstest::spinUntil([&] { return toSuite.read([&] { return toSuite.distributedSenders.size(); }) >= 2; }, 20000));
    EXPECT_EQ(toSuite.read([&] { return toSuite.distributedSenders; }), (QStringList{m_app, m_app}));
    EXPECT_EQ(toOwn.read([&] { return toOwn.distributedSenders; }), (QStringList{m_app, m_app}));
    EXPECT_TRUE(fileContents(suite).isEmpty());
}

// The announcement of this process's own write reaches the local observers, but the defaults are not re-read and
// no change notification is posted for it: the write itself already announced the change.
TEST_F(DefaultsTest, OwnAnnouncementIsPassedOnWithoutReReading)
{
    MVUserDefaults defaults(QString(), directory());
    const QString suite = defaultstest::uniqueName("org.tessaro.test.own.");
    defaults.addSuite(suite);
    Announcements heard(defaults, suite);

    ASSERT_TRUE(setObjectForKeyInSuite(defaults, "v", "k", suite));
    const int changesOfTheWrite = heard.read([&] { return heard.didChange; });
    EXPECT_EQ(changesOfTheWrite, 1);
    ASSERT_TRUE(defaultstest::spinUntil([&] { return !heard.read([&] { return heard.localSuites.isEmpty(); }); }, 20000));
    EXPECT_EQ(heard.read([&] { return heard.localSuites; }), QStringList{suite});
    EXPECT_EQ(heard.read([&] { return heard.didChange; }), changesOfTheWrite);
}

// Another program writes a key of a suite this process added: this process re-reads, posts its change
// notification and passes the announcement on.
TEST_F(DefaultsTest, AnotherProgramsSuiteWriteIsReReadAndPassedOn)
{
    MVUserDefaults defaults(QString(), directory());
    const QString suite = defaultstest::uniqueName("org.tessaro.test.cross.");
    defaults.addSuite(suite);
    Announcements heard(defaults, suite);
    QVariant seenByKeyObserver;
    const auto keyToken = defaults.addObserverForKey("k", [&](const QString&, const QVariant& value) {
        seenByKeyObserver = value;
    });

    QProcess writer;
    ASSERT_TRUE(defaultstest::startRole(writer, "write-suite-key",
                                        {directory(), "org.tessaro.test.otherProgram", suite, "k", "fromOther"}));
    ASSERT_TRUE(writer.waitForReadyRead(30000));
    EXPECT_EQ(writer.readLine().trimmed(), "written");

    EXPECT_TRUE(defaultstest::spinUntil([&] { return !heard.read([&] { return heard.localSuites.isEmpty(); }); }, 20000));
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitCode(), 0);

    EXPECT_EQ(heard.read([&] { return heard.localSuites; }), QStringList{suite});
    EXPECT_EQ(heard.read([&] { return heard.distributedSenders; }), QStringList{"org.tessaro.test.otherProgram"});
    EXPECT_GE(heard.read([&] { return heard.didChange; }), 1);
    EXPECT_EQ(defaults.objectForKey("k"), "fromOther");
    EXPECT_EQ(seenByKeyObserver, "fromOther");
    defaults.removeObserver(keyToken);
}

TEST_F(DefaultsTest, RemovingASuiteOrTheDefaultsStopsListening)
{
    const QString suite = defaultstest::uniqueName("org.tessaro.test.gone.");
    MVUserDefaults writer(QString(), directory());
    auto defaults = std::make_unique<MVUserDefaults>(QString(), directory());
    defaults->addSuite(suite);
    Announcements heard(*defaults, suite);
    defaults->removeSuite(suite);
    EXPECT_FALSE(defaults->suites().contains(suite));
    ASSERT_TRUE(setObjectForKeyInSuite(*defaults, "1", "k", suite));
    ASSERT_TRUE(defaultstest::spinUntil([&] { return heard.read([&] { return heard.distributedSenders.size(); }) == 1; }, 20000));
    EXPECT_TRUE(heard.read([&] { return heard.localSuites.isEmpty(); }));

    defaults->addSuite(suite);
    defaults.reset();
    ASSERT_TRUE(setObjectForKeyInSuite(writer, "2", "k", suite));
    ASSERT_TRUE(defaultstest::spinUntil([&] { return heard.read([&] { return heard.distributedSenders.size(); }) == 2; }, 20000));
    EXPECT_TRUE(heard.read([&] { return heard.localSuites.isEmpty(); }));
}

TEST_F(DefaultsTest, InstallMakesTheSharedInstanceTheStandardDefaults)
{
    MVUserDefaults::install();
    EXPECT_EQ(&platform::UserDefaultsStore::standard(), &MVUserDefaults::standardUserDefaults());
    EXPECT_EQ(&MVUserDefaults::standardUserDefaults(), &MVUserDefaults::standardUserDefaults());
    EXPECT_EQ(MVUserDefaults::standardUserDefaults().appIdentifier(), m_app);
}

// Separate defaults objects stand for separate processes (each has its own cache); every write goes through the
// domain file's lock, so writers of different keys of another program's domain never lose each other's keys.
TEST_F(DefaultsTest, ConcurrentWritersOfAnotherDomainKeepEveryKey)
{
    constexpr int kKeys = 60;
    const QString domain = defaultstest::uniqueName("org.tessaro.test.busy.");
    struct Writer
    {
        const char* prefix;
        std::function<bool(platform::UserDefaultsStore&, const QString& key, qint64 value)> write;
    };
    const Writer writers[] = {
        {"suite", [&](auto& d, const QString& key, qint64 v) { return setIntegerForKeyInSuite(d, v, key, domain); }},
        {"domain", [&](auto& d, const QString& key, qint64 v) { return setIntegerForKeyInPersistentDomain(d, v, key, domain); }},
    };
    std::vector<std::thread> threads;
    for (const Writer& writer : writers) {
        threads.emplace_back([&, writer] {
            platform::UserDefaultsStore store(m_app, directory());
            for (int i = 0; i < kKeys; ++i)
                EXPECT_TRUE(writer.write(store, writer.prefix + QString::number(i), i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const QVariantMap stored = fileContents(domain);
    EXPECT_EQ(stored.size(), 2 * kKeys);
    EXPECT_EQ(stored.value("suite7"), integer(7));
    EXPECT_EQ(stored.value("domain59"), integer(59));
}

struct DomainCase
{
    const char* name;
    std::function<bool(platform::UserDefaultsStore&, const QString& domain)> write;
    QVariantMap expectedFile;
    std::function<QVariant(const platform::UserDefaultsStore&, const QString& domain)> read;
    QVariant expectedRead;
};

class DefaultsPersistentDomain : public DefaultsTest, public testing::WithParamInterface<DomainCase> {};

TEST_P(DefaultsPersistentDomain, ChangesOneKeyAndKeepsTheOthers)
{
    platform::UserDefaultsStore store(m_app, directory());
    const QString domain = defaultstest::uniqueName("org.tessaro.test.other.");
    ASSERT_TRUE(store.setPersistentDomain(domain, {{"kept", "yes"}, {"k", integer(1)}}));
    ASSERT_TRUE(GetParam().write(store, domain));
    EXPECT_EQ(fileContents(domain), GetParam().expectedFile);
    EXPECT_EQ(GetParam().read(store, domain), GetParam().expectedRead);
    EXPECT_TRUE(fileContents(m_app).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultsPersistentDomain,
    testing::Values(
        DomainCase{"SetsAnObject", [](auto& s, auto& d) { return setObjectForKeyInPersistentDomain(s, "v", "n", d); },
                   {{"kept", "yes"}, {"k", integer(1)}, {"n", "v"}},
                   [](auto& s, auto& d) { return objectForKeyInPersistentDomain(s, "n", d); }, "v"},
        DomainCase{"RemovesAKey", [](auto& s, auto& d) { return removeObjectForKeyInPersistentDomain(s, "k", d); },
                   {{"kept", "yes"}},
                   [](auto& s, auto& d) { return QVariant::fromValue(integerForKeyInPersistentDomain(s, "k", d)); },
                   integer(0)},
        DomainCase{"StoresABool", [](auto& s, auto& d) { return setBoolForKeyInPersistentDomain(s, true, "k", d); },
                   {{"kept", "yes"}, {"k", true}},
                   [](auto& s, auto& d) { return QVariant::fromValue(boolForKeyInPersistentDomain(s, "k", d)); }, true},
        DomainCase{"StoresADouble", [](auto& s, auto& d) { return setDoubleForKeyInPersistentDomain(s, 2.5, "k", d); },
                   {{"kept", "yes"}, {"k", 2.5}},
                   [](auto& s, auto& d) { return QVariant::fromValue(doubleForKeyInPersistentDomain(s, "k", d)); }, 2.5},
        DomainCase{"StoresAFloat", [](auto& s, auto& d) { return setFloatForKeyInPersistentDomain(s, 0.5f, "k", d); },
                   {{"kept", "yes"}, {"k", 0.5}},
                   [](auto& s, auto& d) { return QVariant::fromValue(double(floatForKeyInPersistentDomain(s, "k", d))); },
                   0.5},
        DomainCase{"ReadsTextAsANumber", [](auto& s, auto& d) { return setObjectForKeyInPersistentDomain(s, "12abc", "k", d); },
                   {{"kept", "yes"}, {"k", "12abc"}},
                   [](auto& s, auto& d) { return QVariant::fromValue(integerForKeyInPersistentDomain(s, "k", d)); },
                   integer(12)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsTest, SettingAKeyOfAMissingDomainCreatesItWithThatKeyAlone)
{
    platform::UserDefaultsStore store(m_app, directory());
    const QString domain = defaultstest::uniqueName("org.tessaro.test.new.");
    ASSERT_TRUE(setIntegerForKeyInPersistentDomain(store, 7, "k", domain));
    EXPECT_EQ(fileContents(domain), (QVariantMap{{"k", integer(7)}}));
}

TEST_F(DefaultsTest, ANullDomainIsTheOwnLookupAndSetter)
{
    MVUserDefaults defaults(QString(), directory());
    defaults.registerDefaults({{"r", "registered"}});
    EXPECT_EQ(objectForKeyInPersistentDomain(defaults, "r", QString()), "registered");
    ASSERT_TRUE(setObjectForKeyInPersistentDomain(defaults, "own", "k", QString()));
    EXPECT_EQ(fileContents(m_app), (QVariantMap{{"k", "own"}}));
    ASSERT_TRUE(removeObjectForKeyInPersistentDomain(defaults, "k", QString()));
    EXPECT_TRUE(fileContents(m_app).isEmpty());
    EXPECT_FALSE(objectForKeyInPersistentDomain(defaults, "r", m_app).isValid());
}

// Domain names come from callers and become file names: names that would leave the defaults folder are refused.
TEST_F(DefaultsTest, DomainNamesThatLeaveTheFolderAreRefused)
{
    MVUserDefaults defaults(QString(), directory());
    for (const QString& name : {QStringLiteral("../escaped"), QStringLiteral("a/b"), QStringLiteral(".."),
                                QStringLiteral("")}) {
        platform::Error error;
        EXPECT_FALSE(setObjectForKeyInPersistentDomain(defaults, 1, "k", name, &error)) << qPrintable(name);
        EXPECT_FALSE(error.isNull());
        EXPECT_FALSE(setObjectForKeyInSuite(defaults, 1, "k", name, &error)) << qPrintable(name);
    }
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/escaped.plist"));
    EXPECT_TRUE(domainFiles().isEmpty());
}
