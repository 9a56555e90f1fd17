#include "platform/PowerAssertions.h"

#include "TwoProcessHelper.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>
#include <poll.h>
#include <unistd.h>

using platform::PowerAssertions;

namespace {

// Stand-ins for logind's manager and the desktop's screen saver, on a bus connection and a thread of their own
// (the code under test blocks on its calls). They answer as the real services do and note every call.
class FakePowerServices : public QDBusVirtualObject
{
public:
    struct Call {
        QString member;
        QVariantList arguments;
    };

    ~FakePowerServices() override
    {
        for (const int fd : readEnds)
            ::close(fd);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        std::lock_guard lock(mutex);
        calls.push_back({message.member(), message.arguments()});
        QDBusMessage reply = message.createReply();
        if (message.member() == "Inhibit" && message.interface() == "org.freedesktop.login1.Manager") {
            // The lock is held while any copy of the write end is open; the read end sees the hang-up.
            int fds[2];
            if (::pipe(fds) != 0)
                return false;
            readEnds.push_back(fds[0]);
            reply << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
            ::close(fds[1]);  // the descriptor object holds its own copy
        } else if (message.member() == "Inhibit") {
            reply << quint32(++lastCookie);
        }
        connection.send(reply);
        return true;
    }

    std::vector<Call> takeCalls()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    // Whether every holder of lock `index` has let it go, waiting up to `waitMs` (the bus library frees the copy
    // of the descriptor in a message it sent a little later).
    bool lockReleased(std::size_t index, int waitMs = 0)
    {
        int fd = -1;
        {
            std::lock_guard lock(mutex);
            fd = readEnds.at(index);
        }
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 1 && (p.revents & POLLHUP);
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<int> readEnds;
    std::uint32_t lastCookie = 40;
};

class PowerAssertionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testhelper::ensureCoreApplication();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no D-Bus session bus; run under scripts/with-test-services";
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        m_loginService = "org.tessaro.test.login1.n" + id;
        m_screenSaverService = "org.tessaro.test.ScreenSaver.n" + id;
        m_thread.start();
        m_fake = new FakePowerServices;
        m_fake->moveToThread(&m_thread);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-power-" + id));
        ASSERT_TRUE(m_bus->registerVirtualObject("/org/freedesktop/login1", m_fake));
        ASSERT_TRUE(m_bus->registerVirtualObject("/org/freedesktop/ScreenSaver", m_fake));
        ASSERT_TRUE(m_bus->registerService(m_loginService));
        ASSERT_TRUE(m_bus->registerService(m_screenSaverService));
    }
    void TearDown() override
    {
        if (m_bus) {
            m_bus->unregisterObject("/org/freedesktop/login1");
            m_bus->unregisterObject("/org/freedesktop/ScreenSaver");
            QDBusConnection::disconnectFromBus(m_bus->name());
        }
        m_thread.quit();
        m_thread.wait();
        delete m_fake;
    }

    PowerAssertions::Endpoints endpoints() const
    {
        PowerAssertions::Endpoints e;
        e.loginBus = QDBusConnection::sessionBus();
        e.loginService = m_loginService;
        e.screenSaverBus = QDBusConnection::sessionBus();
        e.screenSaverService = m_screenSaverService;
        return e;
    }

    QString m_loginService;
    QString m_screenSaverService;
    QThread m_thread;
    FakePowerServices* m_fake = nullptr;
    std::unique_ptr<QDBusConnection> m_bus;
};

TEST_F(PowerAssertionsTest, ALockIsHeldUntilItsAssertionIsReleased)
{
    PowerAssertions assertions(endpoints());
    const std::uint32_t system = assertions.take(PowerAssertions::kPreventSystemSleep, "recording");
    const std::uint32_t display = assertions.take(PowerAssertions::kPreventUserIdleDisplaySleep, "recording");
    ASSERT_NE(system, 0u);
    ASSERT_NE(display, 0u);
    EXPECT_NE(system, display);

    const std::vector<FakePowerServices::Call> calls = m_fake->takeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].arguments, QVariantList({"sleep", "Tessaro", "recording", "block"}));
    EXPECT_EQ(calls[1].arguments, QVariantList({"idle", "Tessaro", "recording", "block"}));
    EXPECT_EQ(calls[2].member, "Inhibit");
    EXPECT_EQ(calls[2].arguments, QVariantList({"Tessaro", "recording"}));
    EXPECT_FALSE(m_fake->lockReleased(0));
    EXPECT_FALSE(m_fake->lockReleased(1));

    assertions.release(system);
    EXPECT_TRUE(m_fake->lockReleased(0, 2000));
    EXPECT_FALSE(m_fake->lockReleased(1));
    EXPECT_TRUE(m_fake->takeCalls().empty());

    assertions.release(display);
    assertions.release(display);  // a second release changes nothing
    EXPECT_TRUE(m_fake->lockReleased(1, 2000));
    const std::vector<FakePowerServices::Call> released = m_fake->takeCalls();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].member, "UnInhibit");
    EXPECT_EQ(released[0].arguments, QVariantList({quint32(41)}));
}

TEST_F(PowerAssertionsTest, ALockStillHeldIsLetGoWhenTheAssertionsGo)
{
    {
        PowerAssertions assertions(endpoints());
        ASSERT_NE(assertions.take(PowerAssertions::kPreventSystemSleep, "recording"), 0u);
    }
    EXPECT_TRUE(m_fake->lockReleased(0, 2000));
}

TEST_F(PowerAssertionsTest, MissingServicesAreNotFatal)
{
    PowerAssertions::Endpoints absent = endpoints();
    absent.loginService = "org.tessaro.test.nobody.login1";
    absent.screenSaverService = "org.tessaro.test.nobody.ScreenSaver";
    PowerAssertions assertions(absent);
    EXPECT_EQ(assertions.take(PowerAssertions::kPreventSystemSleep, "recording"), 0u);
    EXPECT_EQ(assertions.take(PowerAssertions::kPreventUserIdleDisplaySleep, "recording"), 0u);
    EXPECT_EQ(assertions.declareUserActivity(), -1);
    assertions.release(0);

    // With only the screen saver there, the display assertion still holds something.
    absent.screenSaverService = m_screenSaverService;
    PowerAssertions screenSaverOnly(absent);
    EXPECT_NE(screenSaverOnly.take(PowerAssertions::kPreventUserIdleDisplaySleep, "recording"), 0u);
    EXPECT_EQ(screenSaverOnly.declareUserActivity(), 0);
}

TEST_F(PowerAssertionsTest, OnlyTheAnnouncedStartOfASleepIsReported)
{
    PowerAssertions assertions(endpoints());
    int willSleep = 0;
    std::function<void()> stop = assertions.observeWillSleep([&] { ++willSleep; });
    ASSERT_TRUE(stop);
    const auto announce = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        signal << start;
        m_bus->send(signal);
    };
    announce(false);
    announce(true);
    EXPECT_TRUE(testhelper::spinUntil([&] { return willSleep == 1; }, 5000));
    testhelper::spinUntil([] { return false; }, 100);
    EXPECT_EQ(willSleep, 1);

    stop();
    announce(true);
    testhelper::spinUntil([] { return false; }, 200);
    EXPECT_EQ(willSleep, 1);
}

}  // namespace
