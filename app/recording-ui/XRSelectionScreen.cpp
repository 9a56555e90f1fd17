#include "app/recording-ui/XRSelectionScreen.h"

#include "foundation/ScreenAdditions.h"

#include <QGuiApplication>
#include <QScreen>

std::vector<XRSelectionScreen> XRSelectionScreen::current()
{
    std::vector<XRSelectionScreen> screens;
    if (!qGuiApp)
        return screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        XRSelectionScreen value;
        value.displayID = appkit::displayID(screen);
        value.name = screen->name();
        value.frame = appkit::screenFrame(screen);
        value.qtGeometry = screen->geometry();
        value.nativeGeometry = appkit::nativeScreenGeometry(screen);
        value.devicePixelRatio = screen->devicePixelRatio();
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
