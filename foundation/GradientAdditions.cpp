#include "foundation/GradientAdditions.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace appkit {
namespace {

Gradient rgb255(int r1, int g1, int b1, int r2, int g2, int b2)
{
    return Gradient(QColor::fromRgbF(r1 / 255.0, g1 / 255.0, b1 / 255.0),
                    QColor::fromRgbF(r2 / 255.0, g2 / 255.0, b2 / 255.0));
}

}  // namespace

Gradient::Gradient(const QColor& startingColor, const QColor& endingColor) : m_start(startingColor), m_end(endingColor)
{
}

Gradient Gradient::gradientWithStartingColor(const QColor& startingColor, const QColor& endingColor)
{
    return Gradient(startingColor, endingColor);
}

QLinearGradient Gradient::linearGradient(const QRectF& rect, double angleDegrees) const
{
    const double radians = angleDegrees * std::numbers::pi / 180.0;
    const QPointF direction(std::cos(radians), std::sin(radians));
    const QPointF centre = rect.center();
    // Half the extent of the rectangle along the direction, so the start and end lines touch opposite corners.
    const double half = (std::abs(direction.x()) * rect.width() + std::abs(direction.y()) * rect.height()) / 2.0;
    QLinearGradient gradient(centre - direction * half, centre + direction * half);
    gradient.setColorAt(0.0, m_start);
    gradient.setColorAt(1.0, m_end);
    return gradient;
}

void Gradient::drawInRect(QPainter& painter, const QRectF& rect, double angleDegrees) const
{
    painter.fillRect(rect, linearGradient(rect, angleDegrees));
}

void Gradient::drawInPath(QPainter& painter, const QPainterPath& path, double angleDegrees) const
{
    painter.fillPath(path, linearGradient(path.boundingRect(), angleDegrees));
}

std::optional<Gradient> activeGradientForTigerFinderSidebar()
{
    return rgb255(0, 95, 206, 68, 154, 228);
}

std::optional<Gradient> inactiveGradientForTigerFinderSidebar()
{
    return std::nullopt;
}

std::optional<Gradient> activeGradientForTigerMailSidebar()
{
    return rgb255(69, 123, 216, 111, 154, 230);
}

std::optional<Gradient> inactiveGradientForTigerMailSidebar()
{
    return rgb255(143, 156, 181, 173, 187, 208);
}

std::optional<Gradient> activeGradientForLeopardFinderSidebar()
{
    return Gradient(QColor::fromRgbF(0.12f, 0.41f, 0.73f), QColor::fromRgbF(0.43f, 0.64f, 0.86f));
}

std::optional<Gradient> inactiveGradientForLeopardFinderSidebar()
{
    return Gradient(QColor::fromRgbF(0.61f, 0.61f, 0.61f), QColor::fromRgbF(0.75f, 0.75f, 0.75f));
}

std::optional<Gradient> graphiteGradient()
{
    return rgb255(115, 134, 172, 161, 176, 207);
}

std::optional<Gradient> darkGraphiteGradient()
{
    return rgb255(107, 125, 164, 143, 157, 191);
}

}  // namespace appkit
