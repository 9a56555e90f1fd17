#include "app/movies-ui/XRControlButton.h"

#include <QPainter>
#include <QPainterPath>

XRControlButton::XRControlButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void XRControlButton::setGlyph(Glyph glyph)
{
    m_glyph = glyph;
    update();
}

void XRControlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = isDown() ? QColor(200, 200, 200) : Qt::white;
    const QRectF r = QRectF(rect()).adjusted(8, 8, -8, -8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    switch (m_glyph) {
    case Glyph::Play: {
        QPainterPath path;
        path.moveTo(r.left() + 1, r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left() + 1, r.bottom());
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case Glyph::Pause:
        painter.drawRect(QRectF(r.left() + 1, r.top(), r.width() * 0.3, r.height()));
        painter.drawRect(QRectF(r.right() - 1 - r.width() * 0.3, r.top(), r.width() * 0.3, r.height()));
        break;
    case Glyph::EnterFullScreen:
    case Glyph::ExitFullScreen: {
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const double s = r.width() * 0.4;
        const bool out = m_glyph == Glyph::EnterFullScreen;
        const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        const QPointF inward[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            const QPointF c = out ? corners[i] : corners[i] + inward[i] * s;
            const QPointF dx(inward[i].x() * s * (out ? 1 : -1), 0), dy(0, inward[i].y() * s * (out ? 1 : -1));
            painter.drawPolyline(QPolygonF{c + dx, c, c + dy});
        }
        break;
    }
    }
}
