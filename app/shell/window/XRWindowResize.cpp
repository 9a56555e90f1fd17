#include "app/shell/window/XRWindowResize.h"

#include <algorithm>
#include <cmath>
#include <limits>

XRWindowResizeResult resizeWindowFrameForView(const XRWindowResizeInput& in)
{
    XRWindowResizeResult out;
    const double t = in.titleBarHeight;
    const double cw = in.contentSize.width();
    const double ch = in.contentSize.height();
    const double newHeight = std::max(in.minimumSize.height(), std::min(in.desiredSize.height(), in.visibleFrame.height() - t));
    const double newWidth = in.desiredSize.width();
    out.viewSize = QSizeF(newWidth, newHeight);

    if (newWidth > cw || newHeight > ch)
        out.kind = XRWindowResizeResult::Kind::Grow;
    else if (cw > newWidth || ch > newHeight)
        out.kind = in.resizable ? XRWindowResizeResult::Kind::Keep : XRWindowResizeResult::Kind::Shrink;
    else
        out.kind = XRWindowResizeResult::Kind::Keep;

    if (out.kind != XRWindowResizeResult::Kind::Keep) {
        const QRectF& f = in.frame;
        const double targetHeight = t + newHeight;
        QRectF target(f.x() - std::floor((newWidth - f.width()) * 0.5), f.y() - (targetHeight - f.height()), newWidth,
                      targetHeight);
        const QRectF& v = in.visibleFrame;
        target.setWidth(std::min(target.width(), v.width()));
        target.setHeight(std::min(target.height(), v.height()));
        if (target.x() < v.x())
            target.moveLeft(v.x());
        if (target.y() < v.y())
            target.moveTop(v.y());  // QRectF's "top" is its y, the lower edge in these coordinates
        if (target.x() + target.width() > v.x() + v.width())
            target.moveLeft(target.x() - (target.x() + target.width() - (v.x() + v.width())));
        if (target.y() + target.height() > v.y() + v.height())
            target.moveTop(target.y() - (target.y() + target.height() - (v.y() + v.height())));
        out.targetFrame = target;
    }
    out.contentMinimumSize = QSizeF(in.desiredSize.width(), newHeight);
    const double unbounded = std::numeric_limits<double>::max();
    out.contentMaximumSize = in.resizable ? QSizeF(unbounded, unbounded) : out.contentMinimumSize;
    return out;
}
