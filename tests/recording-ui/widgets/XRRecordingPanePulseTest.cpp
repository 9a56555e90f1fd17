#include "PaneTestSupport.h"

#include "tests/common/PulseServer.h"

#include "app/media/loopback/XRSystemAudio.h"
#include "app/recording-ui/XRLevelMeterView.h"
#include "app/recording-ui/XRMicrophoneOptionsViewController.h"
#include "platform/CaptureDeviceNotices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTest>

using namespace recordingui::test;

namespace {

// The pane on a PulseAudio server of the test's own: the loopback sink, a null microphone and a sine microphone,
// and the server's command line on a socket for changes the protocol clients cannot make.
class RecordingPanePulse : public PaneTest
{
protected:
    bool usesDeviceLists() const override { return false; }

    void SetUp() override
    {
        m_cli = m_folder.filePath(QStringLiteral("cli"));
        m_server = std::make_unique<PulseServer>(QStringList{
            QStringLiteral("module-null-sink sink_name=") + XRSystemAudio::loopbackAudioDeviceUID(),
            QStringLiteral("module-null-source source_name=usb_mic description=USB_Microphone"),
            QStringLiteral("module-sine-source source_name=sine_mic frequency=440 rate=48000"),
            QStringLiteral("module-cli-protocol-unix socket=") + m_cli});
        m_client = std::make_unique<PulseClientEnvironment>(m_server->serverAddress(), m_server->cookie());
        PaneTest::SetUp();
    }
    void TearDown() override
    {
        PaneTest::TearDown();
        m_local.reset();
        m_client.reset();
        m_server.reset();
    }

    // Device notices that hear this server: the application's, or ones of the test's own when the application's
    // started before any server. The application's look again for a server that went (the previous test's) and
    // find this one within a second; the rebuild that finding makes is over before the test counts.
    void listen()
    {
        platform::CaptureDeviceNotices& shared = platform::CaptureDeviceNotices::shared();
        QElapsedTimer found;
        found.start();
        while (!shared.isListeningToAudioServer() && found.elapsed() < 2000)
            QTest::qWait(10);
        QTest::qWait(300);
        if (!shared.isListeningToAudioServer()) {
            m_local = std::make_unique<platform::CaptureDeviceNotices>(m_folder.path());
            m_local->start();
        }
        QElapsedTimer timer;
        timer.start();
        const auto listening = [&] {
            return m_local ? m_local->isListeningToAudioServer() : platform::CaptureDeviceNotices::shared().isListeningToAudioServer();
        };
        while (!listening() && timer.elapsed() < 5000)
            QTest::qWait(10);
        ASSERT_TRUE(listening());
    }

    // Runs server commands in one go, and waits until the server has answered each.
    void cli(const QStringList& commands)
    {
        QLocalSocket socket;
        socket.connectToServer(m_cli);
        ASSERT_TRUE(socket.waitForConnected(5000));
        // The last command's answer says that the server got through the others.
        socket.write((commands.join(QLatin1Char('\n')) + QStringLiteral("\nstat\n")).toUtf8());
        socket.flush();
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (!answer.contains("Memory blocks") && timer.elapsed() < 5000) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        EXPECT_TRUE(answer.contains("Memory blocks")) << answer.constData();
        EXPECT_FALSE(answer.contains("failed")) << answer.constData();
    }

