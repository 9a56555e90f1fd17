// The record pane's device lists under a burst of audio-server changes: 20 sources loaded and 20 unloaded at once
// on a PulseAudio server of our own (40 source events) must rebuild the lists once, and one rebuild of the pane
// (the server asked for its sources and sinks, the pop-ups filled) is timed beside `pactl list short sources` on
// the same server, in the same run.
//
// Run: bench_RecordPaneDeviceBurstBench [--runs N]. Needs pulseaudio and pactl; draws offscreen.

#include "app/recording-ui/XRRecordingViewController.h"
#include "platform/CaptureDeviceNotices.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool cli(const QString& path, const QStringList& commands)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write((commands.join(QLatin1Char('\n')) + QStringLiteral("\nstat\n")).toUtf8());
    socket.flush();
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains("Memory blocks") && timer.elapsed() < 10000) {
        socket.waitForReadyRead(50);
        answer += socket.readAll();
    }
    return answer.contains("Memory blocks");
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("native"));
    const QString commandLine = folder.filePath(QStringLiteral("cli"));
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                  QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket),
                  QStringLiteral("--load=module-null-source source_name=usb_mic description=USB_Microphone"),
                  QStringLiteral("--load=module-sine-source source_name=sine_mic"),
                  QStringLiteral("--load=module-cli-protocol-unix socket=%1").arg(commandLine)});
    for (int waited = 0; !QFile::exists(commandLine) && waited < 10000; waited += 20)
        QThread::msleep(20);
    QThread::msleep(300);
    const QByteArray address = ("unix:" + socket).toUtf8();
    ::setenv("PULSE_SERVER", address.constData(), 1);

    QApplication application(argc, argv);
    platform::UserDefaultsStore* store =
        new platform::UserDefaultsStore(QStringLiteral("org.tessaro.Tessaro.bench"), folder.filePath(QStringLiteral("defaults")));
    platform::UserDefaultsStore::setStandard(*store);

    XRRecordingViewController pane;
    pane.loadedView()->resize(pane.minimumSize());
    for (int waited = 0; !platform::CaptureDeviceNotices::shared().isListeningToAudioServer() && waited < 5000; waited += 10)
        spin(10);
    if (!platform::CaptureDeviceNotices::shared().isListeningToAudioServer()) {
        std::fprintf(stderr, "the device notices do not hear the server\n");
        return 1;
    }

    // The burst.
    std::vector<int> rebuildsPerBurst;
    std::vector<double> burstToListMs;
    for (int burst = 0; burst < 5; ++burst) {
        QStringList commands;
        for (int i = 0; i < 20; ++i)
            commands << QStringLiteral("load-module module-remap-source master=usb_mic source_name=burst%1").arg(i);
        commands << QStringLiteral("unload-module module-remap-source");
        const int before = pane.deviceReloadCount();
        QElapsedTimer timer;
        timer.start();
        if (!cli(commandLine, commands)) {
            std::fprintf(stderr, "the server's command line did not answer\n");
            return 1;
        }
        while (pane.deviceReloadCount() == before && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        burstToListMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        spin(400);
        rebuildsPerBurst.push_back(pane.deviceReloadCount() - before);
    }

    // One rebuild, and the public tool listing the same server's sources.
    std::vector<double> rebuildMs;
    std::vector<double> pactlMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        pane.reloadCaptureDevices();
        rebuildMs.push_back(double(timer.nsecsElapsed()) / 1e6);

        QProcess pactl;
        timer.restart();
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        pactl.waitForFinished(10000);
        pactlMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    server.kill();
    server.waitForFinished(5000);

    std::printf("Record pane: a burst of 20 source loads and 20 unloads (40 events), 5 bursts\n");
    std::printf("  rebuilds per burst:                 ");
    for (const int count : rebuildsPerBurst)
        std::printf(" %d", count);
    std::printf("\n  burst sent to lists rebuilt:          %8.2f ms (median; 100 ms of it is the quiet the notices wait for)\n",
                median(burstToListMs));
    std::printf("  one rebuild of the pane's lists:      %8.2f ms (median of %d)\n", median(rebuildMs), runs);
    std::printf("  pactl list short sources:             %8.2f ms (median of %d)\n", median(pactlMs), runs);
    std::printf("  rebuild / pactl:                      %8.2f x\n", median(pactlMs) > 0 ? median(rebuildMs) / median(pactlMs) : 0.0);
    const bool once = std::all_of(rebuildsPerBurst.begin(), rebuildsPerBurst.end(), [](int n) { return n == 1; });
    return once ? 0 : 2;
}
