#include "app/store/support/MVDimensionsFormatter.h"

#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int truncatedToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return int(std::clamp(value, low, high));
}

}  // namespace

QString MVDimensionsFormatter::stringForObjectValue(const QVariant& object) const
{
    if (object.typeId() != QMetaType::QSizeF)
        return QStringLiteral("0 x 0");
    const QSizeF size = object.toSizeF();
    return QStringLiteral("%1 x %2").arg(truncatedToInt(size.width())).arg(truncatedToInt(size.height()));
}
