// Opening Preferences: from the menu action to the window mapped with its pane painted, the first and the second
// time, beside a plain window of the same size in the same process. Targets: at most 4 times the plain window the
// first time, 1.5 times the second (the median of nine reopenings). Needs an X server ($DISPLAY); runs under scripts/with-private-x-server.

#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/preferences/XRPreferencesModule.h"
#include "app/shell/preferences/XRPrefsWindowController.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTemporaryDir>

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

double msUntilPainted(const std::function<QWidget*()>& open)
{
    QElapsedTimer clock;
    clock.start();
    QWidget* painted = open();
    PaintWatch watch(painted);
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.nsecsElapsed() / 1e6;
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
    QWidget* window = nullptr;
    const double plain = msUntilPainted([&] {
        window = new QWidget;
        window->resize(size);
        window->show();
        return window;
    });
    window->close();
    QCoreApplication::processEvents();
    // Reopenings: the median of several.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> plainTimes;
    for (int i = 0; i < 9; ++i) {
        plainTimes.push_back(msUntilPainted([&] {
            window->show();
            return window;
        }));
        window->close();
        QCoreApplication::processEvents();
    }
    const double plainAgain = median(plainTimes);

    const double first = msUntilPainted([&] {
        XRPrefsWindowController* controller = XRPrefsWindowController::sharedInstance();
        controller->showWindow();
        return static_cast<QWidget*>(controller->currentModule());
    });
    QWidget* prefs = XRPrefsWindowController::sharedInstance()->window();
    const QSize shown = prefs->size();
    prefs->close();
    QCoreApplication::processEvents();
    std::vector<double> prefsTimes;
    for (int i = 0; i < 9; ++i) {
        prefsTimes.push_back(msUntilPainted([&] {
            XRPrefsWindowController::sharedInstance()->showWindow();
            return static_cast<QWidget*>(XRPrefsWindowController::sharedInstance()->currentModule());
        }));
        prefs->close();
        QCoreApplication::processEvents();
    }
    const double second = median(prefsTimes);

    std::printf("opening Preferences (%dx%d), menu action to the pane painted\n", shown.width(), shown.height());
    std::printf("  first time   %7.1f ms, plain window %6.1f ms, ratio %.2f (target <= 4)\n", first, plain, first / plain);
    std::printf("  second time  %7.1f ms, plain window %6.1f ms, ratio %.2f (target <= 1.5)\n", second, plainAgain,
                second / plainAgain);
    return 0;
}
