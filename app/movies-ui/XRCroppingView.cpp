#include "app/movies-ui/XRCroppingView.h"

#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/recording-ui/geometry/XRResizeRect.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

}  // namespace

XRCroppingView::XRCroppingView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XRCroppingView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
}

void XRCroppingView::setCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop)
{
    m_crop = crop ? crop->copy() : XRCapturedMovieCrop::noCrop();
    update();
}

QRectF XRCroppingView::cropRectInView() const
{
    return xrcropping::cropRectInView(*m_crop, m_movieRect, m_fullSize);
}

void XRCroppingView::changeCropRect(qint32 x, qint32 y, qint32 width, qint32 height)
{
    setCrop(xrcropping::cropForRect({x, y, width, height}, m_fullSize));
    if (m_delegate)
        m_delegate->croppingViewDidChangeCrop();
}

QPointF XRCroppingView::yUp(QPointF p) const
{
    return QPointF(p.x(), height() - p.y());
}

QRectF XRCroppingView::toWidget(const QRectF& r) const
{
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

XRCropRect XRCroppingView::startRect() const
{
    const XRCropRect r = m_crop->cropRect();
    if (r == XRCropRect{} || m_crop->mode() == XRMovieCropModeNone)
        return XRCropRect{0, 0, m_fullSize.width(), m_fullSize.height()};
    return r;
}

void XRCroppingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF c = cropRectInView();
    const auto dim = xrcropping::dimming(m_movieRect, c);
    const QColor shade(0, 0, 0, 153);
    if (dim.topShown)
        painter.fillRect(toWidget(dim.top), shade);
    if (dim.bottomShown)
        painter.fillRect(toWidget(dim.bottom), shade);
    if (dim.leftShown)
        painter.fillRect(toWidget(dim.left), shade);
    if (dim.rightShown)
        painter.fillRect(toWidget(dim.right), shade);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF cw = toWidget(c);
    painter.setPen(QPen(accent, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cw.adjusted(-2, -2, 2, 2));
    if (xrcropping::cornerMarksShown(m_crop->cropRect(), m_fullSize) && cw.width() > 100 && cw.height() > 100) {
        painter.setPen(QPen(QColor(0, 0, 0, 128), 4));
        const double in = 40, len = 20;
        const QPointF tl = cw.topLeft() + QPointF(in, in), tr = cw.topRight() + QPointF(-in, in);
        const QPointF bl = cw.bottomLeft() + QPointF(in, -in), br = cw.bottomRight() + QPointF(-in, -in);
        painter.drawPolyline(QPolygonF{tl + QPointF(0, len), tl, tl + QPointF(len, 0)});
        painter.drawPolyline(QPolygonF{tr + QPointF(-len, 0), tr, tr + QPointF(0, len)});
        painter.drawPolyline(QPolygonF{bl + QPointF(0, -len), bl, bl + QPointF(len, 0)});
        painter.drawPolyline(QPolygonF{br + QPointF(-len, 0), br, br + QPointF(0, -len)});
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const std::uint32_t handle : xrcropping::kHandleOrder) {
        const QRectF h = toWidget(xrcropping::handleRect(handle, c));
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(accent);
        painter.drawRect(h);
    }
}

void XRCroppingView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_mode = Mode::None;
    changeCropRect(0, 0, m_fullSize.width(), m_fullSize.height());
}

void XRCroppingView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_fullSize.isEmpty())
        return;
    const QPointF p = yUp(event->position());
    const QRectF c = cropRectInView();
    m_mode = Mode::None;
    for (const std::uint32_t handle : xrcropping::kHandleOrder) {
        const QRectF h = xrcropping::handleRect(handle, c);
        if (p.x() >= h.x() && p.x() < h.x() + h.width() && p.y() >= h.y() && p.y() < h.y() + h.height()) {
            m_mode = Mode::Resizing;
            m_grabbedHandle = handle;
            break;
        }
    }
    if (m_mode == Mode::None && p.x() >= c.x() && p.x() < c.x() + c.width() && p.y() >= c.y() &&
        p.y() < c.y() + c.height())
        m_mode = Mode::Moving;
    m_dragStartRect = startRect();
    m_dragStartPoint = p;
    m_moveBegun = false;
    m_sinceMouseDown.start();
}

void XRCroppingView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mode != Mode::None)
        dragTo(event->position(), event->modifiers());
}

void XRCroppingView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mode != Mode::None && event->button() == Qt::LeftButton)
        dragTo(event->position(), event->modifiers());
    m_mode = Mode::None;
}

void XRCroppingView::dragTo(QPointF widgetPoint, Qt::KeyboardModifiers modifiers)
{
    const QPointF d = yUp(widgetPoint) - m_dragStartPoint;
    if (m_mode == Mode::Moving) {
        if (!m_moveBegun && !xrcropping::moveBegins(d, m_sinceMouseDown.elapsed() / 1000.0))
            return;
        m_moveBegun = true;
        const XRCropRect r = xrcropping::movedCrop(m_dragStartRect, d, m_movieRect.size(), m_fullSize);
        changeCropRect(r.x, r.y, r.width, r.height);
        return;
    }
    const double sx = m_movieRect.width() / m_fullSize.width();
    const double sy = m_movieRect.height() / m_fullSize.height();
    if (sx <= 0 || sy <= 0)
        return;
    const QPointF offset(roundHalfAway(d.x() / sx), roundHalfAway(d.y() / sy));
    XRResizeOptions options;
    options.minimumSize = QSizeF(40, 40);
    options.bounds = QRectF(0, 0, m_fullSize.width(), m_fullSize.height());
    options.integral = true;
    options.fromCenter = modifiers & Qt::AltModifier;
    options.keepAspectRatio = modifiers & Qt::ShiftModifier;
    options.aspectRatio = double(m_fullSize.width()) / m_fullSize.height();
    const QRectF start(m_dragStartRect.x, m_dragStartRect.y, m_dragStartRect.width, m_dragStartRect.height);
    // With the aspect kept the result need not be whole; the fields take the truncated numbers.
    const QRectF r = XRResizeRect(m_grabbedHandle, offset, start, options);
    changeCropRect(qint32(r.x()), qint32(r.y()), qint32(r.width()), qint32(r.height()));
}
