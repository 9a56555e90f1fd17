#include "app/pixels/XRGeometry.h"

#include <cmath>

QSizeF XRSizeScaledLikeAVFoundation(QSizeF size, double scale)
{
    // std::round rounds halves away from zero.
    const double width = std::round(scale * size.width());
    const double height = std::round(width / (size.width() / size.height()));
    return QSizeF(width, height);
}

QRectF XRRectPositionedInRect(int position, double padding, QRectF rect, QRectF container)
{
    const double w = rect.width();
    const double h = rect.height();
    const double left = container.x() + padding;
    const double right = container.x() + container.width() - padding - w;
    const double centreX = container.x() + container.width() / 2.0 - std::floor(w / 2.0);
    const double bottom = container.y() + padding;
    const double top = container.y() + container.height() - padding - h;
    const double centreY = container.y() + container.height() / 2.0 - std::floor(h / 2.0);

    double x = 0.0;
    double y = 0.0;
    switch (position) {
    case XRRectPositionCenter: x = centreX, y = centreY; break;
    case XRRectPositionTopCenter: x = centreX, y = top; break;
    case XRRectPositionRightMiddle: x = right, y = centreY; break;
    case XRRectPositionBottomCenter: x = centreX, y = bottom; break;
    case XRRectPositionLeftMiddle: x = left, y = centreY; break;
    case XRRectPositionTopLeft: x = left, y = top; break;
    case XRRectPositionTopRight: x = right, y = top; break;
    case XRRectPositionBottomRight: x = right, y = bottom; break;
    case XRRectPositionBottomLeft: x = left, y = bottom; break;
    default: return rect;
    }
    return QRectF(x, y, w, h);
}
