// Opening Preferences: from the menu action to the window mapped with its pane painted, the first and the second
// time, beside a plain window of the same size in the same process. Targets: at most 4 times the plain window the
// first time, 1.5 times the second (the median of 31 reopenings, taking turns with the plain window). Needs an X server ($DISPLAY); runs under scripts/with-private-x-server.

#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/preferences/XRPreferencesModule.h"
#include "app/shell/preferences/XRPrefsWindowController.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <functional>

namespace {

// True once `widget` has painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From `open` until `painted` has painted and its window is exposed (mapped on the server). The watch goes on
// before the opening, so a paint inside show() counts too.
double msUntilPainted(QWidget* painted, const std::function<void()>& open)
{
    PaintWatch watch(painted);
    QElapsedTimer clock;
    clock.start();
    open();
    while (!watch.painted || !painted->window()->windowHandle() || !painted->window()->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    auto* store = new platform::UserDefaultsStore(QStringLiteral("org.tessaro.Tessaro"), folder.path());
    platform::UserDefaultsStore::setStandard(*store);
    RegisterDefaults(RegisterDefaultsForm::Application, *store);

    // The plain window goes first and is made inside the timing, so neither pays alone for the process's first
    // window.
    const QSize size(560, 479);
    auto* window = new QWidget;
    window->resize(size);
    const double plain = msUntilPainted(window, [&] { window->show(); });
    window->close();
    QCoreApplication::processEvents();

    // The first opening makes the controller, its window and the pane inside the timing.
    QElapsedTimer firstClock;
    firstClock.start();
    XRPrefsWindowController* controller = XRPrefsWindowController::sharedInstance();
    controller->showWindow();
    const double first = firstClock.nsecsElapsed() / 1e6 + msUntilPainted(controller->currentModule(), [] {});
    QWidget* prefs = controller->window();
    const QSize shown = prefs->size();
    prefs->close();
    QCoreApplication::processEvents();

    // Reopenings, the two kinds taking turns so that the machine's load weighs on both alike: the median of many.
    const int rounds = qEnvironmentVariableIntValue("PREFERENCES_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("PREFERENCES_BENCH_ROUNDS") : 31;
    std::vector<double> plainTimes, prefsTimes;
    for (int i = 0; i < rounds; ++i) {
        plainTimes.push_back(msUntilPainted(window, [&] { window->show(); }));
        window->close();
        QCoreApplication::processEvents();
        prefsTimes.push_back(msUntilPainted(controller->currentModule(), [&] { controller->showWindow(); }));
        prefs->close();
        QCoreApplication::processEvents();
    }
    const double plainAgain = median(plainTimes);
    const double second = median(prefsTimes);

    std::printf("opening Preferences (%dx%d), menu action to the pane painted\n", shown.width(), shown.height());
    std::printf("  first time   %7.1f ms, plain window %6.1f ms, ratio %.2f (target <= 4)\n", first, plain, first / plain);
    std::printf("  second time  %7.1f ms, plain window %6.1f ms, ratio %.2f (target <= 1.5)\n", second, plainAgain,
                second / plainAgain);
    return 0;
}
