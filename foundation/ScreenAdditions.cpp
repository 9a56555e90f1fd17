#include "foundation/ScreenAdditions.h"

#include "foundation/MVGeometry.h"
#include "platform/X11Screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace appkit {
namespace {

double menubarScreenHeight()
{
    const QScreen* screen = screenWithMenubar();
    return screen ? screen->geometry().height() : 0.0;
}

QPointF flip(QPointF point, double height)
{
    return platform::X11Screens::flippedPoint(point, height);
}

QRectF flip(QRectF rect, double height)
{
    return platform::X11Screens::flippedRect(rect, height);
}

double ownHeight(const QScreen* screen)
{
    return screen ? screen->geometry().height() : 0.0;
}

}  // namespace

QScreen* screenWithMenubar()
{
    return qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
}

QScreen* screenWithPoint(QPointF point)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (NSPointInRect(point, screenFrame(screen)))
            return screen;
    return nullptr;
}

QScreen* screenWithDisplayID(std::uint32_t id)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (displayID(screen) == id)
            return screen;
    return nullptr;
}

std::uint32_t displayID(const QScreen* screen)
{
    if (!screen)
        return 0;
    // Qt names its X11 screens after their RandR outputs, as the server names its monitors.
    if (const std::uint32_t output = platform::X11Screens::displayIDOfMonitorNamed(screen->name()))
        return output;
    return std::uint32_t(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)) + 1);
}

QRectF screenFrame(const QScreen* screen)
{
    // Qt's geometry counts like X11's root window, from the top left of the whole desktop.
    const QScreen* primary = screenWithMenubar();
    return platform::X11Screens::globalRectFromX11(screen->geometry(), primary ? primary->geometry() : screen->geometry());
}

QRectF visibleFrame(const QScreen* screen)
{
    const QScreen* primary = screenWithMenubar();
    return platform::X11Screens::globalRectFromX11(screen->availableGeometry(),
                                                   primary ? primary->geometry() : screen->geometry());
}

QPointF convertPointFromCGDisplayToNSScreen(QPointF point) { return flip(point, menubarScreenHeight()); }
QPointF convertPointFromNSScreenToCGDisplay(QPointF point) { return flip(point, menubarScreenHeight()); }
QRectF convertRectFromCGDisplayToNSScreen(QRectF rect) { return flip(rect, menubarScreenHeight()); }
QRectF convertRectFromNSScreenToCGDisplay(QRectF rect) { return flip(rect, menubarScreenHeight()); }

QPointF convertPointFromCGDisplayToNSScreen(const QScreen* screen, QPointF point)
{
    return flip(point, ownHeight(screen));
}
QPointF convertPointFromNSScreenToCGDisplay(const QScreen* screen, QPointF point)
{
    return flip(point, ownHeight(screen));
}
QRectF convertRectFromCGDisplayToNSScreen(const QScreen* screen, QRectF rect) { return flip(rect, ownHeight(screen)); }
QRectF convertRectFromNSScreenToCGDisplay(const QScreen* screen, QRectF rect) { return flip(rect, ownHeight(screen)); }

}  // namespace appkit
