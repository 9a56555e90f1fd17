#pragma once

// What the tests that run the real program on a desktop of their own (an X server under openbox, a headless sway)
// do alike: start it as a person's desktop would, ask it over the bus, wait for what it shows, end it.

#include "RunToEnd.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/prctl.h>

namespace testsupport {

// The arguments every test starts the program with, before its own (which come later and win): no update check
// reaches out, and unless `firstLaunch` it counts as having run before, so it opens no welcome.
inline QStringList tessaroLeadArguments(bool firstLaunch = false)
{
    QStringList arguments{QStringLiteral("-MVUpdateAutomaticallyChecksForUpdates"), QStringLiteral("NO")};
    if (!firstLaunch)
        arguments << QStringLiteral("-applicationVersionAtLastLaunch") << QStringLiteral("1");
    return arguments;
}

// A program the test starts goes with the test, however the test ends.
inline void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks the program to end, and kills it when it does not within five seconds.
inline void endProgram(QProcess& program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(2000);
}

// HandleURL over the bus, through gdbus; the reply as gdbus prints it, empty when the call failed.
inline QString automationReply(const QProcessEnvironment& environment, const QString& url)
{
    QByteArray output;
    runToEnd(environment, QStringLiteral("gdbus"),
             {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.tessaro.Tessaro"),
              QStringLiteral("-o"), QStringLiteral("/org/tessaro/Tessaro"), QStringLiteral("-m"),
              QStringLiteral("org.tessaro.Tessaro.Automation.HandleURL"), url},
             &output, 30000);
    return QString::fromUtf8(output);
}

// Checks `condition` every 50 ms until it holds or `timeoutMs` passed; whether it held. For conditions on another
// process (its windows, its files), which no event of this one's loop brings.
inline bool pollUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// The window's title as the window manager shows it (_NET_WM_NAME); empty when it has none.
inline QString windowTitle(xcb_connection_t* c, xcb_window_t window)
{
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, internAtom(c, "_NET_WM_NAME"), internAtom(c, "UTF8_STRING"), 0, 256), nullptr);
    QString title;
    if (reply && xcb_get_property_value_length(reply) > 0)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

}  // namespace testsupport
