#include "controls/AppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    // Placement, staying above other windows and letting clicks through need X11; on Wayland the controls run
    // on XWayland.
    // Only the platforms without a screen (tests, headless runs) are left as asked.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && platform != "offscreen" && platform != "minimal")
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro Controls"));
    QApplication::setOrganizationDomain(QStringLiteral("org.tessaro.Tessaro.controls"));
    QApplication::setQuitOnLastWindowClosed(false);
    controls::AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &controls::AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
