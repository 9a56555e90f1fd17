#include "app/recording-ui/XRSelectionScreen.h"

#include "foundation/ScreenAdditions.h"
#include "platform/X11Screens.h"

#include <QGuiApplication>
#include <QScreen>

std::vector<XRSelectionScreen> XRSelectionScreen::current()
{
    std::vector<XRSelectionScreen> screens;
    if (!qGuiApp)
        return screens;
    // On Qt's own Wayland platform the engine's points are the compositor's logical units (XWayland's pixels, what
    // the portal's crop counts in), as Qt's are: only X11 gives monitors in device pixels.
    const bool logicalPoints = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const QScreen* primary = appkit::screenWithMenubar();
    for (QScreen* screen : QGuiApplication::screens()) {
        XRSelectionScreen value;
        value.displayID = appkit::displayID(screen);
        value.name = screen->name();
        value.frame = appkit::screenFrame(screen);
        value.qtGeometry = screen->geometry();
        value.nativeGeometry = appkit::nativeScreenGeometry(screen);
        value.devicePixelRatio = screen->devicePixelRatio();
        if (logicalPoints) {
            value.frame = platform::X11Screens::globalRectFromX11(QRectF(screen->geometry()),
                                                                   (primary ? primary : screen)->geometry());
            value.nativeGeometry = screen->geometry();
            value.devicePixelRatio = 1.0;
        }
        screens.push_back(value);
    }
    return screens;
}

QScreen* XRSelectionScreen::qtScreen() const
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}
