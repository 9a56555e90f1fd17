#pragma once

#include <QColor>

// Colours with one of hue, saturation or brightness replaced (components 0 to 1), alpha kept. QtGui only;
// thread-safe.

namespace appkit {

QColor colorWithHueComponent(const QColor& color, double hue);
QColor colorWithSaturationComponent(const QColor& color, double saturation);
QColor colorWithBrightnessComponent(const QColor& color, double brightness);

}  // namespace appkit
