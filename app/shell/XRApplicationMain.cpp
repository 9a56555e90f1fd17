#include "app/shell/XRApplicationMain.h"

#include "app/shell/defaults/RegisterDefaults.h"

#include <QApplication>
#include <QWidget>

int tessaroMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    RegisterDefaults();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessaro"));
    window.resize(640, 400);
    window.show();
    return application.exec();
}
