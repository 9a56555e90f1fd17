// The floating controls' processor time while the main application sends ten statuses a second, beside a
// minimal Qt program that repaints a meter-sized widget at the same rate, on the same private desktop and in the
// same run. Target: at most twice the minimal program. (pavucontrol metering a tone is compared too when it is
// installed; nothing installs it for this run.)
//
// Runs itself inside scripts/with-private-desktop. --seconds N sets the measured time (default 20).

#include "app/capture/session/XRRecordingStatus.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/KeyedArchiver.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// User plus system time of a process in seconds, from /proc.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

class Meter : public QWidget
{
public:
    int level = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int i = 0; i < 11; ++i)
            p.fillRect(8 * i, 0, 4, 4, i < level ? QColor(77, 255, 0) : QColor(128, 128, 128));
    }
};

int runMinimal(int argc, char** argv)
{
    QApplication app(argc, argv);
    Meter meter;
    meter.setFixedSize(84, 4);
    meter.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        meter.level = (meter.level + 1) % 12;
        meter.update();
    });
    timer.start(100);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return runMinimal(argc, argv);
    if (qEnvironmentVariableIsEmpty("TESSARO_BENCH_PRIVATE_DESKTOP")) {
        ::setenv("TESSARO_BENCH_PRIVATE_DESKTOP", "1", 1);
        const std::string script = std::string(TESSARO_SOURCE_DIR) + "/scripts/with-private-desktop";
        std::vector<char*> arguments{const_cast<char*>(script.c_str())};
        for (int i = 0; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        ::execv(script.c_str(), arguments.data());
        std::perror("with-private-desktop");
        return 1;
    }
    int seconds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().registerService(QStringLiteral("org.tessaro.Tessaro"))) {
        std::fprintf(stderr, "the bus name is taken\n");
        return 1;
    }
    QProcess openbox;
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QTest::qWait(1000);
    QProcess controls, minimal;
    controls.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    controls.start(QStringLiteral(TESSARO_CONTROLS), {});
    minimal.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--minimal")});
    QProcess pavucontrol;
    const bool withPavucontrol = !QStandardPaths::findExecutable(QStringLiteral("pavucontrol")).isEmpty();
    if (withPavucontrol)
        pavucontrol.start(QStringLiteral("pavucontrol"), {});
    QTest::qWait(1500);

    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    XRRecordingStatus status;
    status.setRecordingState(3);
    status.setIsRecordingSystemAudio(true);
    status.setIsRecordingMicrophoneAudio(true);
    center.post(QStringLiteral("org.tessaro.Tessaro.controls.show"),
                {{"screenFrame", platform::KeyedArchiver::stringFromRect(QRectF(0, 0, 1600, 900))},
                 {"globalCaptureRect", platform::KeyedArchiver::stringFromRect(QRectF(100, 300, 600, 400))},
                 {"recordingStatus", status.dictionary()}});
    int tick = 0;
    QTimer statuses;
    QObject::connect(&statuses, &QTimer::timeout, [&] {
        ++tick;
        status.setRecordingTime(tick * 0.1);
        status.setSystemAudioDecibels(-30.0 + (tick % 30));
        status.setMicrophoneAudioDecibels(-20.0 + (tick % 15));
        center.post(QStringLiteral("org.tessaro.Tessaro.recordingStatus"), {{"recordingStatus", status.dictionary()}});
    });
    statuses.start(100);
    QTest::qWait(2000);

    const double controls0 = cpuSeconds(controls.processId()), minimal0 = cpuSeconds(minimal.processId());
    const double pavucontrol0 = withPavucontrol ? cpuSeconds(pavucontrol.processId()) : 0;
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const double controlsCpu = (cpuSeconds(controls.processId()) - controls0) / elapsed * 100;
    const double minimalCpu = (cpuSeconds(minimal.processId()) - minimal0) / elapsed * 100;
    std::printf("%d s of 10 statuses a second (%d sent)\n", seconds, tick);
    std::printf("Tessaro Controls: %.2f %% of a core\n", controlsCpu);
    std::printf("minimal Qt meter: %.2f %% of a core\n", minimalCpu);
    std::printf("controls / minimal: %.2f (target at most 2)\n", minimalCpu > 0 ? controlsCpu / minimalCpu : 0.0);
    if (withPavucontrol) {
        const double pavucontrolCpu = (cpuSeconds(pavucontrol.processId()) - pavucontrol0) / elapsed * 100;
        std::printf("pavucontrol: %.2f %% of a core; controls / pavucontrol: %.2f (target at most 1)\n", pavucontrolCpu,
                    pavucontrolCpu > 0 ? controlsCpu / pavucontrolCpu : 0.0);
        pavucontrol.kill();
    } else {
        std::printf("pavucontrol is not installed: not compared\n");
    }
    statuses.stop();
    controls.kill();
    minimal.kill();
    openbox.kill();
    controls.waitForFinished();
    minimal.waitForFinished();
    openbox.waitForFinished();
    return 0;
}
