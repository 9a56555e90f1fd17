#include "app/movies-ui/XRCroppingGeometry.h"

#include <algorithm>
#include <cmath>

namespace xrcropping {

namespace {

double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

}  // namespace

QRectF cropRectInView(const XRCapturedMovieCrop& crop, const QRectF& m, QSize fullSize)
{
    const XRCropRect r = crop.cropRect();
    if (crop.mode() == XRMovieCropModeNone || fullSize.width() <= 0 || fullSize.height() <= 0 ||
        (r.width == 0 && r.height == 0 && r.x == 0 && r.y == 0))
        return m;
    const double sx = m.width() / fullSize.width();
    const double sy = m.height() / fullSize.height();
    const double minX = std::round(m.x() + r.x * sx);
    const double minY = std::round(m.y() + r.y * sy);
    const double maxX = std::round(m.x() + (double(r.x) + r.width) * sx);
    const double maxY = std::round(m.y() + (double(r.y) + r.height) * sy);
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

Dimming dimming(const QRectF& m, const QRectF& c)
{
    const double mMaxX = m.x() + m.width(), mMaxY = m.y() + m.height();
    const double cMaxX = c.x() + c.width(), cMaxY = c.y() + c.height();
    Dimming d;
    d.top = QRectF(m.x(), cMaxY, m.width(), mMaxY - cMaxY);
    d.bottom = QRectF(m.x(), m.y(), m.width(), c.y() - m.y());
    d.left = QRectF(m.x(), c.y(), c.x() - m.x(), c.height());
    d.right = QRectF(cMaxX, c.y(), mMaxX - cMaxX, c.height());
    d.topShown = d.top.height() != 0;
    d.bottomShown = d.bottom.height() != 0;
    d.leftShown = d.left.width() != 0;
    d.rightShown = d.right.width() != 0;
    return d;
}

bool cornerMarksShown(const XRCropRect& r, QSize fullSize)
{
    return r == XRCropRect{} || (r.width == fullSize.width() && r.height == fullSize.height());
}

QRectF handleRect(std::uint32_t handle, const QRectF& c)
{
    constexpr double s = 8;
    const double minX = c.x(), maxX = c.x() + c.width(), midX = c.x() + c.width() / 2;
    const double minY = c.y(), maxY = c.y() + c.height(), midY = c.y() + c.height() / 2;
    switch (handle) {
    case 9: return QRectF(minX - s, maxY, s, s);
    case 1: return QRectF(midX - s / 2, maxY, s, s);
    case 3: return QRectF(maxX, maxY, s, s);
    case 2: return QRectF(maxX, midY - s / 2, s, s);
    case 6: return QRectF(maxX, minY - s, s, s);
    case 4: return QRectF(midX - s / 2, minY - s, s, s);
    case 12: return QRectF(minX - s, minY - s, s, s);
    case 8: return QRectF(minX - s, midY - s / 2, s, s);
    default: return {};
    }
}

std::shared_ptr<XRCapturedMovieCrop> cropForRect(const XRCropRect& rect, QSize fullSize)
{
    if (rect.width == fullSize.width() && rect.height == fullSize.height())
        return XRCapturedMovieCrop::noCrop();
    return XRCapturedMovieCrop::cropToRect(rect);
}

XRCropRect areaCropProposal(QSize size)
{
    const int dx = size.width() / 4;
    const int dy = size.height() / 4;
    return XRCropRect{dx, dy, size.width() - 2 * dx, size.height() - 2 * dy};
}

QSize followCursorCropProposal(QSize size)
{
    if (size.width() >= 1921 && size.height() >= 1081)
        return QSize(1920, 1080);
    if (size.width() >= 1281 && size.height() >= 721)
        return QSize(1280, 720);
    return QSize(std::min(size.width() / 2, 800), std::min(size.height() / 2, 600));
}

XRCropRect movedCrop(const XRCropRect& start, QPointF d, QSizeF movieSize, QSize fullSize)
{
    XRCropRect r = start;
    if (movieSize.width() <= 0 || movieSize.height() <= 0)
        return r;
    const double ox = roundHalfAway(d.x() / (movieSize.width() / fullSize.width()));
    const double oy = roundHalfAway(d.y() / (movieSize.height() / fullSize.height()));
    const double limitX = double(fullSize.width()) - start.width;
    const double limitY = double(fullSize.height()) - start.height;
    double x = start.x + ox;
    double y = start.y + oy;
    x = std::min(x > 0 ? x : 0.0, limitX);
    y = std::min(y > 0 ? y : 0.0, limitY);
    r.x = qint32(x);
    r.y = qint32(y);
    return r;
}

bool moveBegins(QPointF d, double secondsSinceMouseDown)
{
    return secondsSinceMouseDown > 1.0 || std::abs(d.x()) > 20 || std::abs(d.y()) > 20;
}

QSize typedFollowCursorSize(int width, int height, QSize originalSize)
{
    return QSize(std::min(width, originalSize.width()), std::min(height, originalSize.height()));
}

XRCropRect typedAreaRect(int x, int y, int width, int height, QSize size)
{
    const qint64 minX = std::max<qint64>(x, 0), minY = std::max<qint64>(y, 0);
    const qint64 maxX = std::min<qint64>(qint64(x) + width, size.width());
    const qint64 maxY = std::min<qint64>(qint64(y) + height, size.height());
    if (maxX <= minX || maxY <= minY)
        return XRCropRect{};
    return XRCropRect{qint32(minX), qint32(minY), qint32(maxX - minX), qint32(maxY - minY)};
}

}  // namespace xrcropping
