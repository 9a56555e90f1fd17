#include "painter/AppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    // Covering a screen above other windows and letting clicks through need X11; on Wayland it runs on XWayland.
    // Only the platforms without a screen (tests, headless runs) are left as asked.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && platform != "offscreen" && platform != "minimal")
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro Painter"));
    QApplication::setOrganizationDomain(QStringLiteral("org.tessaro.Tessaro.screenpainter"));
    QApplication::setQuitOnLastWindowClosed(false);
    painter::AppDelegate delegate;
    QTimer::singleShot(0, &delegate, [&] {
        if (!delegate.applicationDidFinishLaunching())
            QCoreApplication::exit(1);
    });
    return app.exec();
}
