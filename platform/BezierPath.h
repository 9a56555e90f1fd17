#pragma once

#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

class QPainter;
class QPainterPathStroker;
class QTransform;

namespace platform {

// Our stand-in for the platform's bezier path: the elements (a QPainterPath) together with the stroke settings
// that travel with them: line width, cap, join, miter limit, dash pattern and phase, and the winding rule.
//
// Coordinates are whatever the caller draws in; the kit's drawing additions use the view's own coordinates,
// y up for an unflipped view, and leave the flip to the painter's transform.
//
// A value: copies share the elements until one is changed. Re-entrant: distinct objects may be used on distinct
// threads at once (the compositor outlines strokes on export threads); one object is not thread-safe for writes.
class BezierPath
{
public:
    enum class LineCap { Butt = 0, Round = 1, Square = 2 };
    enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
    enum class WindingRule { NonZero = 0, EvenOdd = 1 };

    static constexpr double kDefaultLineWidth = 1.0;
    static constexpr double kDefaultMiterLimit = 10.0;

    BezierPath();
    // Takes the elements of `path`; the winding rule is non-zero whatever `path` said, as for a new path.
    explicit BezierPath(const QPainterPath& path);

    static BezierPath rect(const QRectF& rect);
    static BezierPath ovalInRect(const QRectF& rect);
    // The corners rounded with radii clamped to half the width and half the height.
    static BezierPath roundedRect(const QRectF& rect, double xRadius, double yRadius);

    const QPainterPath& painterPath() const { return m_path; }
    bool isEmpty() const { return m_path.elementCount() == 0; }
    int elementCount() const { return m_path.elementCount(); }
    // The smallest rectangle that holds every point the path draws through (control points excluded).
    QRectF bounds() const { return m_path.boundingRect(); }
    QPointF currentPoint() const { return m_path.currentPosition(); }

    void moveTo(QPointF point);
    void lineTo(QPointF point);
    void curveTo(QPointF end, QPointF control1, QPointF control2);
    // Stored as the exact cubic (control points two thirds of the way from each end to `control`).
    void quadTo(QPointF control, QPointF end);
    void closePath();
    void appendPath(const BezierPath& other);
    void appendPath(const QPainterPath& other);
    void appendRect(const QRectF& rect);
    void transform(const QTransform& transform);
    void removeAllPoints();

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    LineCap lineCapStyle() const { return m_lineCap; }
    void setLineCapStyle(LineCap cap) { m_lineCap = cap; }
    LineJoin lineJoinStyle() const { return m_lineJoin; }
    void setLineJoinStyle(LineJoin join) { m_lineJoin = join; }
    double miterLimit() const { return m_miterLimit; }
    void setMiterLimit(double limit) { m_miterLimit = limit; }
    // Lengths of painted and unpainted stretches in turn, in the path's own units; empty for a solid line.
    // A pattern of any length is kept whole.
    const QList<double>& lineDash() const { return m_dash; }
    double lineDashPhase() const { return m_dashPhase; }
    void setLineDash(const QList<double>& pattern, double phase);
    WindingRule windingRule() const;
    void setWindingRule(WindingRule rule);

    // A pen that strokes with these settings in `brush`. Qt counts dashes in line widths; this converts. A line
    // width of 0 gives the thinnest line the device can draw.
    QPen pen(const QBrush& brush) const;
    // A stroker with these settings (width, cap, join, miter limit, dash), for outlining the stroke.
    void configureStroker(QPainterPathStroker& stroker) const;

    void fill(QPainter& painter, const QBrush& brush) const;
    void stroke(QPainter& painter, const QBrush& brush) const;

    bool operator==(const BezierPath& other) const;

private:
    // Qt gives an empty path a first element as soon as its fill rule is set, so the rule waits for the first
    // element.
    void applyWindingRule();

    QPainterPath m_path;
    WindingRule m_windingRule = WindingRule::NonZero;
    double m_lineWidth = kDefaultLineWidth;
    LineCap m_lineCap = LineCap::Butt;
    LineJoin m_lineJoin = LineJoin::Miter;
    double m_miterLimit = kDefaultMiterLimit;
    QList<double> m_dash;
    double m_dashPhase = 0.0;
};

}  // namespace platform
