#include "controls/AppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    // Placement, staying above other windows and letting clicks through need X11; on Wayland the controls run
    // on XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro Controls"));
    QApplication::setOrganizationDomain(QStringLiteral("org.tessaro.Tessaro.controls"));
    QApplication::setQuitOnLastWindowClosed(false);
    controls::AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &controls::AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
