#pragma once

// Finding a time zone by a name as people write it in some language: "Eastern Standard Time", "EST", "MESZ".

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace foundation {

// The zone one of whose four localized names in `locale` (standard, short standard, daylight saving, short
// daylight saving) equals `name`, ignoring case; an invalid QTimeZone when none does. When several zones share
// the name, which one is answered is not defined.
//
// The first call for a locale reads the names of every known zone (about a second); they are kept for the rest
// of the process, one table per locale asked for. Thread-safe.
QTimeZone timeZoneWithAName(const QString& name, const QLocale& locale);

}  // namespace foundation
