#pragma once

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace painter {

// The stamps of one drag event from the previous stamp `last` to `point`: the point itself, then back towards
// `last` every max(d / 100, 1) points, `last` not again. Without `last`, the point alone; at the same point,
// nothing.
std::vector<QPointF> stampPoints(std::optional<QPointF> last, QPointF point);

// The brush size change for a Shift-scroll of `v` lines: 0.5, 1, 3 or 5 by |v|; scrolling down (v < 0) grows it.
double brushSizeChangeForScroll(double v);

enum class CanvasKeyAction { SelectEraser, SelectBrush, SelectPointer, DecreaseSize, IncreaseSize, EraseCanvas };

// What a key press does on the canvas: nothing while any modifier (Caps Lock included) is down. `characters`
// is the text of the key, `keyCode` the platform's key code when known, `modifierFlags` the platform's flags.
std::vector<CanvasKeyAction> canvasKeyActions(const QString& characters, std::optional<std::uint16_t> keyCode,
                                              std::uint64_t modifierFlags);

}  // namespace painter
