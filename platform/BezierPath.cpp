#include "platform/BezierPath.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>

namespace platform {
namespace {

Qt::PenCapStyle qtCap(BezierPath::LineCap cap)
{
    switch (cap) {
    case BezierPath::LineCap::Round: return Qt::RoundCap;
    case BezierPath::LineCap::Square: return Qt::SquareCap;
    case BezierPath::LineCap::Butt: break;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(BezierPath::LineJoin join)
{
    switch (join) {
    case BezierPath::LineJoin::Round: return Qt::RoundJoin;
    case BezierPath::LineJoin::Bevel: return Qt::BevelJoin;
    case BezierPath::LineJoin::Miter: break;
    }
    // SvgMiterJoin falls back to a bevel past the limit, as the platform does; MiterJoin would clip the miter.
    return Qt::SvgMiterJoin;
}

// Qt measures dashes, their offset and the miter limit in line widths.
double widthUnit(double lineWidth)
{
    return lineWidth > 0.0 ? lineWidth : 1.0;
}

QList<qreal> dashInWidths(const QList<double>& dash, double lineWidth)
{
    QList<qreal> pattern;
    pattern.reserve(dash.size() + 1);
    const double unit = widthUnit(lineWidth);
    for (double length : dash)
        pattern.append(std::max(length, 0.0) / unit);
    // Qt wants pairs of painted and unpainted stretches; an odd pattern repeats once to make them, which is what
    // an odd pattern means anyway (the second round swaps painted and unpainted).
    if (pattern.size() % 2 == 1)
        pattern.append(QList<qreal>(pattern));
    return pattern;
}

// A pattern whose lengths are all zero would make the dasher loop without advancing; it draws as a solid line.
bool isDrawableDash(const QList<double>& dash)
{
    return std::any_of(dash.begin(), dash.end(), [](double length) { return length > 0.0; });
}

}  // namespace

BezierPath::BezierPath() = default;

BezierPath::BezierPath(const QPainterPath& path) : m_path(path)
{
    applyWindingRule();
}

void BezierPath::applyWindingRule()
{
    const Qt::FillRule rule = m_windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    if (m_path.elementCount() > 0 && m_path.fillRule() != rule)
        m_path.setFillRule(rule);
}

BezierPath BezierPath::rect(const QRectF& rect)
{
    BezierPath path;
    path.appendRect(rect);
    return path;
}

BezierPath BezierPath::ovalInRect(const QRectF& rect)
{
    BezierPath path;
    path.m_path.addEllipse(rect);
    path.applyWindingRule();
    return path;
}

BezierPath BezierPath::roundedRect(const QRectF& rect, double xRadius, double yRadius)
{
    BezierPath path;
    const QRectF normal = rect.normalized();
    xRadius = std::clamp(xRadius, 0.0, normal.width() / 2.0);
    yRadius = std::clamp(yRadius, 0.0, normal.height() / 2.0);
    if (xRadius <= 0.0 || yRadius <= 0.0)
        path.m_path.addRect(normal);
    else
        path.m_path.addRoundedRect(normal, xRadius, yRadius, Qt::AbsoluteSize);
    path.applyWindingRule();
    return path;
}

void BezierPath::moveTo(QPointF point)
{
    m_path.moveTo(point);
    applyWindingRule();
}

void BezierPath::lineTo(QPointF point)
{
    m_path.lineTo(point);
    applyWindingRule();
}

void BezierPath::curveTo(QPointF end, QPointF control1, QPointF control2)
{
    m_path.cubicTo(control1, control2, end);
    applyWindingRule();
}

void BezierPath::quadTo(QPointF control, QPointF end)
{
    const QPointF start = m_path.currentPosition();
    m_path.cubicTo(start + (control - start) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
    applyWindingRule();
}

void BezierPath::closePath()
{
    m_path.closeSubpath();
    applyWindingRule();
}

void BezierPath::appendPath(const BezierPath& other)
{
    appendPath(other.m_path);
}

void BezierPath::appendPath(const QPainterPath& other)
{
    m_path.addPath(other);
    applyWindingRule();
}

void BezierPath::appendRect(const QRectF& rect)
{
    m_path.addRect(rect);
    applyWindingRule();
}

void BezierPath::transform(const QTransform& transform)
{
    m_path = transform.map(m_path);
    applyWindingRule();
}

void BezierPath::removeAllPoints()
{
    m_path = QPainterPath();
}

void BezierPath::setLineDash(const QList<double>& pattern, double phase)
{
    m_dash = pattern;
    m_dashPhase = phase;
}

BezierPath::WindingRule BezierPath::windingRule() const
{
    return m_windingRule;
}

void BezierPath::setWindingRule(WindingRule rule)
{
    m_windingRule = rule;
    applyWindingRule();
}

QPen BezierPath::pen(const QBrush& brush) const
{
    QPen pen(brush, m_lineWidth, Qt::SolidLine, qtCap(m_lineCap), qtJoin(m_lineJoin));
    pen.setMiterLimit(m_miterLimit);
    if (isDrawableDash(m_dash)) {
        pen.setDashPattern(dashInWidths(m_dash, m_lineWidth));
        pen.setDashOffset(m_dashPhase / widthUnit(m_lineWidth));
    }
    pen.setCosmetic(m_lineWidth <= 0.0);
    return pen;
}

void BezierPath::configureStroker(QPainterPathStroker& stroker) const
{
    // The outline of a hairline is a hairline's width wide, never the centre line itself.
    stroker.setWidth(m_lineWidth > 0.0 ? m_lineWidth : 1.0);
    stroker.setCapStyle(qtCap(m_lineCap));
    stroker.setJoinStyle(qtJoin(m_lineJoin));
    stroker.setMiterLimit(m_miterLimit);
    if (isDrawableDash(m_dash)) {
        stroker.setDashPattern(dashInWidths(m_dash, m_lineWidth));
        stroker.setDashOffset(m_dashPhase / widthUnit(m_lineWidth));
    } else {
        stroker.setDashPattern(Qt::SolidLine);
    }
}

void BezierPath::fill(QPainter& painter, const QBrush& brush) const
{
    painter.fillPath(m_path, brush);
}

void BezierPath::stroke(QPainter& painter, const QBrush& brush) const
{
    painter.strokePath(m_path, pen(brush));
}

bool BezierPath::operator==(const BezierPath& other) const
{
    return m_path == other.m_path && m_windingRule == other.m_windingRule && m_lineWidth == other.m_lineWidth && m_lineCap == other.m_lineCap
           && m_lineJoin == other.m_lineJoin && m_miterLimit == other.m_miterLimit && m_dash == other.m_dash
           && m_dashPhase == other.m_dashPhase;
}

}  // namespace platform
