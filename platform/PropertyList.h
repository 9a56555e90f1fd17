#pragma once

// Property lists, XML and binary, as QVariant trees.
//
// Types: dictionary <-> QVariantMap (string keys), array <-> QVariantList, string <-> QString, data <-> QByteArray,
// date <-> QDateTime (UTC; the platform counts dates from 2001-01-01 00:00:00 UTC), integer <-> qint64 (quint64
// for values above INT64_MAX), real <-> double, boolean <-> bool, UID <-> PlistUid (only keyed archives use it).
//
// Writing also takes int, uint, short, long, float, QStringList and QVariantHash; anything else (a null QVariant,
// a QUrl, a QColor, a string holding U+0000) is refused with an error rather than written as something else.
//
// Thread-safe: every function works on its own values only.

#include "platform/Error.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace platform {

enum class PropertyListFormat { Xml, Binary };

// A reference to another object of a keyed archive's `$objects`.
struct PlistUid
{
    quint64 value = 0;
    bool operator==(const PlistUid&) const = default;
};

// Codes of NSCocoaErrorDomain that property-list failures carry.
inline constexpr qint64 kPropertyListReadCorruptError = 3840;
inline constexpr qint64 kPropertyListWriteInvalidError = 3852;
inline constexpr qint64 kFileReadNoSuchFileError = 260;
inline constexpr qint64 kFileReadUnknownError = 256;
inline constexpr qint64 kFileReadTooLargeError = 263;
inline constexpr qint64 kFileWriteUnknownError = 512;

// Largest property list we parse or write: libplist counts in 32 bits.
inline constexpr qint64 kMaxPropertyListBytes = 0x7fffffff;

// Whether a value is written as a property-list number: a boolean, an integer of any width and sign (not a plain
// char, which the writer refuses), a float or a double. The one test for every reader of numbers in property
// lists, keyed archives and defaults, so they agree on what counts.
bool isPropertyListNumber(const QVariant& value);
// Whether it is written as a real: a float or a double.
bool isPropertyListReal(const QVariant& value);

// Null QVariant and *error filled on failure (malformed input, unsupported types). `format` (optional) receives
// the format the data was in.
QVariant readPropertyList(const QByteArray& data, PropertyListFormat* format, Error* error);

// Empty on failure.
QByteArray writePropertyList(const QVariant& value, PropertyListFormat format, Error* error);

// Reads only a regular file (after links) of at most `maxBytes` bytes: a device or FIFO put in its place is
// refused before anything is read (kFileReadUnknownError), a larger file too (kFileReadTooLargeError).
QVariant readPropertyListFile(const QString& path, PropertyListFormat* format, Error* error,
                              qint64 maxBytes = kMaxPropertyListBytes);

// Atomic and checked: the file is written beside its final name, synced and renamed over it, so readers see the
// old or the new contents, never half of them, and any failed step (a full disk) leaves the old file in place
// and answers false.
bool writePropertyListFile(const QString& path, const QVariant& value, PropertyListFormat format, Error* error);

}  // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
