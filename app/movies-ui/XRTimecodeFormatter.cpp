#include "app/movies-ui/XRTimecodeFormatter.h"

#include "foundation/MVTimeFormatter.h"

#include <cmath>

QString XRTimecodeFormatter::stringForSeconds(double v) const
{
    const unsigned d = std::min(m_fractionDecimals, 6u);
    v = std::isfinite(v) ? MVTimeFormatter::roundedSeconds(v, d) : 0.0;
    const double whole = std::floor(v);
    const double fraction = v - whole;
    long long minutes = static_cast<long long>(std::floor(whole / 60.0));
    const double seconds = whole - 60.0 * static_cast<double>(minutes);
    if (minutes <= 59) {
        if (d == 0)
            return QString::asprintf("%02lld:%02d", minutes, int(seconds));
        const QByteArray format = QByteArray("%02lld:%0") + QByteArray::number(d + 3) + "." + QByteArray::number(d) + "f";
        return QString::asprintf(format.constData(), minutes, seconds + fraction);
    }
    const long long hours = minutes / 60;
    minutes %= 60;
    if (d == 0)
        return QString::asprintf("%02lld:%02lld:%02d", hours, minutes, int(seconds));
    const QByteArray format =
        QByteArray("%02lld:%02lld:%0") + QByteArray::number(d + 3) + "." + QByteArray::number(d) + "f";
    return QString::asprintf(format.constData(), hours, minutes, seconds + fraction);
}

QString XRTimecodeFormatter::signedStringForSeconds(double seconds) const
{
    if (seconds < 0)
        return QStringLiteral("-") + stringForSeconds(-seconds);
    return stringForSeconds(seconds);
}
