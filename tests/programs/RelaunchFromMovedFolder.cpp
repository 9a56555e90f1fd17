// RelaunchFromMovedFolder FOLDER NEWPATH: an application installed in FOLDER that is moved to NEWPATH while it
// runs; the kit's watcher sees it, the user chooses "Relaunch", and the application ends 1 s later.

#include "appkit/MVApplicationMoved.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    bool ended = false;
    auto watcher = appkit::MVApplicationMoved::watchForApplicationMoving([&] { ended = true; }, arguments[1]);
    if (!watcher)
        return 3;
    watcher->setAllowRelaunch(true);
    watcher->setAlertPresenter([](const appkit::ApplicationMovedAlert&) { return 0; });
    if (!QDir().rename(arguments[1], arguments[2]))
        return 4;
    watcher->checkForApplicationBeingMoved();
    if (!ended)
        return 5;
    QThread::sleep(1);
    return 0;
}
