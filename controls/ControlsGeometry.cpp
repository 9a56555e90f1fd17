#include "controls/ControlsGeometry.h"

#include "foundation/ScreenAdditions.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace controls {
namespace {

// Edges may touch: a rectangle lying along V's border is still inside it.
bool containsRect(const QRectF& outer, const QRectF& inner)
{
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top() &&
           inner.bottom() <= outer.bottom();
}

// Rectangles that only share an edge do not intersect.
bool intersects(const QRectF& a, const QRectF& b)
{
    return std::max(a.left(), b.left()) < std::min(a.right(), b.right()) &&
           std::max(a.top(), b.top()) < std::min(a.bottom(), b.bottom());
}

}  // namespace

QScreen* screenWithFrame(const QRectF& frame)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (appkit::screenFrame(screen) == frame)
            return screen;
    return nullptr;
}

QRectF pointsFromPixels(const QRectF& rect, const QRectF& pixelFrame, const QRectF& pointFrame)
{
    if (!(pixelFrame.width() > 0) || !(pixelFrame.height() > 0))
        return rect;
    const double sx = pointFrame.width() / pixelFrame.width(), sy = pointFrame.height() / pixelFrame.height();
    return {pointFrame.x() + (rect.x() - pixelFrame.x()) * sx, pointFrame.y() + (rect.y() - pixelFrame.y()) * sy,
            rect.width() * sx, rect.height() * sy};
}

QPointF controlsWindowOrigin(QSizeF size, const QRectF& capture, const QRectF& visible)
{
    const double w = size.width(), h = size.height();
    // QRectF's top() is the smaller y, which in these coordinates is the bottom edge.
    const double minYC = capture.top(), midYC = capture.center().y(), midXC = capture.center().x();
    const QPointF below(midXC - w / 2, minYC - h - 12);
    if (containsRect(visible, QRectF(below, size)))
        return below;
    const QPointF corner(visible.right() - w - 12, visible.bottom() - h);
    if (!intersects(QRectF(corner, size), capture))
        return corner;
    return {midXC - w / 2, std::max(midYC - h / 2 - 180, visible.top())};
}

}  // namespace controls
