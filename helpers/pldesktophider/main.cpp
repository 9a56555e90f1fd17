// pldesktophider PID X Y MODE [R G B | PATH]: covers the desktop of the screen holding the point (X, Y) (global
// coordinates: origin at the bottom left of the primary screen, y up) until the application ends it.
// MODE 2: the screen's desktop picture; 1: the colour R G B (0 to 255); 0: the image at PATH (the desktop picture
// when it is no image); any other: nothing. Exit status 0 when ended, 1 for missing or malformed arguments
// (nothing is shown), 199 for a point on no screen.

#include "helpers/pldesktophider/XRDesktopHiderApp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<XRDesktopHiderApp::Arguments> parsed = XRDesktopHiderApp::parseArguments(arguments);
    if (!parsed) {
        std::fprintf(stderr, "Usage: pldesktophider PID X Y MODE [RED GREEN BLUE | IMAGE-PATH]\n");
        return 1;
    }
    // The cover lives on X11 (XWayland in a Wayland session), where windows can be kept below the others.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (const std::optional<int> status = XRDesktopHiderApp::sharedInstance().applicationDidFinishLaunching(*parsed))
        return *status;
    return application.exec();
}
