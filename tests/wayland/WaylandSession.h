#pragma once

#include <QCoreApplication>
#include <QDir>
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