    void waitForReloads(int count, int timeoutMs = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        while (pane().deviceReloadCount() < count && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
    }

    QStringList microphoneTitles()
    {
        QStringList titles;
        for (int i = 0; i < pane().microphonePopup()->count(); ++i)
            titles << pane().microphonePopup()->itemText(i);
        return titles;
    }

private:
    QTemporaryDir m_folder;
    QString m_cli;
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<PulseClientEnvironment> m_client;
    std::unique_ptr<platform::CaptureDeviceNotices> m_local;

protected:
    PulseServer& server() { return *m_server; }
};

TEST_F(RecordingPanePulse, ListsTheNullAndSineSourcesButNoMonitor)
{
    pane();
    const QStringList titles = microphoneTitles();
    EXPECT_TRUE(titles.contains(QStringLiteral("USB_Microphone"))) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.size(), 2) << titles.join(", ").toStdString();
    for (const QString& title : titles)
        EXPECT_FALSE(title.contains(QLatin1String("Monitor"))) << title.toStdString();
    for (const XRMicrophoneDeviceRecord& record : pane().availableMicrophoneDevices()) {
        EXPECT_NE(record.uniqueID, XRSystemAudio::loopbackAudioDeviceUID() + QStringLiteral(".monitor"));
        EXPECT_GE(record.numChannels, 1);
    }
    // The loopback sink exists: system audio stays as stored.
    EXPECT_TRUE(pane().recordSystemAudioCheckbox()->isChecked());
    EXPECT_TRUE(store().boolForKey("recordSystemAudio"));
}

TEST_F(RecordingPanePulse, ABurstOfTwentyLoadsAndUnloadsRebuildsOnce)
{
    pane();
    listen();
    const int before = pane().deviceReloadCount();
    QStringList commands;
    for (int i = 0; i < 10; ++i)
        commands << QStringLiteral("load-module module-remap-source master=usb_mic source_name=burst%1").arg(i);
    commands << QStringLiteral("unload-module module-remap-source");
    cli(commands);
    waitForReloads(before + 1);
    // Quiet for longer than the coalescing interval: nothing more comes.
    QTest::qWait(400);
    EXPECT_EQ(pane().deviceReloadCount(), before + 1);
    EXPECT_EQ(microphoneTitles().size(), 2);
}

// The test server has no source with ports; a new description reaches us through the same change event as a
// port switch, and the list follows it.
TEST_F(RecordingPanePulse, AChangedSourceIsRenamed)
{
    store().setValue("recordMicrophoneInput", true);
    store().setValue("chosenMicrophoneDevice", "usb_mic");
    pane();
    listen();
    const int before = pane().deviceReloadCount();
    cli({QStringLiteral("update-source-proplist usb_mic device.description=Desk_Microphone")});
    waitForReloads(before + 1);
    EXPECT_TRUE(microphoneTitles().contains(QStringLiteral("Desk_Microphone")));
    EXPECT_EQ(pane().microphonePopup()->currentText(), QStringLiteral("Desk_Microphone"));
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDeviceName"), QStringLiteral("Desk_Microphone"));
}

TEST_F(RecordingPanePulse, ASineMicrophoneLightsTheMeterWithinHalfASecond)
{
    store().setValue("recordMicrophoneInput", true);
    store().setValue("chosenMicrophoneDevice", "sine_mic");
    pane().loadedView()->show();
    QElapsedTimer timer;
    timer.start();
    pane().showAudioPopover();
    ASSERT_NE(pane().microphonePopover(), nullptr);
    XRAudioMeterView* meter = XRMicrophoneOptionsViewController::shared().meter();
    const QRgb green = QColor::fromRgbF(0.3f, 1.0f, 0.0f).rgb();
    bool lit = false;
    while (!lit && timer.elapsed() < 500) {
        QTest::qWait(10);
        lit = meter->audioDecibels() < 0 && meter->grab().toImage().pixel(XRAudioMeterView::blockRect(0).center()) == green;
    }
    EXPECT_TRUE(lit) << "level " << meter->audioDecibels() << " after " << timer.elapsed() << " ms";
    if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
        pane().microphonePopover()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/microphone-options.png"));
    pane().microphonePopover()->hide();
    EXPECT_FALSE(XRMicrophoneOptionsViewController::shared().levelMonitor()->isRunning());
}

TEST_F(RecordingPanePulse, MicrophoneOffMonitorsNothing)
{
    store().setValue("recordMicrophoneInput", false);
    store().setValue("chosenMicrophoneDevice", "sine_mic");
    pane().loadedView()->show();
    pane().showAudioPopover();
    ASSERT_NE(pane().microphonePopover(), nullptr);
    QTest::qWait(300);
    EXPECT_FALSE(XRMicrophoneOptionsViewController::shared().levelMonitor()->isRunning());
    EXPECT_EQ(XRMicrophoneOptionsViewController::shared().meter()->audioDecibels(), 0.0);
    EXPECT_TRUE(server().pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).trimmed().isEmpty());
}

