// The controller's own timers: the delayed start, the stop after a chosen time and the lead before a start keep to
// the time they were given.

#include "app/capture/session/XRRecordingControllerServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tests_capture";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Never early: a machine that is busy may make a timer late, but a 15 s delay that starts after 14.3 s is wrong.
TEST(ControllerClock, AWaitIsNeverCutShort)
{
    application();
    const XRRecordingControllerServices::Clock clock;
    for (const double seconds : {1.7, 15.0}) {
        QElapsedTimer elapsed;
        bool fired = false;
        qint64 firedAfter = 0;
        elapsed.start();
        const auto timer = clock.makeTimer(seconds, false, [&] {
            fired = true;
            firedAfter = elapsed.elapsed();
        });
        while (!fired && elapsed.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(fired) << seconds;
        EXPECT_GE(firedAfter, qint64(seconds * 1000) - 2) << seconds << " s";
    }
}

}  // namespace
