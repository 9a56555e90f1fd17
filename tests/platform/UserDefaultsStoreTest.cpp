#include "platform/UserDefaultsStore.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "TwoProcessHelper.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

using platform::Notification;
using platform::NotificationCenter;
using platform::UserDefaultsStore;

namespace {

const QString kApp = QStringLiteral("org.tessaro.test.app");

QVariant integer(qint64 value)
{
    return QVariant::fromValue(value);
}

class UserDefaultsStoreTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString directory() const { return m_dir.path() + QStringLiteral("/tessaro"); }
    std::unique_ptr<UserDefaultsStore> makeStore(const QStringList& arguments = {}) const
    {
        return std::make_unique<UserDefaultsStore>(kApp, directory(), arguments);
    }

    // Records what the store announces: the key changes, and the notifications naming this store.
    struct Recorder
    {
        explicit Recorder(UserDefaultsStore& store) : m_store(store)
        {
            m_keyToken = store.addObserverForKey(QString(), [this](const QString& key, const QVariant& value) {
                std::lock_guard lock(mutex);
                changes.append({key, value});
            });
            m_notificationToken = NotificationCenter::defaultCenter().addObserver(
                platform::NSUserDefaultsDidChangeNotification, &store, [this](const Notification&) {
                    std::lock_guard lock(mutex);
                    ++notifications;
                });
        }
        ~Recorder()
        {
            m_store.removeObserver(m_keyToken);
            NotificationCenter::defaultCenter().removeObserver(m_notificationToken);
        }
        QList<std::pair<QString, QVariant>> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(changes, {});
        }
        bool saw(const QString& key)
        {
            std::lock_guard lock(mutex);
            return std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; });
        }

        std::mutex mutex;
        QList<std::pair<QString, QVariant>> changes;
        int notifications = 0;

    private:
        UserDefaultsStore& m_store;
        platform::ObserverToken m_keyToken;
        platform::ObserverToken m_notificationToken;
    };

    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsStoreTest, LooksUpArgumentsThenApplicationThenSuitesThenRegistration)
{
    auto store = makeStore({"-k1", "argument"});
    ASSERT_TRUE(store->setPersistentDomain(kApp, {{"k1", "app"}, {"k2", "app"}}));
    ASSERT_TRUE(store->setPersistentDomain("suite.one", {{"k1", "one"}, {"k2", "one"}, {"k3", "one"}}));
    ASSERT_TRUE(store->setPersistentDomain("suite.two", {{"k3", "two"}, {"k4", "two"}}));
    store->registerDefaults({{"k1", "reg"}, {"k2", "reg"}, {"k3", "reg"}, {"k4", "reg"}, {"k5", "reg"}});
    store->addSuite("suite.one");
    store->addSuite("suite.two");
    store->addSuite(kApp);  // already searched: no change of order

    const struct { const char* key; QVariant expected; } cases[] = {
        {"k1", "argument"}, {"k2", "app"}, {"k3", "one"}, {"k4", "two"}, {"k5", "reg"}, {"k6", QVariant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store->valueForKey(c.key), c.expected) << c.key;
    EXPECT_EQ(store->dictionaryRepresentation(),
              QVariantMap({{"k1", "argument"}, {"k2", "app"}, {"k3", "one"}, {"k4", "two"}, {"k5", "reg"}}));

    store->removeSuite("suite.one");
    EXPECT_EQ(store->valueForKey("k3"), "two");
    EXPECT_EQ(store->valueInDomain("k3", "suite.one"), "one");  // still readable by name
}

TEST(UserDefaultsStandard, UsesTheBundleIdentifierAndTheXdgConfigFolder)
{
    EXPECT_EQ(UserDefaultsStore::standard().applicationDomain(), platform::mainBundleIdentifier());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(UserDefaultsStore::defaultDirectory(), "/somewhere/config/tessaro");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(UserDefaultsArguments, ParseAsPropertyListOrElseText)
{
    const QString xmlArray = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>a</string>"
        "<integer>2</integer></array></plist>");
    const QVariantMap parsed = UserDefaultsStore::parseArguments(
        {"word", "-flag", "YES", "-count", "5", "-list", xmlArray, "-empty", "", "-a", "-b", "-lone"});
    const QVariantMap expected = {
        {"flag", "YES"},
        {"count", "5"},
        {"list", QVariantList{"a", integer(2)}},
        {"empty", ""},
        {"a", "-b"},
    };
    EXPECT_EQ(parsed, expected);
}

struct ConversionCase
{
    const char* label;
    QVariant value;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    QString asString;
};

TEST(UserDefaultsConversions, FollowThePlatformNumberRules)
{
    const ConversionCase cases[] = {
        {"missing", QVariant(), false, 0, 0.0, ""},
        {"true", true, true, 1, 1.0, "1"},
        {"integer", integer(-7), true, -7, -7.0, "-7"},
        {"zero", integer(0), false, 0, 0.0, "0"},
        {"real", 2.75, true, 2, 2.75, "2.75"},
        {"hugeReal", 1e30, true, std::numeric_limits<qint64>::max(), 1e30, "1e+30"},
        {"textYES", "YES", true, 0, 0.0, "YES"},
        {"textno", "no", false, 0, 0.0, "no"},
        {"textTrue", " true", true, 0, 0.0, " true"},
        {"textNumber", "  12abc", true, 12, 12.0, "  12abc"},
        {"textSignedZeros", "-007.5e1x", true, -7, -75.0, "-007.5e1x"},
        {"textZero", "0", false, 0, 0.0, "0"},
        {"textOverflow", "99999999999999999999", true, std::numeric_limits<qint64>::max(), 1e20,
         "99999999999999999999"},
        {"data", QByteArray("1"), false, 0, 0.0, ""},
        {"list", QVariantList{integer(1)}, false, 0, 0.0, ""},
    };
    for (const ConversionCase& c : cases) {
        EXPECT_EQ(UserDefaultsStore::boolValue(c.value), c.asBool) << c.label;
        EXPECT_EQ(UserDefaultsStore::integerValue(c.value), c.asInteger) << c.label;
        EXPECT_DOUBLE_EQ(UserDefaultsStore::doubleValue(c.value), c.asDouble) << c.label;
        EXPECT_EQ(UserDefaultsStore::stringValue(c.value), c.asString) << c.label;
    }
}

TEST_F(UserDefaultsStoreTest, KeepsEveryPropertyListTypeInABinaryFile)
{
    const QVariantMap values = testhelper::sampleUserInfo();
    {
        auto writer = makeStore();
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(writer->setValue(it.key(), it.value()));
    }
    platform::PropertyListFormat format = platform::PropertyListFormat::Xml;
    const QVariant onDisk =
        platform::readPropertyListFile(directory() + "/" + kApp + ".plist", &format, nullptr);
    EXPECT_EQ(format, platform::PropertyListFormat::Binary);
    EXPECT_EQ(onDisk.toMap(), values);
    EXPECT_EQ(makeStore()->persistentDomain(kApp), values);
}

TEST_F(UserDefaultsStoreTest, RefusesValuesThatAreNoPropertyListAndUnsafeDomainNames)
{
    auto store = makeStore();
    ASSERT_TRUE(store->setValue("kept", "yes"));
    platform::Error error;
    EXPECT_FALSE(store->setValue("url", QUrl("https://example.org"), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(makeStore()->persistentDomain(kApp), QVariantMap({{"kept", "yes"}}));

    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape"),
                                QStringLiteral("a/b"), QStringLiteral("nul") + QChar(0)}) {
        platform::Error nameError;
        EXPECT_FALSE(store->setValueInDomain("k", "v", name, &nameError)) << qPrintable(name);
        EXPECT_FALSE(nameError.isNull());
        EXPECT_FALSE(store->setPersistentDomain(name, {{"k", "v"}}));
        EXPECT_TRUE(store->persistentDomain(name).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/escape.plist"));
    store->addSuite("../escape");
    EXPECT_TRUE(store->suites().isEmpty());
}

TEST_F(UserDefaultsStoreTest, AnnouncesChangesOfTheLookedUpValueOnly)
{
    auto store = makeStore();
    Recorder recorder(*store);
    using Changes = QList<std::pair<QString, QVariant>>;

    store->registerDefaults({{"k", integer(1)}});
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(1)}}));
    ASSERT_TRUE(store->setValue("k", integer(2)));
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(2)}}));
    ASSERT_TRUE(store->setValue("k", integer(2)));
    EXPECT_EQ(recorder.take(), Changes());
    store->setArguments({"-k", "3"});
    EXPECT_EQ(recorder.take(), Changes({{"k", "3"}}));
    ASSERT_TRUE(store->setValue("k", integer(4)));  // hidden by the argument
    EXPECT_EQ(recorder.take(), Changes());
    store->setArguments({});
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(4)}}));
    ASSERT_TRUE(store->removeValue("k"));
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(1)}}));  // back to the registered value
    ASSERT_TRUE(store->setValueInDomain("k", integer(5), "not.searched"));
    EXPECT_EQ(recorder.take(), Changes());
    store->addSuite("not.searched");
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(5)}}));
    ASSERT_TRUE(store->setValue("k", integer(6)));
    ASSERT_TRUE(store->removePersistentDomain(kApp));
    store->removeSuite("not.searched");
    EXPECT_EQ(recorder.take(), Changes({{"k", integer(6)}, {"k", integer(5)}, {"k", integer(1)}}));
    store->registerDefaults({{"k", QVariant()}});  // a null value registers nothing
    EXPECT_EQ(recorder.take(), Changes({{"k", QVariant()}}));
    EXPECT_EQ(recorder.notifications, 10);
}

