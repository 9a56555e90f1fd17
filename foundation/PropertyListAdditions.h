#pragma once

// Reading and writing a property list in one call.

#include "platform/Error.h"

#include <QString>
#include <QUrl>
#include <QVariant>

namespace foundation {

// The property list in the file at `url` (XML or binary), or a null QVariant with the reading or parsing error.
// Values are Qt values, so every container and leaf of the answer may be edited. Only file URLs can be read.
QVariant mutablePropertyListFromURL(const QUrl& url, platform::Error* error);

// Writes `propertyList` as a binary property list, atomically: readers see the old file or the new one, never
// part of it. False with the serialisation or writing error; the file is then left as it was.
bool writePropertyList(const QVariant& propertyList, const QString& path, platform::Error* error);

}  // namespace foundation
