#include "foundation/ColorAdditions.h"

#include <algorithm>

namespace appkit {
namespace {

struct Hsb
{
    float hue, saturation, brightness, alpha;
};

Hsb components(const QColor& color)
{
    Hsb hsb{};
    color.toHsv().getHsvF(&hsb.hue, &hsb.saturation, &hsb.brightness, &hsb.alpha);
    // Qt answers -1 for the hue of a grey; the platform answers 0.
    hsb.hue = std::max(hsb.hue, 0.0f);
    return hsb;
}

float unit(double value)
{
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

}  // namespace

QColor colorWithHueComponent(const QColor& color, double hue)
{
    const Hsb hsb = components(color);
    return QColor::fromHsvF(unit(hue), hsb.saturation, hsb.brightness, hsb.alpha);
}

QColor colorWithSaturationComponent(const QColor& color, double saturation)
{
    const Hsb hsb = components(color);
    return QColor::fromHsvF(hsb.hue, unit(saturation), hsb.brightness, hsb.alpha);
}

QColor colorWithBrightnessComponent(const QColor& color, double brightness)
{
    const Hsb hsb = components(color);
    return QColor::fromHsvF(hsb.hue, hsb.saturation, unit(brightness), hsb.alpha);
}

}  // namespace appkit
