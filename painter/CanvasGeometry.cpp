#include "painter/CanvasGeometry.h"

#include "platform/KeyCodes.h"

#include <algorithm>
#include <cmath>

namespace painter {

std::vector<QPointF> stampPoints(std::optional<QPointF> last, QPointF point)
{
    if (!last)
        return {point};
    const QPointF delta = point - *last;
    const double d = std::hypot(delta.x(), delta.y());
    if (!(d > 0))
        return {};
    const double step = std::max(d / 100, 1.0);
    std::vector<QPointF> stamps{point};
    for (double r = d - step; r > 0; r -= step)
        stamps.push_back(*last + delta * (r / d));
    return stamps;
}

double brushSizeChangeForScroll(double v)
{
    const double magnitude = std::abs(v);
    const double amount = magnitude < 2 ? 0.5 : magnitude < 10 ? 1 : magnitude < 100 ? 3 : 5;
    if (v < 0)
        return amount;
    if (v > 0)
        return -amount;
    return 0;
}

std::vector<CanvasKeyAction> canvasKeyActions(const QString& characters, std::optional<std::uint16_t> keyCode,
                                              std::uint64_t modifierFlags)
{
    if (modifierFlags & platform::kEventModifierFlagsMask)
        return {};
    std::vector<CanvasKeyAction> actions;
    if (characters == QLatin1String("e"))
        actions.push_back(CanvasKeyAction::SelectEraser);
    if (characters == QLatin1String("b"))
        actions.push_back(CanvasKeyAction::SelectBrush);
    if (characters == QLatin1String("c") || keyCode == std::optional<std::uint16_t>(platform::VirtualKey::Escape))
        actions.push_back(CanvasKeyAction::SelectPointer);
    if (characters == QLatin1String("["))
        actions.push_back(CanvasKeyAction::DecreaseSize);
    if (characters == QLatin1String("]"))
        actions.push_back(CanvasKeyAction::IncreaseSize);
    if (keyCode == std::optional<std::uint16_t>(platform::VirtualKey::Delete))
        actions.push_back(CanvasKeyAction::EraseCanvas);
    return actions;
}

}  // namespace painter