TEST_F(UserDefaultsStoreTest, DamagedFileReadsAsEmptyAndTheNextWriteReplacesIt)
{
    auto store = makeStore();
    ASSERT_TRUE(store->setValue("old", "value"));
    QFile file(directory() + "/" + kApp + ".plist");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("bplist00 not really");
    file.close();
    EXPECT_FALSE(store->valueForKey("old").isValid());
    ASSERT_TRUE(store->setValue("new", integer(1)));
    EXPECT_EQ(makeStore()->persistentDomain(kApp), QVariantMap({{"new", integer(1)}}));
}

// Another process (the export process, here a copy of this test program) writes the domain: reads see the new
// values at once, and the change is announced from the event loop, or at synchronize() by a store that has none.
TEST_F(UserDefaultsStoreTest, SeesAndAnnouncesWritesOfAnotherProcess)
{
    testhelper::ensureCoreApplication();
    auto watching = makeStore();
    std::unique_ptr<UserDefaultsStore> polling;
    std::thread([&] { polling = makeStore(); }).join();  // made off the main thread: no watcher
    ASSERT_EQ(polling->valueForKey("w1"), QVariant());
    Recorder watchingRecorder(*watching);
    Recorder pollingRecorder(*polling);

    QProcess writer;
    ASSERT_TRUE(testhelper::startRole(writer, "write-defaults", {directory(), kApp, "w", "3"}));
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0);

    EXPECT_EQ(polling->valueForKey("w2"), integer(2));
    EXPECT_EQ(watching->persistentDomain(kApp).size(), 3);
    EXPECT_TRUE(testhelper::spinUntil([&] { return watchingRecorder.saw("w2"); }, 20000));

    EXPECT_FALSE(pollingRecorder.saw("w2"));
    EXPECT_TRUE(polling->synchronize());
    EXPECT_EQ(pollingRecorder.take().size(), 3);
}

