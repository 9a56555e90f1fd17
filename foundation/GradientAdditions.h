#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

#include <optional>

class QPainter;
class QPainterPath;

// Two-colour gradients of the user-interface kit (table headers, section headers, the trimming scrubber, the
// selection of source lists). QtGui only; a value, thread-safe to copy and read.

namespace appkit {

class Gradient
{
public:
    Gradient(const QColor& startingColor, const QColor& endingColor);
    static Gradient gradientWithStartingColor(const QColor& startingColor, const QColor& endingColor);

    QColor startingColor() const { return m_start; }
    QColor endingColor() const { return m_end; }

    // The gradient across `rect` at `angleDegrees` in the rectangle's own coordinates: 0 runs from the minimum x
    // to the maximum x, 90 from the minimum y to the maximum y (upwards in an unflipped, y-up view). The end
    // points lie where the angle's line leaves the rectangle, so the corners get the pure colours.
    QLinearGradient linearGradient(const QRectF& rect, double angleDegrees) const;
    void drawInRect(QPainter& painter, const QRectF& rect, double angleDegrees) const;
    void drawInPath(QPainter& painter, const QPainterPath& path, double angleDegrees) const;

    bool operator==(const Gradient& other) const = default;

private:
    QColor m_start;
    QColor m_end;
};

// The fixed selection gradients of source-list tables, starting colour first.
std::optional<Gradient> activeGradientForTigerFinderSidebar();
std::optional<Gradient> inactiveGradientForTigerFinderSidebar();  // none
std::optional<Gradient> activeGradientForTigerMailSidebar();
std::optional<Gradient> inactiveGradientForTigerMailSidebar();
std::optional<Gradient> activeGradientForLeopardFinderSidebar();
std::optional<Gradient> inactiveGradientForLeopardFinderSidebar();
std::optional<Gradient> graphiteGradient();
std::optional<Gradient> darkGraphiteGradient();

}  // namespace appkit
