#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What the tests of this folder share: they run inside scripts/with-wayland-session, which starts a headless
// sway with PipeWire and the ScreenCast portal as an ordinary user and sets TESSARO_WAYLAND_SESSION.

inline bool waylandSessionRunning()
{
    return qEnvironmentVariableIntValue("TESSARO_WAYLAND_SESSION") == 1;
}

#define SKIP_WITHOUT_WAYLAND_SESSION()                                                                              \
    do {                                                                                                            \
        if (!waylandSessionRunning())                                                                               \
            GTEST_SKIP() << "no headless Wayland session (run through scripts/with-wayland-session)";             \
    } while (0)

// The portal's answers arrive through Qt's event loops, which need an application object.
inline QCoreApplication* ensureCoreApplication()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    static int argc = 1;
    static char name[] = "tests_wayland";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
}

// Size of the headless output that scripts/with-wayland-session configures.
constexpr int kOutputWidth = 640;
constexpr int kOutputHeight = 480;

// Shows `image` stretched over the whole headless output (sway draws it through swaybg) and waits until sway
// has taken the command.
inline bool showOnOutput(const QImage& image, const QString& folder)
{
    static int serial = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("background-%1.png").arg(++serial));
    if (!image.save(path))
        return false;
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"),
                                              path, QStringLiteral("stretch")});
    return swaymsg.waitForFinished(10000) && swaymsg.exitCode() == 0;
}

// A private session bus on which nobody offers the portal (and nothing can be activated), made the process's
// session bus while the object lives.
class EmptySessionBus
{
public:
    // False when the bus did not come up.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>\n")
                         .arg(m_dir.path())
                         .toUtf8());
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            return false;
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return false;
        m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_active = true;
        return true;
    }
    ~EmptySessionBus()
    {
        if (m_active)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QByteArray m_saved;
    bool m_active = false;
};
