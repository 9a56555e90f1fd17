#include "platform/CaptureDeviceNotices.h"
#include "platform/NotificationCenter.h"

#include "tests/common/EventLoop.h"
#include "tests/common/PulseServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The notices on a device folder of the test's own, with no audio server to hear.
class CaptureDeviceNoticesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::anyApplication();
        ::setenv("PULSE_SERVER", "unix:/nonexistent/tessaro-test", 1);
        m_notices = std::make_unique<platform::CaptureDeviceNotices>(m_folder.path());
        m_notices->start();
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::CaptureDevicesDidChangeNotification, m_notices.get(),
            [this](const platform::Notification& note) { m_userInfo << note.userInfo(); });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_notices.reset();
        ::unsetenv("PULSE_SERVER");
    }
    void touch(const QString& name)
    {
        QFile file(QDir(m_folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<platform::CaptureDeviceNotices> m_notices;
    platform::ObserverToken m_token;
    QList<QVariantMap> m_userInfo;
};

TEST_F(CaptureDeviceNoticesTest, ABurstOfCameraNodesIsOneNoticeAndOtherNodesNone)
{
    EXPECT_FALSE(m_notices->isListeningToAudioServer());
    for (int i = 0; i < 8; ++i)
        touch(QStringLiteral("video%1").arg(i));
    QFile::remove(QDir(m_folder.path()).filePath(QStringLiteral("video3")));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !m_userInfo.isEmpty(); }, 3000));
    testsupport::spinFor(300);
    ASSERT_EQ(m_userInfo.size(), 1);
    EXPECT_EQ(m_userInfo[0].value(QStringLiteral("video")).toBool(), true);
    EXPECT_EQ(m_userInfo[0].value(QStringLiteral("audio")).toBool(), false);

    touch(QStringLiteral("ttyS9"));
    touch(QStringLiteral("sda1"));
    testsupport::spinFor(300);
    EXPECT_EQ(m_userInfo.size(), 1);

    QFile::remove(QDir(m_folder.path()).filePath(QStringLiteral("video0")));
    EXPECT_TRUE(testsupport::spinUntil([&] { return m_userInfo.size() == 2; }, 3000));
}

TEST_F(CaptureDeviceNoticesTest, StoppedNoticesStaySilent)
{
    m_notices->stop();
    touch(QStringLiteral("video0"));
    testsupport::spinFor(300);
    EXPECT_TRUE(m_userInfo.isEmpty());
}

// A sound server that dies and comes back on its socket: the loss is a notice of the microphones that went, the
// notices find the server again by themselves, and its return is a notice too; while it is away they keep trying.
TEST(CaptureDeviceNoticesSoundServer, ALostServerIsFoundAgainWhenItComesBack)
{
    testsupport::anyApplication();
    PulseServer server;
    PulseClientEnvironment client(server.serverAddress(), server.cookie());
    QTemporaryDir folder;
    platform::CaptureDeviceNotices notices(folder.path());
    QList<QVariantMap> posted;
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::CaptureDevicesDidChangeNotification, &notices,
        [&](const platform::Notification& note) { posted << note.userInfo(); });
    ASSERT_TRUE(notices.start());
    ASSERT_TRUE(testsupport::spinUntil([&] { return notices.isListeningToAudioServer(); }, 5000));
    testsupport::spinFor(300);
    posted.clear();

    server.kill();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !posted.isEmpty(); }, 3000)) << "the loss was not noticed";
    EXPECT_FALSE(notices.isListeningToAudioServer());
    // Away for longer than the first waits: the attempts go on.
    testsupport::spinFor(1500);
    posted.clear();
    server.restart();
    EXPECT_TRUE(testsupport::spinUntil([&] { return notices.isListeningToAudioServer(); }, 8000)) << "the server was not found again";
    EXPECT_TRUE(testsupport::spinUntil([&] { return !posted.isEmpty(); }, 3000)) << "the return was not noticed";
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_TRUE(posted.last().value(QStringLiteral("audio")).toBool());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
