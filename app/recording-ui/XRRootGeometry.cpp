#include "app/recording-ui/XRRootGeometry.h"

#include "foundation/ScreenAdditions.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>
#include <cmath>

namespace xrroot {

QRect rootRectFromScreenRect(const QRectF& screenRect)
{
    const QRectF display = appkit::convertRectFromNSScreenToCGDisplay(screenRect);
    const QScreen* primary = appkit::screenWithMenubar();
    const QPointF origin = primary ? QPointF(appkit::nativeScreenGeometry(primary).topLeft()) : QPointF();
    const QRectF root = display.translated(origin);
    return QRect(QPoint(int(std::floor(root.left())), int(std::floor(root.top()))),
                 QPoint(int(std::ceil(root.right())) - 1, int(std::ceil(root.bottom())) - 1));
}

QScreen* screenForRootRect(const QRect& rootRect)
{
    QScreen* nearest = nullptr;
    long long best = LLONG_MAX;
    const QPoint centre = rootRect.center();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect native = appkit::nativeScreenGeometry(screen);
        if (native.contains(centre))
            return screen;
        const long long dx = std::max({0, native.left() - centre.x(), centre.x() - native.right()});
        const long long dy = std::max({0, native.top() - centre.y(), centre.y() - native.bottom()});
        if (dx * dx + dy * dy < best)
            best = dx * dx + dy * dy, nearest = screen;
    }
    return nearest;
}

QRect qtGeometryCovering(const QRect& rootRect, const QScreen* screen)
{
    if (!screen)
        return rootRect;
    const double scale = screen->devicePixelRatio();
    const QRect native = appkit::nativeScreenGeometry(screen);
    const QPoint logicalOrigin = screen->geometry().topLeft();
    const int left = logicalOrigin.x() + int(std::floor((rootRect.left() - native.left()) / scale));
    const int top = logicalOrigin.y() + int(std::floor((rootRect.top() - native.top()) / scale));
    // One logical pixel more each way: the rounded-down corner may start up to a pixel early.
    const int width = int(std::ceil(rootRect.width() / scale)) + 1;
    const int height = int(std::ceil(rootRect.height() / scale)) + 1;
    return QRect(left, top, width, height);
}

QPoint rootPositionOf(QPoint qtPosition, const QScreen* screen)
{
    if (!screen)
        return qtPosition;
    const double scale = screen->devicePixelRatio();
    const QRect native = appkit::nativeScreenGeometry(screen);
    const QPoint offset = qtPosition - screen->geometry().topLeft();
    return native.topLeft() + QPoint(int(std::lround(offset.x() * scale)), int(std::lround(offset.y() * scale)));
}

}  // namespace xrroot
