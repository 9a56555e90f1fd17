#include "app/recording-ui/geometry/XRResizeRect.h"

#include <algorithm>
#include <cmath>

using namespace xrgeometry;

namespace xrgeometry {

std::uint32_t oppositeHandle(std::uint32_t handle)
{
    switch (handle) {
    case XRRectHandleTop: return XRRectHandleBottom;
    case XRRectHandleBottom: return XRRectHandleTop;
    case XRRectHandleRight: return XRRectHandleLeft;
    case XRRectHandleLeft: return XRRectHandleRight;
    case XRRectHandleTopRight: return XRRectHandleBottomLeft;
    case XRRectHandleBottomLeft: return XRRectHandleTopRight;
    case XRRectHandleBottomRight: return XRRectHandleTopLeft;
    case XRRectHandleTopLeft: return XRRectHandleBottomRight;
    default: return XRRectHandleBottomRight;
    }
}

}  // namespace xrgeometry

namespace {

bool isOneOf(std::uint32_t handle, std::initializer_list<std::uint32_t> handles)
{
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

QRectF centredOn(const QRectF& rect, QPointF centre)
{
    return QRectF(centre.x() - rect.width() / 2.0, centre.y() - rect.height() / 2.0, rect.width(), rect.height());
}

// Clamps into [low, high]; when the two disagree (low > high) the bound named by `lowWins` is the answer.
double clampWithWinner(double value, double low, double high, bool lowWins)
{
    if (low > high)
        return lowWins ? low : high;
    return std::clamp(value, low, high);
}

double roundHalfAway(double value) { return std::round(value); }

}  // namespace

QPointF CGRectPointForHandle(std::uint32_t handle, const QRectF& r)
{
    switch (handle) {
    case XRRectHandleTop: return {midX(r), maxY(r)};
    case XRRectHandleRight: return {maxX(r), midY(r)};
    case XRRectHandleTopRight: return {maxX(r), maxY(r)};
    case XRRectHandleBottom: return {midX(r), minY(r)};
    case XRRectHandleBottomRight: return {maxX(r), minY(r)};
    case XRRectHandleLeft: return {minX(r), midY(r)};
    case XRRectHandleTopLeft: return {minX(r), maxY(r)};
    case XRRectHandleBottomLeft: return {minX(r), minY(r)};
    default: return {minX(r), minY(r)};
    }
}

QRectF CGRectMoveHandle(std::uint32_t handle, QPointF p, const QRectF& r)
{
    const double w = r.width(), h = r.height(), x = p.x(), y = p.y();
    QPointF origin;
    switch (handle) {
    case XRRectHandleTop: origin = {x - w / 2.0, y - h}; break;
    case XRRectHandleRight: origin = {x - w, y - h / 2.0}; break;
    case XRRectHandleTopRight: origin = {x - w, y - h}; break;
    case XRRectHandleBottom: origin = {x - w / 2.0, y}; break;
    case XRRectHandleBottomRight: origin = {x - w, y}; break;
    case XRRectHandleLeft: origin = {x, y - h / 2.0}; break;
    case XRRectHandleTopLeft: origin = {x, y - h}; break;
    case XRRectHandleBottomLeft: origin = {x, y}; break;
    default: return r;
    }
    return QRectF(origin, r.size());
}

QSizeF CGSizeWithAspectRatioAndMaxSize(double ratio, double maxWidth, double maxHeight)
{
    if (maxHeight < maxWidth / ratio)
        return {ratio * maxHeight, maxHeight};
    return {maxWidth, maxWidth / ratio};
}

QRectF XRResizeRect(std::uint32_t handle, QPointF offset, const QRectF& R, const XRResizeOptions& options)
{
    const QRectF& B = options.bounds;
    const double A = options.aspectRatio;
    const bool K = options.keepAspectRatio;
    const bool F = options.fromCenter;
    const std::uint32_t opposite = oppositeHandle(handle);
    const QPointF centre(midX(R), midY(R));
    const auto placed = [&](const QRectF& rect) {
        return F ? centredOn(rect, centre) : CGRectMoveHandle(opposite, CGRectPointForHandle(opposite, R), rect);
    };

    // Room between the rectangle and the bounds, on the sides that can grow.
    const double roomLeft = minX(R) - minX(B);
    const double roomBottom = minY(R) - minY(B);
    const double roomRight = maxX(B) - maxX(R);
    const double roomTop = maxY(B) - maxY(R);
    double h = 0, v = 0;
    if (F) {
        h = std::min(roomLeft, roomRight);
        v = std::min(roomBottom, roomTop);
    } else {
        v = isOneOf(handle, {1, 3, 9}) ? roomTop : isOneOf(handle, {4, 6, 12}) ? roomBottom : std::min(roomTop, roomBottom);
        h = isOneOf(handle, {2, 3, 6}) ? roomRight : isOneOf(handle, {8, 9, 12}) ? roomLeft : std::min(roomLeft, roomRight);
    }

    if (K) {
        double mx = 1, my = 1;
        if (F)
            mx = my = 2;
        else if (isOneOf(handle, {1, 4}))
            mx = 2;
        else if (isOneOf(handle, {2, 8}))
            my = 2;
        const QSizeF largest = CGSizeWithAspectRatioAndMaxSize(A, h * mx + R.width(), v * my + R.height());
        h = (largest.width() - R.width()) / mx;
        v = (largest.height() - R.height()) / my;
    }

    // The largest rectangle the drag may reach.
    bool top = isOneOf(handle, {1, 3, 9}) || (K && isOneOf(handle, {2, 8}));
    bool left = isOneOf(handle, {8, 9, 12}) || (K && isOneOf(handle, {1, 4}));
    bool right = isOneOf(handle, {2, 3, 6}) || (K && isOneOf(handle, {1, 4}));
    bool bottom = isOneOf(handle, {4, 6, 12}) || (K && isOneOf(handle, {2, 8}));
    if (F) {
        top = bottom = top || bottom;
        left = right = left || right;
    }
    double mMinX = minX(R), mMinY = minY(R), mMaxX = maxX(R), mMaxY = maxY(R);
    if (top)
        mMaxY += v;
    if (bottom)
        mMinY -= v;
    if (left)
        mMinX -= h;
    if (right)
        mMaxX += h;
    const QRectF M = placed(QRectF(mMinX, mMinY, mMaxX - mMinX, mMaxY - mMinY));

    // The smallest.
    QSizeF minimum = options.minimumSize;
    if (K) {
        const double mw = minimum.width(), mh = minimum.height();
        minimum = mh > mw / A ? QSizeF(A * mh, mh) : QSizeF(mw, mw / A);
    }
    const QRectF N = placed(QRectF(QPointF(), minimum));

    QRectF result = R;
    const double dx = offset.x(), dy = offset.y();
    switch (handle) {
    case XRRectHandleTop: {
        const double t = clampWithWinner(maxY(R) + dy, maxY(N), maxY(M), !F);
        if (F)
            result = centredOn(QRectF(0, 0, R.width(), R.height() + 2 * (t - maxY(R))), centre);
        else
            result = QRectF(minX(R), minY(R), R.width(), t - minY(R));
        break;
    }
    case XRRectHandleBottom: {
        const double b = clampWithWinner(minY(R) + dy, minY(M), minY(N), true);
        if (F)
            result = centredOn(QRectF(0, 0, R.width(), R.height() - 2 * (b - minY(R))), centre);
        else
            result = QRectF(minX(R), b, R.width(), maxY(R) - b);
        break;
    }
    case XRRectHandleRight: {
        const double r = clampWithWinner(maxX(R) + dx, maxX(N), maxX(M), !F);
        if (F)
            result = centredOn(QRectF(0, 0, R.width() + 2 * (r - maxX(R)), R.height()), centre);
        else
            result = QRectF(minX(R), minY(R), r - minX(R), R.height());
        break;
    }
    case XRRectHandleLeft: {
        const double l = clampWithWinner(minX(R) + dx, minX(M), minX(N), true);
        if (F)
            result = centredOn(QRectF(0, 0, R.width() - 2 * (l - minX(R)), R.height()), centre);
        else
            result = QRectF(l, minY(R), maxX(R) - l, R.height());
        break;
    }
    case XRRectHandleTopRight:
    case XRRectHandleBottomRight:
    case XRRectHandleTopLeft:
    case XRRectHandleBottomLeft: {
        QPointF p = CGRectPointForHandle(handle, R) + offset;
        const QPointF n = CGRectPointForHandle(handle, N);
        const bool isRight = handle & XRRectHandleRight;
        const bool isTop = handle & XRRectHandleTop;
        // Per axis the near bound is N's, the far one M's (or the bounds' about the centre); a right or top edge
        // keeps N when the two disagree without F, every other clamp keeps the far bound.
        const auto clampAxis = [&](double value, double nearValue, double farValue, bool growsPositive) {
            if (growsPositive)
                return clampWithWinner(value, nearValue, farValue, !F);
            return clampWithWinner(value, farValue, nearValue, true);
        };
        QSizeF size;
        if (!F) {
            const QPointF m = CGRectPointForHandle(handle, M);
            p.setX(clampAxis(p.x(), n.x(), m.x(), isRight));
            p.setY(clampAxis(p.y(), n.y(), m.y(), isTop));
            const QPointF anchor = CGRectPointForHandle(opposite, R);
            size = QSizeF(std::abs(p.x() - anchor.x()), std::abs(p.y() - anchor.y()));
        } else {
            const QPointF b = CGRectPointForHandle(handle, B);
            p.setX(clampAxis(p.x(), n.x(), b.x(), isRight));
            p.setY(clampAxis(p.y(), n.y(), b.y(), isTop));
            p.setX(std::clamp(p.x(), minX(M), std::max(minX(M), maxX(M))));
            p.setY(std::clamp(p.y(), minY(M), std::max(minY(M), maxY(M))));
            size = QSizeF(2 * std::abs(centre.x() - p.x()), 2 * std::abs(centre.y() - p.y()));
        }
        if (K) {
            const double w = size.width(), hh = size.height();
            size = w / A > hh ? QSizeF(A * hh, hh) : QSizeF(w, w / A);
            size = QSizeF(std::max(size.width(), N.width()), std::max(size.height(), N.height()));
        }
        result.setSize(size);
        break;
    }
    default:
        break;
    }
    if (K && isOneOf(handle, {1, 4})) {
        const double width = std::max(A * result.height(), N.width());
        result = QRectF(midX(result) - width / 2.0, minY(result), width, result.height());
    } else if (K && isOneOf(handle, {2, 8})) {
        const double height = std::max(result.width() / A, N.height());
        result = QRectF(minX(result), midY(result) - height / 2.0, result.width(), height);
    }

    if (options.integral) {
        const double x0 = roundHalfAway(minX(result)), y0 = roundHalfAway(minY(result));
        const double x1 = roundHalfAway(maxX(result)), y1 = roundHalfAway(maxY(result));
        result = QRectF(x0, y0, x1 - x0, y1 - y0);
    }
    return placed(result);
}
