#include "app/store/support/MVDurationFormatter.h"

#include "foundation/MVTimeFormatter.h"

#include <cmath>

QString MVDurationFormatter::stringForObjectValue(const QVariant& object) const
{
    // Rounded to the tenth the text shows before it is split, so 59.97 s reads "1 min 0 sec", never "60.0 sec".
    const double value = MVTimeFormatter::roundedSeconds(object.toDouble(), 1);
    const double whole = std::floor(value);
    const double tenths = std::round((value - whole) * 10);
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
    if (tenths > 0)
        text += QStringLiteral("%1.%2 sec").arg(seconds).arg(qint64(tenths));
    else
        text += QStringLiteral("%1 sec").arg(seconds);
    return text;
}