TEST_F(RecordingPanePulse, TipsListTheApplicationsAndCanBeSuppressed)
{
    running = {QStringLiteral("us.zoom.Zoom"), QStringLiteral("Skype")};
    pane();
    EXPECT_FALSE(pane().recordingTipsButton()->isHidden());
    answerTips = [](std::function<void(bool, bool)> done) { done(false, true); };
    pane().showRecordingTips();
    ASSERT_EQ(tips.size(), 1);
    EXPECT_TRUE(tips.first().endsWith(QStringLiteral("recording, you will hear everything fine.\n\n• Skype\n• Zoom")))
        << tips.first().toStdString();
    EXPECT_FALSE(store().boolForKey("warnAboutAppAudioOutputChange"));
    EXPECT_TRUE(pane().recordingTipsButton()->isHidden());

    // Without system audio the tips never show.
    store().setValue("warnAboutAppAudioOutputChange", true);
    QTest::mouseClick(pane().recordSystemAudioCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_FALSE(store().boolForKey("recordSystemAudio"));
    EXPECT_TRUE(pane().recordingTipsButton()->isHidden());
}

// A sound server that dies and comes back (a crash, a restart after an update): the notices find the new
// server, the list is made again from it, and the meter hears the microphone again.
TEST_F(RecordingPanePulse, AfterTheSoundServerRestartsTheListIsRebuiltAndTheMeterWorksAgain)
{
    store().setValue("recordMicrophoneInput", true);
    store().setValue("chosenMicrophoneDevice", "sine_mic");
    pane().loadedView()->show();
    listen();
    const int before = pane().deviceReloadCount();
    server().restart();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000
           && !(pane().deviceReloadCount() > before && platform::CaptureDeviceNotices::shared().isListeningToAudioServer()
                && microphoneTitles().size() == 2))
        QTest::qWait(20);
    EXPECT_GT(pane().deviceReloadCount(), before) << "no rebuild after the restart";
    EXPECT_TRUE(platform::CaptureDeviceNotices::shared().isListeningToAudioServer()) << "the notices never came back";
    EXPECT_EQ(microphoneTitles().size(), 2) << microphoneTitles().join(", ").toStdString();
    // A change on the new server is heard.
    const int reloads = pane().deviceReloadCount();
    cli({QStringLiteral("update-source-proplist usb_mic device.description=Desk_Microphone")});
    waitForReloads(reloads + 1);
    EXPECT_TRUE(microphoneTitles().contains(QStringLiteral("Desk_Microphone"))) << microphoneTitles().join(", ").toStdString();
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDevice"), QStringLiteral("sine_mic"));

    pane().showAudioPopover();
    ASSERT_NE(pane().microphonePopover(), nullptr);
    XRAudioMeterView* meter = XRMicrophoneOptionsViewController::shared().meter();
    const QRgb green = QColor::fromRgbF(0.3f, 1.0f, 0.0f).rgb();
    timer.restart();
    bool lit = false;
    while (!lit && timer.elapsed() < 2000) {
        QTest::qWait(10);
        lit = meter->audioDecibels() < 0 && meter->grab().toImage().pixel(XRAudioMeterView::blockRect(0).center()) == green;
    }
    EXPECT_TRUE(lit) << "level " << meter->audioDecibels() << " after the restart";
    pane().microphonePopover()->hide();
}

}  // namespace
