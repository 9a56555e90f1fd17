#include "app/recording-ui/geometry/XRSelectionGeometry.h"

#include "app/recording-ui/geometry/XRResizeRect.h"

#include <algorithm>
#include <cmath>

using namespace xrgeometry;

namespace xrselection {

QRectF normalizedSelection(const QRectF& rect, QSizeF aspect, std::int32_t sizing, const QRectF& bounds, bool dragging)
{
    double x = std::floor(rect.x()), y = std::floor(rect.y());
    double w = std::ceil(rect.width()), h = std::ceil(rect.height());
    w = std::min(w, bounds.width());
    h = std::min(h, bounds.height());
    if (sizing == XRSelectionSizingAspectRatio && aspect.width() > 0 && aspect.height() > 0) {
        const QSizeF fitted = CGSizeWithAspectRatioAndMaxSize(aspect.width() / aspect.height(), w, h);
        w = std::ceil(fitted.width());
        h = std::ceil(fitted.height());
    }
    if (!dragging) {
        w = std::max(w, double(MIN_SELECTION_WIDTH));
        h = std::max(h, double(MIN_SELECTION_HEIGHT));
    }
    x = std::max(x, minX(bounds));
    y = std::max(y, minY(bounds));
    if (const double over = x + w - maxX(bounds); over > 0)
        x -= over;
    if (const double over = y + h - maxY(bounds); over > 0)
        y -= over;
    const QRectF result(x, y, w, h);
    if (std::abs(minX(result) - minX(bounds)) < kSnapDistance && std::abs(minY(result) - minY(bounds)) < kSnapDistance
        && std::abs(maxX(result) - maxX(bounds)) < kSnapDistance && std::abs(maxY(result) - maxY(bounds)) < kSnapDistance)
        return bounds;
    return result;
}

QRectF rectForGrabHandle(std::uint32_t handle, const QRectF& selection, double hitSize)
{
    switch (handle) {
    case XRRectHandleTop: case XRRectHandleRight: case XRRectHandleBottom: case XRRectHandleLeft:
    case XRRectHandleTopRight: case XRRectHandleBottomRight: case XRRectHandleTopLeft: case XRRectHandleBottomLeft: {
        const QPointF p = CGRectPointForHandle(handle, selection);
        return QRectF(p.x() - hitSize / 2.0, p.y() - hitSize / 2.0, hitSize, hitSize);
    }
    default:
        return QRectF(0, 0, hitSize, hitSize);
    }
}

PressTarget pressTarget(QPointF point, const QRectF& selection, bool commandHeld, double hitSize)
{
    PressTarget target;
    target.initialPoint = point;
    for (const std::uint32_t handle : kHandleHitOrder) {
        if (!contains(rectForGrabHandle(handle, selection, hitSize), point))
            continue;
        target.mode = XRSelectionModeResize;
        target.handle = handle;
        if (handle == XRRectHandleTopLeft || handle == XRRectHandleTopRight || handle == XRRectHandleBottomRight
            || handle == XRRectHandleBottomLeft)
            target.initialPoint = CGRectPointForHandle(oppositeHandle(handle), selection);
        return target;
    }
    target.mode = contains(selection, point) && !commandHeld ? XRSelectionModeMove : XRSelectionModeDraw;
    return target;
}

bool dragHasStarted(QPointF point, QPointF initialPoint, double secondsSincePress)
{
    return std::abs(point.x() - initialPoint.x()) > MIN_SELECTION_WIDTH / 2.0
           || std::abs(point.y() - initialPoint.y()) > MIN_SELECTION_HEIGHT / 2.0 || secondsSincePress > 1.0;
}

QRectF drawnSelection(QPointF initialPoint, QPointF pointer, std::int32_t sizing, QSizeF aspect)
{
    double w = std::abs(pointer.x() - initialPoint.x());
    double h = std::abs(pointer.y() - initialPoint.y());
    const bool pressRight = initialPoint.x() > pointer.x();
    const bool pressAbove = initialPoint.y() > pointer.y();
    if (sizing == XRSelectionSizingAspectRatio && w > 0 && aspect.width() > 0 && aspect.height() > 0) {
        const double aw = aspect.width(), ah = aspect.height();
        const bool wider = h == 0 || w / h > aw / ah;
        if (wider)
            w = std::round(aw * h / ah);
        else
            h = std::round(ah * w / aw);
        if (pressRight) {
            if (pressAbove)
                wider ? h = std::round(ah * w / aw) : w = std::round(aw * h / ah);
            else if (!wider)
                w = std::round(aw * h / ah);
        }
    }
    const double x = pressRight ? initialPoint.x() - w : initialPoint.x();
    const double y = pressAbove ? initialPoint.y() - h : initialPoint.y();
    return QRectF(x, y, w, h);
}

QRectF infoBoxFrame(const QRectF& s, QSizeF viewSize, QSizeF labelsSize, double valuesWidth, const QRectF& covered)
{
    const double W = 2 * std::max(labelsSize.width(), valuesWidth) + 8;
    const double H = labelsSize.height();
    const double halfW = std::floor(W / 2), halfH = std::floor(H / 2);
    const auto frameAt = [&](QPointF c) { return QRectF(c.x() - halfW - 8, c.y() - halfH - 8, W + 16, H + 16); };
    // Outside the selection the box keeps clear of the 6-point border and of the handles, which reach 8 points out
    // with a 2-point shadow; its frame's 8-point margin would otherwise lie over them and hide the handle the user
    // wants to grab.
    constexpr double gap = 18;
    // The places in the order they are tried, each with whether it has room.
    const std::pair<bool, QPointF> places[] = {
        {s.width() > W + 80 && s.height() > H + 80, QPointF(midX(s), midY(s))},
        {viewSize.width() - maxX(s) > W + gap, QPointF(maxX(s) + gap + halfW, midY(s))},
        {minX(s) > W + gap, QPointF(minX(s) - gap - halfW, midY(s))},
        {viewSize.height() - maxY(s) > H + gap, QPointF(midX(s), maxY(s) + gap + halfH)},
        {minY(s) > H + gap, QPointF(midX(s), minY(s) - gap - halfH)},
    };
    const auto isCovered = [&](const QRectF& frame) {
        return !covered.isEmpty() && minX(frame) < maxX(covered) && minX(covered) < maxX(frame) &&
               minY(frame) < maxY(covered) && minY(covered) < maxY(frame);
    };
    for (const auto& [room, centre] : places)
        if (room && !isCovered(frameAt(centre)))
            return frameAt(centre);
    for (const auto& [room, centre] : places)
        if (room)
            return frameAt(centre);
    return frameAt(QPointF(0, 0));
}

std::pair<QString, QString> infoStrings(const QRectF& s, bool isFullScreen)
{
    const auto n = [](double v) { return QString::number(static_cast<long long>(v)); };
    if (isFullScreen)
        return {QStringLiteral("\n\nWidth:\nHeight:"), QStringLiteral("\n\n%1\n%2").arg(n(s.width()), n(s.height()))};
    return {QStringLiteral("X Loc:\nY Loc:\nWidth:\nHeight:"),
            QStringLiteral("%1\n%2\n%3\n%4").arg(n(s.x()), n(s.y()), n(s.width()), n(s.height()))};
}

QPointF handleAnchorValues(const QRectF& selection, bool isFullScreen)
{
    if (isFullScreen)
        return {1, 0};
    if (selection.height() < 100)
        return {0, 1};
    return {0.5, 0.5};
}

QRectF handleRect(std::uint32_t handle, const QRectF& s, bool isFullScreen, double size)
{
    const QPointF ab = handleAnchorValues(s, isFullScreen);
    const double a = ab.x(), b = ab.y();
    QPointF anchor(0.5, 0.5);
    switch (handle) {
    case XRRectHandleTopLeft: anchor = {b, a}; break;
    case XRRectHandleTopRight: anchor = {a, a}; break;
    case XRRectHandleBottomLeft: anchor = {b, b}; break;
    case XRRectHandleBottomRight: anchor = {a, b}; break;
    case XRRectHandleTop: anchor = {0.5, a}; break;
    case XRRectHandleLeft: anchor = {b, 0.5}; break;
    case XRRectHandleRight: anchor = {a, 0.5}; break;
    case XRRectHandleBottom: anchor = {0.5, b}; break;
    default: break;
    }
    const QPointF p = CGRectPointForHandle(handle, s);
    return QRectF(p.x() - anchor.x() * size, p.y() - anchor.y() * size, size, size);
}

RestoredSelection restoreSelection(double storedWidth, double storedHeight, const QRectF& storedRect,
                                   std::int32_t storedSizing, const std::vector<QRectF>& screenFrames,
                                   const QRectF& mainScreenFrame)
{
    RestoredSelection restored;
    restored.sizing = storedSizing;
    if (storedWidth < 1 || storedHeight < 1) {
        restored.aspect = QSizeF(16, 9);
        restored.aspectWasReset = true;
    } else {
        restored.aspect = QSizeF(storedWidth, storedHeight);
    }
    QRectF rect = storedRect;
    if (!(rect.width() >= 1) || !(rect.height() >= 1)) {
        restored.sizing = XRSelectionSizingFree;
        rect = QRectF(midX(mainScreenFrame) - 400, midY(mainScreenFrame) - 300, 800, 600);
    }
    restored.rect = rect;
    for (std::size_t i = 0; i < screenFrames.size(); ++i) {
        if (contains(screenFrames[i], rect.topLeft())) {
            restored.screenIndex = int(i);
            restored.rect = rect.translated(-screenFrames[i].topLeft());
            break;
        }
    }
    return restored;
}

QRectF presetRect(int tag, QSizeF screenSize)
{
    QSizeF area;
    if (tag == 100)
        area = screenSize;
    else if (tag == 1080)
        area = QSizeF(1920, 1080);
    else if (tag == 720)
        area = QSizeF(1280, 720);
    else
        area = QSizeF(std::floor(screenSize.width() * tag / 100.0), std::floor(screenSize.height() * tag / 100.0));
    return QRectF(std::floor(screenSize.width() / 2 - area.width() / 2),
                  std::floor(screenSize.height() / 2 - area.height() / 2), area.width(), area.height());
}

int captureScaleTag(double s)
{
    if (!std::isfinite(s))
        return 100;
    return s < 101 ? int(std::round(100 * s)) : int(std::round(s));
}

std::pair<double, int> captureScaleForTag(int tag)
{
    if (tag >= 1 && tag <= 99)
        return {tag / 100.0, tag};
    if (tag == 720 || tag == 1080)
        return {double(tag), tag};
    return {1.0, 100};
}

QString captureScaleTitle(int tag, const QString& itemTitle)
{
    if (tag == 720 || tag == 1080)
        return QStringLiteral("%1p").arg(tag);
    return itemTitle;
}

}  // namespace xrselection
