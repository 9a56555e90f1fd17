// Exec to the first mapped window, on an X server of the bench's own without a window manager, median of 20:
// Tessaro itself, beside a minimal Qt Widgets program that loads Tessaro's shared libraries and the same
// program without them. The target: Tessaro within 1.3 times the minimal program with the libraries.
//
// bench_ShellStartupBench --minimal is the minimal program with the libraries (this binary links them);
// bench_shell_plain_window is the one without.

#include "app/shell/startup/XRApplicationMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRuns = 20;

// Nanoseconds from the start of the program to the first MapNotify of a top-level window.
double execToMapMs(xcb_connection_t* x, const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x))
        std::free(stale);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    double mapped = -1;
    while (clock.elapsed() < 20000 && mapped < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            if (xcb_connection_has_error(x))
                break;
            QThread::usleep(200);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect)
                mapped = clock.nsecsElapsed() / 1e6;
        }
        std::free(event);
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return mapped;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--minimal") {
        QApplication application(argc, argv);
        QWidget window;
        window.resize(480, 320);
        window.show();
        return application.exec();
    }
    if (argc > 1 && std::string(argv[1]) == "--tessaro")
        return tessaroMain(argc - 1, argv + 1);

    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    xvfb.waitForStarted(5000);
    while (!xvfb.canReadLine())
        xvfb.waitForReadyRead(100);
    const QString display = QStringLiteral(":") + QString::fromUtf8(xvfb.readLine()).trimmed();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                              QStringLiteral("--address=unix:path=") + home.filePath(QStringLiteral("bus"))});
    bus.waitForStarted(5000);
    while (!bus.canReadLine())
        bus.waitForReadyRead(100);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine()).trimmed());
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QLatin1String(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QLatin1String(folder), path);
    }

    xcb_connection_t* x = xcb_connect(qPrintable(display), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const QString self = QCoreApplication::applicationFilePath();
    const QString plain = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_shell_plain_window"));
    std::vector<double> tessaro, minimal, bare;
    // One warm-up of each, then the runs interleaved so that the machine's load falls on all three alike.
    execToMapMs(x, self, {QStringLiteral("--tessaro")}, environment);
    execToMapMs(x, self, {QStringLiteral("--minimal")}, environment);
    for (int run = 0; run < kRuns; ++run) {
        tessaro.push_back(execToMapMs(x, self, {QStringLiteral("--tessaro")}, environment));
        minimal.push_back(execToMapMs(x, self, {QStringLiteral("--minimal")}, environment));
        bare.push_back(execToMapMs(x, plain, {}, environment));
    }
    const double t = median(tessaro), m = median(minimal), b = median(bare);
    std::printf("exec to first MapNotify, median of %d, no window manager:\n", kRuns);
    std::printf("  Tessaro                                      %8.1f ms\n", t);
    std::printf("  minimal Qt Widgets program, Tessaro's libs   %8.1f ms\n", m);
    std::printf("  minimal Qt Widgets program, Qt only          %8.1f ms\n", b);
    std::printf("  ratio Tessaro / minimal with libs            %8.2f (target <= 1.30)\n", m > 0 ? t / m : -1);
    xcb_disconnect(x);
    bus.kill();
    xvfb.kill();
    bus.waitForFinished();
    xvfb.waitForFinished();
    return 0;
}