// Two processes and this one write different keys of one domain at the same time: every write starts from the
// others' last one, so no key is lost.
TEST_F(UserDefaultsStoreTest, ConcurrentWritersOfOneDomainKeepEveryKey)
{
    constexpr int kKeysPerWriter = 100;
    auto store = makeStore();
    QProcess first, second;
    ASSERT_TRUE(testhelper::startRole(first, "write-defaults", {directory(), kApp, "a", QString::number(kKeysPerWriter)}));
    ASSERT_TRUE(testhelper::startRole(second, "write-defaults", {directory(), kApp, "b", QString::number(kKeysPerWriter)}));
    std::vector<std::thread> threads;
    for (const char* prefix : {"c", "d"}) {
        threads.emplace_back([&, prefix] {
            for (int i = 0; i < kKeysPerWriter; ++i)
                EXPECT_TRUE(store->setValue(prefix + QString::number(i), integer(i)));
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);

    const QVariantMap stored = makeStore()->persistentDomain(kApp);
    QStringList lost;
    for (const char* prefix : {"a", "b", "c", "d"})
        for (int i = 0; i < kKeysPerWriter; ++i)
            if (stored.value(prefix + QString::number(i)) != integer(i))
                lost << prefix + QString::number(i);
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " keys lost, such as " << qPrintable(lost.value(0));
    EXPECT_EQ(stored.size(), 4 * kKeysPerWriter);
    EXPECT_EQ(store->dictionaryRepresentation(), stored);
}

}  // namespace
