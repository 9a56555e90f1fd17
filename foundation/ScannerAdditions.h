#pragma once

// Peeking with a scanner: each peek scans as the scan of the same shape does, then puts the scan location back,
// and answers what the scan answered (and the value it read).

#include "foundation/NSScanner.h"

#include <QString>

namespace foundation {

bool peekInt(NSScanner& scanner, int* value);
bool peekInteger(NSScanner& scanner, qint64* value);
bool peekLongLong(NSScanner& scanner, qint64* value);
bool peekHexInt(NSScanner& scanner, unsigned* value);
bool peekHexLongLong(NSScanner& scanner, quint64* value);
bool peekFloat(NSScanner& scanner, float* value);
bool peekDouble(NSScanner& scanner, double* value);
bool peekHexFloat(NSScanner& scanner, float* value);
bool peekHexDouble(NSScanner& scanner, double* value);
bool peekString(NSScanner& scanner, const QString& string, QString* into);
bool peekCharactersFromSet(NSScanner& scanner, const NSCharacterSet& set, QString* into);
bool peekUpToString(NSScanner& scanner, const QString& string, QString* into);
bool peekUpToCharactersFromSet(NSScanner& scanner, const NSCharacterSet& set, QString* into);
bool peekStringOfLength(NSScanner& scanner, qsizetype length, QString* into);

// The next `length` characters exactly, without skipping anything first: false (the location unchanged) when
// fewer remain; otherwise *into (optional) receives them and the location moves past them. A negative length
// raises NSInvalidArgumentException.
bool scanStringOfLength(NSScanner& scanner, qsizetype length, QString* into);

}  // namespace foundation
