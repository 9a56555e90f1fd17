#pragma once

// The main loop of a test program: one application for the program, and waiting on the loop until a condition
// holds. Work posted to the main queue, timers and socket notifiers only run while the loop runs, so a test that
// waits for them runs the loop; it sleeps between events instead of spinning, so tests run side by side on a
// loaded machine do not take each other's cores.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cerrno>
#include <functional>

namespace testsupport {

// The program's application: the one the program made, else a GUI one made on first use and kept for the life of
// the process (the screen helpers and the pixel code want a GUI one).
inline QCoreApplication& anyApplication()
{
    static QCoreApplication* app = [] {
        if (QCoreApplication* existing = QCoreApplication::instance())
            return existing;
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        return static_cast<QCoreApplication*>(new QGuiApplication(argc, argv));
    }();
    return *app;
}

// For programs whose tests need a GUI application.
inline QGuiApplication& application()
{
    auto* app = qobject_cast<QGuiApplication*>(&anyApplication());
    Q_ASSERT(app);  // the program made a core application of its own
    return *app;
}

// Runs the calling thread's event loop until `done` holds or `timeoutMs` passed; true when `done` held. `done` is
// checked after every batch of events and at least every 5 ms, which also catches a condition set by another
// thread; between checks the loop sleeps.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    anyApplication();
    if (done())
        return true;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;  // its ticks end the wait below even when nothing else happens
    wake.start(5);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the calling thread's event loop for `ms` milliseconds.
inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

}  // namespace testsupport
