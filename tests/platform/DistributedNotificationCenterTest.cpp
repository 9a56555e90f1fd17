#include "platform/DistributedNotificationCenter.h"

#include "TwoProcessHelper.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using platform::DistributedNotification;
using platform::DistributedNotificationCenter;
using platform::ObserverToken;

namespace {

class DistributedNotificationCenterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testhelper::ensureCoreApplication();
        if (!center().isConnected())
            GTEST_SKIP() << "no D-Bus session bus; run under scripts/with-test-services";
    }

    static DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }

    // A name no other test run on the same bus uses.
    static QString uniqueName(const char* suffix)
    {
        return QStringLiteral("org.tessaro.Tessaro.test.%1.%2")
            .arg(QUuid::createUuid().toString(QUuid::Id128), QLatin1String(suffix));
    }
};

TEST_F(DistributedNotificationCenterTest, OtherProcessPostArrivesUnchangedWithItsProcessId)
{
    const QString name = uniqueName("controls.start");
    std::vector<DistributedNotification> received;
    QThread* deliveryThread = nullptr;
    const ObserverToken token = center().addObserver(name, QString(), [&](const DistributedNotification& n) {
        received.push_back(n);
        deliveryThread = QThread::currentThread();
    });

    QProcess poster;
    ASSERT_TRUE(testhelper::startRole(poster, "post-distributed", {name, "suite.object"}));
    const bool arrived = testhelper::spinUntil([&] { return !received.empty(); }, 20000);
    const qint64 posterPid = poster.processId();
    poster.closeWriteChannel();
    ASSERT_TRUE(poster.waitForFinished(20000));
    center().removeObserver(token);

    EXPECT_EQ(poster.exitCode(), 0);
    ASSERT_TRUE(arrived);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, name);
    EXPECT_EQ(received[0].object, "suite.object");
    EXPECT_EQ(received[0].userInfo, testhelper::sampleUserInfo());
    EXPECT_EQ(received[0].senderPid, posterPid);
    EXPECT_NE(received[0].senderPid, static_cast<qint64>(::getpid()));
    EXPECT_EQ(deliveryThread, QCoreApplication::instance()->thread());
}

// Our own posts come back through the bus too, with our own process id; observers see only what they asked for.
TEST_F(DistributedNotificationCenterTest, ObserversSeeOnlyMatchingNameAndObject)
{
    const QString a = uniqueName("a");
    const QString b = uniqueName("b");
    const QString done = uniqueName("done");
    QStringList byName, byObject, everything;
    bool finished = false;
    std::vector<ObserverToken> tokens = {
        center().addObserver(a, QString(), [&](const DistributedNotification& n) { byName << n.object; }),
        center().addObserver(QString(), "O", [&](const DistributedNotification& n) { byObject << n.name; }),
        center().addObserver(QString(), QString(),
                             [&](const DistributedNotification& n) {
                                 // Tests running beside this one post on the same bus.
                                 if (n.name != a && n.name != b)
                                     return;
                                 everything << n.name;
                                 EXPECT_EQ(n.senderPid, static_cast<qint64>(::getpid()));
                             }),
        center().addObserver(done, QString(), [&](const DistributedNotification&) { finished = true; }),
    };
    EXPECT_TRUE(center().post(a));
    EXPECT_TRUE(center().post(b, {}, "O"));
    EXPECT_TRUE(center().post(a, {{"k", "v"}}, "P"));
    EXPECT_TRUE(center().post(done));
    EXPECT_TRUE(testhelper::spinUntil([&] { return finished; }, 20000));
    for (const auto& token : tokens)
        center().removeObserver(token);

    EXPECT_EQ(byName, QStringList({"", "P"}));
    EXPECT_EQ(byObject, QStringList({b}));
    EXPECT_EQ(everything, QStringList({a, b, a}));
}

TEST_F(DistributedNotificationCenterTest, UserInfoThatIsNoPropertyListIsNotSent)
{
    EXPECT_FALSE(center().post(uniqueName("bad"), {{"url", QUrl("https://example.org")}}));
}

TEST_F(DistributedNotificationCenterTest, ObserverRemovingItselfDuringDeliveryIsNotCalledAgain)
{
    const QString name = uniqueName("once");
    int calls = 0;
    bool secondSeen = false;
    ObserverToken self;
    self = center().addObserver(name, QString(), [&](const DistributedNotification&) {
        ++calls;
        center().removeObserver(self);
    });
    const ObserverToken watcher =
        center().addObserver(name, QString(), [&](const DistributedNotification& n) { secondSeen = n.object == "2"; });
    center().post(name, {}, "1");
    center().post(name, {}, "2");
    EXPECT_TRUE(testhelper::spinUntil([&] { return secondSeen; }, 20000));
    center().removeObserver(watcher);
    EXPECT_EQ(calls, 1);
}

TEST(DistributedNotificationCenterWithoutBus, PostsDoNothingAndNothingCrashes)
{
    testhelper::ensureCoreApplication();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-test-bus");
    QProcess child;
    ASSERT_TRUE(testhelper::startRole(child, "post-without-bus", {}, environment));
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

}  // namespace
