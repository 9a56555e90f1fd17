#include "app/shell/window/XRWindowResize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double unboundedSize = std::numeric_limits<double>::max();

}  // namespace

XRWindowResizeResult resizeWindowFrameForView(const XRWindowResizeInput& in)
{
    XRWindowResizeResult out;
    const double t = in.titleBarHeight;
    const double cw = in.contentSize.width();
    const double ch = in.contentSize.height();
    // Without a screen there is nothing to fit into; otherwise the frame, borders and title bar included, stays
    // inside the visible frame even where the view's minimum asks for more.
    const bool onScreen = !in.visibleFrame.isEmpty();
    const double roomWidth = onScreen ? std::max(0.0, in.visibleFrame.width() - in.borderWidth) : unboundedSize;
    const double roomHeight = onScreen ? std::max(0.0, in.visibleFrame.height() - t) : unboundedSize;
    const double newHeight = std::min(std::max(in.minimumSize.height(), std::min(in.desiredSize.height(), roomHeight)), roomHeight);
    const double newWidth = std::min(in.desiredSize.width(), roomWidth);
    out.viewSize = QSizeF(newWidth, newHeight);

    // A resizable view keeps a larger window only while that window fits the screen.
    const bool fits = cw <= roomWidth && ch <= roomHeight;
    if (newWidth > cw || newHeight > ch)
        out.kind = XRWindowResizeResult::Kind::Grow;
    else if (cw > newWidth || ch > newHeight)
        out.kind = in.resizable && fits ? XRWindowResizeResult::Kind::Keep : XRWindowResizeResult::Kind::Shrink;
    else
        out.kind = XRWindowResizeResult::Kind::Keep;

    if (out.kind != XRWindowResizeResult::Kind::Keep) {
        const QRectF& f = in.frame;
        const double targetHeight = t + newHeight;
        const double targetWidth = in.borderWidth + newWidth;
        QRectF target(f.x() - std::floor((targetWidth - f.width()) * 0.5), f.y() - (targetHeight - f.height()), targetWidth,
                      targetHeight);
        const QRectF& v = in.visibleFrame;
        if (onScreen) {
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
        }
        out.targetFrame = target;
    }
    out.contentMinimumSize = QSizeF(newWidth, newHeight);
    out.contentMaximumSize = in.resizable ? QSizeF(unboundedSize, unboundedSize) : out.contentMinimumSize;
    return out;
}
