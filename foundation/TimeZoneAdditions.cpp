#include "foundation/TimeZoneAdditions.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <array>
#include <mutex>

namespace foundation {

namespace {

// Zone identifier → its four lower-cased localized names.
using LocalizedNames = QHash<QByteArray, std::array<QString, 4>>;

std::mutex s_tableMutex;
QHash<QString, LocalizedNames> s_localeNameToTimeZone;  // guarded by s_tableMutex; locale name → names

LocalizedNames namesInLocale(const QLocale& locale)
{
    LocalizedNames names;
    for (const QByteArray& identifier : QTimeZone::availableTimeZoneIds()) {
        const QTimeZone zone(identifier);
        if (!zone.isValid())
            continue;
        names.insert(identifier, {
            zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName, locale).toLower(),
            zone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName, locale).toLower(),
            zone.displayName(QTimeZone::DaylightTime, QTimeZone::LongName, locale).toLower(),
            zone.displayName(QTimeZone::DaylightTime, QTimeZone::ShortName, locale).toLower(),
        });
    }
    return names;
}

}  // namespace

QTimeZone timeZoneWithAName(const QString& name, const QLocale& locale)
{
    const QString wanted = name.toLower();
    if (wanted.isEmpty())
        return {};
    const QString localeName = locale.name();
    LocalizedNames names;
    {
        std::lock_guard lock(s_tableMutex);
        names = s_localeNameToTimeZone.value(localeName);
    }
    if (names.isEmpty()) {
        // Built outside the lock: reading every zone's names takes long, and a second thread building the same
        // table only wastes its own time.
        names = namesInLocale(locale);
        std::lock_guard lock(s_tableMutex);
        s_localeNameToTimeZone.insert(localeName, names);
    }
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (std::find(it->begin(), it->end(), wanted) == it->end())
            continue;
        if (QTimeZone zone(it.key()); zone.isValid())
            return zone;
    }
    return {};
}

}  // namespace foundation
