#include "app/shell/status/XRAuxiliaryApplications.h"
#include "app/shell/status/XRStatusItem.h"

#include "ShellTestSupport.h"
#include "tests/common/PulseServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        QThread::msleep(5);
    }
    return condition();
}

// The poster's arguments for the volume request, as the controls send it; it stays on the bus for a second.
QStringList volumeRequest(double volume)
{
    return {QStringLiteral(".changeSystemAudioMonitorVolume"), QStringLiteral("volume"), QString::number(volume),
            QStringLiteral("1000")};
}

// The sink's volume in percent as pactl reads it, -1 when it cannot be read.
int sinkVolumePercent(const PulseServer& server, const QString& sink)
{
    const QByteArray text = server.pactl({QStringLiteral("get-sink-volume"), sink});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+)%")).match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The monitoring volume follows a request of the controls the application started; the same request from
// another program on the bus changes nothing.
TEST(StatusItemControls, TheStartedControlsSetTheMonitorVolumeAndAStrangerCannot)
{
    shellTestApplication();
    PulseServer server({QStringLiteral("module-null-sink sink_name=monitor_out")});
    PulseClientEnvironment client(server.serverAddress(), server.cookie());
    ASSERT_EQ(sinkVolumePercent(server, QStringLiteral("monitor_out")), 100);

    // A stand-in for the controls: it waits until it is listened to, then sends the request as its own process
    // (exec keeps the process id the application knows).
    QTemporaryDir folder;
    const QString program = folder.filePath(XRAuxiliaryApplications::kControlsName);
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        QStringList quoted{QStringLiteral(TESSARO_NOTIFICATION_POSTER)};
        quoted += volumeRequest(0.3);
        for (QString& argument : quoted)
            argument = QLatin1Char('\'') + argument + QLatin1Char('\'');
        script.write("#!/bin/sh\nsleep 4\nexec " + quoted.join(QLatin1Char(' ')).toUtf8() + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    XRAuxiliaryApplications::setProgramFolder(folder.path());

    XRStatusItem::Services services;
    services.isRecording = [] { return true; };
    services.isPaused = [] { return false; };
    services.isAwaitingDelayedStart = [] { return false; };
    services.isPreparingToRecord = [] { return false; };
    services.isCameraRecording = [] { return false; };
    services.nowSeconds = [] { return 0.0; };
    XRStatusItem item(services, true);
    item.setSystemAudioMonitorDevice(QStringLiteral("monitor_out"));
    ASSERT_NE(XRAuxiliaryApplications::shared().controlsProcessId(), 0) << "the stand-in controls did not start";

    // A stranger first.
    ASSERT_EQ(QProcess::execute(QStringLiteral(TESSARO_NOTIFICATION_POSTER), volumeRequest(0.9)), 0);
    waitFor([] { return false; }, 600);
    EXPECT_EQ(sinkVolumePercent(server, QStringLiteral("monitor_out")), 100) << "a stranger set the volume";

    // Then the controls.
    EXPECT_TRUE(waitFor([&] { return sinkVolumePercent(server, QStringLiteral("monitor_out")) != 100; }, 12000))
        << "the controls' request did not change the volume";
    const int percent = sinkVolumePercent(server, QStringLiteral("monitor_out"));
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 90);
    XRAuxiliaryApplications::shared().terminateAll();
    XRAuxiliaryApplications::setProgramFolder(QString());
}

// The controls' output menu moves the monitoring of a monitored recording; a stranger's request moves nothing.
TEST(StatusItemControls, TheStartedControlsMoveTheMonitoringToAnotherOutput)
{
    shellTestApplication();
    QTemporaryDir folder;
    const QString program = folder.filePath(XRAuxiliaryApplications::kControlsName);
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 3\nexec '" TESSARO_NOTIFICATION_POSTER "' .changeSystemAudioMonitorDevice deviceUID headphones 1000\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    XRAuxiliaryApplications::setProgramFolder(folder.path());
    XRStatusItem::Services services;
    services.isRecording = [] { return true; };
    services.isPaused = [] { return false; };
    services.isAwaitingDelayedStart = [] { return false; };
    services.isPreparingToRecord = [] { return false; };
    services.isCameraRecording = [] { return false; };
    services.nowSeconds = [] { return 0.0; };
    QStringList moves;
    services.changeMonitorDevice = [&](const QString& uid) { moves += uid; };
    XRStatusItem item(services, true);
    item.setSystemAudioMonitorDevice(QStringLiteral("speakers"));

    ASSERT_EQ(QProcess::execute(QStringLiteral(TESSARO_NOTIFICATION_POSTER),
                                {QStringLiteral(".changeSystemAudioMonitorDevice"), QStringLiteral("deviceUID"),
                                 QStringLiteral("elsewhere"), QStringLiteral("500")}),
              0);
    EXPECT_TRUE(waitFor([&] { return !moves.isEmpty(); }, 8000));
    EXPECT_EQ(moves, QStringList{QStringLiteral("headphones")});
    XRAuxiliaryApplications::shared().terminateAll();
    XRAuxiliaryApplications::setProgramFolder(QString());
}

}  // namespace
