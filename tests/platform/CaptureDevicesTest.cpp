#include "platform/CaptureDevices.h"

#include "tests/common/AsUnprivilegedUser.h"
#include "tests/common/PulseServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A folder laid out as /sys/class/video4linux beside a folder of device nodes. The nodes are plain files, so
// asking them for their capabilities fails as it does for a node this user may not open.
class VideoFolders
{
public:
    VideoFolders()
    {
        EXPECT_TRUE(m_root.isValid());
        EXPECT_TRUE(QDir().mkpath(sysfs()));
        EXPECT_TRUE(QDir().mkpath(dev()));
    }
    QString sysfs() const { return m_root.filePath(QStringLiteral("sys")); }
    QString dev() const { return m_root.filePath(QStringLiteral("dev")); }
    QString root() const { return m_root.path(); }

    // A node; with a USB identity, its device/ link points into a USB device that carries one.
    void addNode(const QString& entry, const QByteArray& name, bool usb = false)
    {
        const QString folder = sysfs() + QLatin1Char('/') + entry;
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/name"), name + '\n');
        writeFile(dev() + QLatin1Char('/') + entry, {});
        if (usb) {
            const QString usbDevice = m_root.filePath(QStringLiteral("devices/usb1/1-1"));
            ASSERT_TRUE(QDir().mkpath(usbDevice + QStringLiteral("/1-1:1.0")));
            writeFile(usbDevice + QStringLiteral("/manufacturer"), "Logitech\n");
            writeFile(usbDevice + QStringLiteral("/idVendor"), "046d\n");
            writeFile(usbDevice + QStringLiteral("/idProduct"), "082d\n");
            ASSERT_TRUE(QFile::link(usbDevice + QStringLiteral("/1-1:1.0"), folder + QStringLiteral("/device")));
        }
    }

private:
    QTemporaryDir m_root;
};

TEST(CaptureDevices, CamerasAreListedInNodeNumberOrderWithTheirIdentity)
{
    VideoFolders folders;
    folders.addNode(QStringLiteral("video10"), "Capture Card");
    folders.addNode(QStringLiteral("video2"), "HD Pro Webcam C920", true);
    folders.addNode(QStringLiteral("vbi0"), "Teletext");  // not a video node

    const std::vector<platform::CaptureDevice> cameras = platform::videoCaptureDevices(folders.sysfs(), folders.dev());
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].localizedName, QStringLiteral("HD Pro Webcam C920"));
    EXPECT_EQ(cameras[0].devicePath, folders.dev() + QStringLiteral("/video2"));
    EXPECT_EQ(cameras[0].uniqueID, cameras[0].devicePath);
    EXPECT_EQ(cameras[0].manufacturer, QStringLiteral("Logitech"));
    EXPECT_EQ(cameras[0].modelID, QStringLiteral("046d:082d"));
    EXPECT_EQ(cameras[0].mediaType, platform::CaptureMediaType::Video);
    EXPECT_EQ(cameras[1].localizedName, QStringLiteral("Capture Card"));
    EXPECT_TRUE(cameras[1].manufacturer.isEmpty());
    EXPECT_TRUE(cameras[1].modelID.isEmpty());

    EXPECT_TRUE(platform::videoCaptureDevices(folders.root() + QStringLiteral("/missing"), folders.dev()).empty());
}

TEST(CaptureDevices, ACameraNodeThisUserMayNotOpenIsRefused)
{
    VideoFolders folders;
    folders.addNode(QStringLiteral("video0"), "Locked");
    folders.addNode(QStringLiteral("video1"), "Open");
    const QString locked = folders.dev() + QStringLiteral("/video0");
    const QString open = folders.dev() + QStringLiteral("/video1");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folders.root()).constData(), 0755), 0);

    const bool refusedAsExpected = runAsUnprivilegedUser([&] {
        const std::vector<platform::CaptureDevice> cameras =
            platform::videoCaptureDevices(folders.sysfs(), folders.dev());
        if (cameras.size() != 2)
            return false;
        // Still listed, by its sysfs name, but refused.
        const std::optional<int> lockedRefusal = platform::videoDeviceAccessRefusal(cameras[0]);
        return cameras[0].localizedName == QStringLiteral("Locked") && lockedRefusal && *lockedRefusal == EACCES
            && !platform::videoDeviceAccessRefusal(cameras[1]);
    });
    if (::geteuid() != 0) {
        // The files are this user's own: only a node of someone else can be refused.
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0000), 0);
        platform::CaptureDevice device;
        device.devicePath = locked;
        ASSERT_TRUE(platform::videoDeviceAccessRefusal(device));
        return;
    }
    EXPECT_TRUE(refusedAsExpected);
}

TEST(CaptureDevices, MicrophonesAreTheServersInputsWithoutOutputMonitors)
{
    PulseServer server;
    QTemporaryDir client;
    ASSERT_TRUE(client.isValid());
    const PulseClientEnvironment environment(server.serverAddress(), client.filePath(QStringLiteral("cookie")));

    platform::Error error;
    const std::vector<platform::CaptureDevice> microphones = platform::audioCaptureDevices(&error);
    ASSERT_FALSE(error) << error.description().toStdString();
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0].uniqueID, QStringLiteral("usb_mic"));
    EXPECT_EQ(microphones[0].localizedName, QStringLiteral("USB_Microphone"));
    EXPECT_EQ(microphones[0].mediaType, platform::CaptureMediaType::Audio);
}

TEST(CaptureDevices, NoAudioServerGivesNoMicrophonesAndAnError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const PulseClientEnvironment environment(QStringLiteral("unix:") + folder.filePath(QStringLiteral("none")),
                                             folder.filePath(QStringLiteral("cookie")));
    platform::Error error;
    EXPECT_TRUE(platform::audioCaptureDevices(&error).empty());
    ASSERT_TRUE(error);
    EXPECT_NE(error.code(), EACCES);
}

// libpulse remembers the first process that used it and refuses to work in a forked copy of that process, so
// after any earlier use of the audio server in this program a forked child could only fail. The check as
// another user therefore runs in this program started afresh: only this test, with this key in its
// environment, which switches to that user before it asks the server and answers by its exit code.
constexpr char kRefusedClientKey[] = "TESSARO_TEST_REFUSED_AUDIO_CLIENT";

TEST(CaptureDevices, AnAudioServerThatRefusesThisClientIsAnAccessError)
{
    if (qEnvironmentVariableIsSet(kRefusedClientKey)) {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        platform::Error error;
        const bool refused = platform::audioCaptureDevices(&error).empty() && error.code() == EACCES;
        if (!refused)
            std::fprintf(stderr, "not refused as expected: %s\n", qPrintable(error.description()));
        ::_exit(refused ? 0 : 1);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "the server lets every client of its own user in; another user is needed";
    PulseServer server;
    QTemporaryDir client;
    ASSERT_TRUE(client.isValid());
    ::chmod(QFile::encodeName(client.path()).constData(), 0777);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
    environment.insert(QStringLiteral("PULSE_COOKIE"), client.filePath(QStringLiteral("cookie")));
    environment.insert(QString::fromLatin1(kRefusedClientKey), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    const QString test = QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                         QLatin1Char('.') +
                         QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

}  // namespace
