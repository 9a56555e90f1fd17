#include "app/movies-ui/XRMovieOptionsMappings.h"

#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace xroptions {

double gammaForSlider(double sliderValue)
{
    const double s = std::round(sliderValue);
    const double c = std::abs(s - 100) < 5 ? 0.0 : 100 - s;
    const double d = c / 100;
    return d < 0 ? (d + 1) * 0.5 + 0.5 : d + 1;
}

double storedGamma(double gamma)
{
    return std::round(std::clamp(gamma, 0.5, 2.0) * 100) / 100;
}

double sliderForGamma(double g)
{
    const double a = g < 1 ? (g - 0.5) * 2 - 1 : g - 1;
    return 100 - 100 * a;
}

QString brightnessText(double sliderValue)
{
    return QString::asprintf("%.2f", (sliderValue - 100) / 100);
}

QString mouseSummary(const XRMouseOptions& o)
{
    QString text;
    if (o.showMouseCursor()) {
        text = QStringLiteral("Cursor");
        if (o.overrideMouseCursorScale())
            text += QString::asprintf(" (%d%%)", int(std::lround(o.mouseCursorScale() * 100)));
    }
    const auto append = [&](const char* item) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QLatin1String(item);
    };
    if (o.showMouseClicks())
        append("Clicks");
    if (o.showModifiersHeldDuringClick())
        append("Modifiers");
    return text;
}

QString keyboardSummary(const XRKeyboardOptions& o)
{
    if (!o.showKeyboardEvents())
        return {};
    QStringList parts;
    if (o.showCommands())
        parts << QStringLiteral("Commands");
    if (o.showCharacters())
        parts << QStringLiteral("Characters");
    if (o.showOtherKeys())
        parts << QStringLiteral("Others");
    return parts.join(QStringLiteral(", "));
}

QString mousePopupTitle(const XRMouseOptions& o)
{
    const QString summary = mouseSummary(o);
    return summary.isEmpty() ? QStringLiteral("Don't Show Mouse") : summary;
}

QString keyboardPopupTitle(const XRKeyboardOptions& o)
{
    const QString summary = keyboardSummary(o);
    return summary.isEmpty() ? QStringLiteral("Don't Show Key Presses") : summary;
}

double timeScaleStartingValue(qint64 option, double value)
{
    if (option == 0 || value != 0)
        return value;
    if (option == 1)
        return 100;
    if (option == 2 || option == 3)
        return 1;
    return value;
}

QString volumeText(double volume)
{
    return QString::asprintf("%.0f%%", volume * 100);
}

}  // namespace xroptions
