#include "app/store/support/MVDurationFormatter.h"

#include <algorithm>
#include <cmath>

QString MVDurationFormatter::stringForObjectValue(const QVariant& object) const
{
    double value = object.toDouble();
    // Beyond this a whole number of seconds no longer fits the integer fields; NaN shows as nothing.
    constexpr double kLimit = 1e15;
    if (!std::isfinite(value))
        value = std::isnan(value) ? 0.0 : std::copysign(kLimit, value);
    value = std::clamp(value, -kLimit, kLimit);

    const double whole = std::floor(value);
    const double fraction = value - whole;
    const qint64 minutes = qint64(std::floor(whole / 60.0));
    const qint64 seconds = qint64(whole) - 60 * minutes;

    QString text;
    if (minutes >= 60) {
        text += QStringLiteral("%1 hr ").arg(minutes / 60);
        if (minutes % 60 != 0)
            text += QStringLiteral("%1 min ").arg(minutes % 60);
    } else if (minutes != 0) {
        text += QStringLiteral("%1 min ").arg(minutes);
    }
    if (float(fraction) > 0.01f)
        text += QString::asprintf("%.1f sec", double(seconds) + fraction);
    else
        text += QStringLiteral("%1 sec").arg(seconds);
    return text;
}
