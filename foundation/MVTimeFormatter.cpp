#include "foundation/MVTimeFormatter.h"

#include "platform/Exception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

struct Labels
{
    QString days, hours, minutes, seconds;
    QString betweenNumberAndLabel;
    QString betweenParts;
};

// Indexed by time style 0 to 3; the colon style has no labels.
const std::array<Labels, 4>& labelTable()
{
    static const std::array<Labels, 4> table{{
        {"d", "h", "m", "s", "", " "},
        {"day", "hr", "min", "sec", " ", " "},
        {"day", "hour", "minute", "second", " ", ", "},
        {"day", "hour", "minute", "second", " ", ", "},
    }};
    return table;
}

struct Parts
{
    double value = 0;
    quint64 days = 0, hours = 0, minutes = 0, seconds = 0;
    double fraction = 0;
    bool showsDays = false, showsHours = false, showsMinutes = false, showsSeconds = false;
};

QString plural(quint64 number, unsigned style)
{
    return (number == 1 || style == 0) ? QString() : QStringLiteral("s");
}

QString wordForm(const Parts& parts, unsigned style, bool showsFractions)
{
    const Labels& labels = labelTable().at(style);
    const bool shown[] = {parts.showsDays, parts.showsHours, parts.showsMinutes, parts.showsSeconds};
    const quint64 numbers[] = {parts.days, parts.hours, parts.minutes};
    const QString* names[] = {&labels.days, &labels.hours, &labels.minutes};

    QString text;
    for (int unit = 0; unit < 3; ++unit) {
        if (!shown[unit])
            continue;
        bool laterShown = false;
        for (int later = unit + 1; later < 4; ++later)
            laterShown = laterShown || shown[later];
        text += QString::number(numbers[unit]) + labels.betweenNumberAndLabel + *names[unit]
                + plural(numbers[unit], style) + (laterShown ? labels.betweenParts : QString());
    }
    if (!parts.showsSeconds && !text.isEmpty())
        return text;
    if (showsFractions && parts.fraction > 0.01) {
        const QString ending = (style == 0 || parts.value == 1.0) ? QString() : QStringLiteral("s");
        return text + QString::asprintf("%0.2f", double(parts.seconds) + parts.fraction)
               + labels.betweenNumberAndLabel + labels.seconds + ending;
    }
    return text + QString::number(parts.seconds) + labels.betweenNumberAndLabel + labels.seconds
           + plural(parts.seconds, style);
}

QString colonForm(const Parts& parts, bool showsFractions)
{
    QString text;
    if (parts.showsDays) {
        text = QStringLiteral("%1 %2 %3:").arg(parts.days).arg(parts.days < 2 ? "day" : "days").arg(parts.hours);
    } else if (parts.showsHours) {
        text = QStringLiteral("%1:").arg(parts.hours);
    }
    const QString minutes = text.isEmpty() ? QString::number(parts.minutes)
                                           : QString::number(parts.minutes).rightJustified(2, u'0');
    if (showsFractions)
        return text + minutes + QString::asprintf(":%0.2f", double(parts.seconds) + parts.fraction);
    return text + minutes + QStringLiteral(":%1").arg(parts.seconds);
}

}  // namespace

void MVTimeFormatter::setTimeStyle(unsigned timeStyle)
{
    MV_PARAMETER_ASSERT(timeStyle <= kColonStyle);
    m_timeStyle = timeStyle;
}

double MVTimeFormatter::roundedSeconds(double seconds, unsigned decimals)
{
    if (!(seconds > 0))
        return 0;
    // Negative and absurdly large values would wrap the unsigned parts of every caller.
    if (seconds >= largestSeconds())
        return largestSeconds();
    const double scale = std::pow(10.0, std::min(decimals, 6u));
    return std::min(std::round(seconds * scale) / scale, largestSeconds());
}

QString MVTimeFormatter::stringForObjectValue(const QVariant& object) const
{
    double value = object.toDouble();
    if (std::isnan(value) || value >= std::numeric_limits<double>::infinity())
        return {};
    value = roundedSeconds(value, m_showsFractions ? 2 : 0);

    Parts parts;
    parts.value = value;
    const double whole = std::floor(value);
    parts.fraction = value - whole;
    const auto wholeSeconds = static_cast<quint64>(whole);
    const quint64 totalMinutes = wholeSeconds / 60;
    parts.seconds = wholeSeconds - 60 * totalMinutes;
    if (totalMinutes < 60) {
        parts.minutes = totalMinutes;
    } else {
        parts.hours = totalMinutes / 60;
        parts.minutes = totalMinutes % 60;
        if (totalMinutes >= 1440) {
            parts.days = totalMinutes / 1440;
            parts.hours %= 24;
        }
    }

    parts.showsDays = totalMinutes >= 1440;
    parts.showsHours = parts.hours != 0;
    parts.showsMinutes = parts.minutes != 0;
    parts.showsSeconds = parts.seconds != 0 || (m_showsFractions && parts.fraction > 0);
    if ((m_options & kOmitSecondsWithHours) && (parts.hours != 0 || parts.showsDays))
        parts.showsSeconds = false;
    if (m_options & kLargestUnitOnly) {
        if (parts.showsDays) {
            parts.showsHours = parts.showsMinutes = parts.showsSeconds = false;
        } else if (parts.hours != 0) {
            parts.showsMinutes = parts.showsSeconds = false;
        } else if (parts.minutes != 0) {
            parts.showsSeconds = false;
        }
    }

    return m_timeStyle == kColonStyle ? colonForm(parts, m_showsFractions)
                                      : wordForm(parts, m_timeStyle, m_showsFractions);
}
