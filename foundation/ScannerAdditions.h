#pragma once

// Peeking with a scanner: each peek scans as the scan of the same shape does, then puts the scan location back,
// and answers what the scan answered (and the value it read).

#include "foundation/Scanner.h"

#include <QSet>
#include <QString>

namespace foundation {

bool peekInt(Scanner& scanner, int* value);
bool peekInteger(Scanner& scanner, qint64* value);
bool peekLongLong(Scanner& scanner, qint64* value);
bool peekHexInt(Scanner& scanner, unsigned* value);
bool peekHexLongLong(Scanner& scanner, quint64* value);
bool peekFloat(Scanner& scanner, float* value);
bool peekDouble(Scanner& scanner, double* value);
bool peekHexFloat(Scanner& scanner, float* value);
bool peekHexDouble(Scanner& scanner, double* value);
bool peekString(Scanner& scanner, const QString& string, QString* into);
bool peekCharactersFromSet(Scanner& scanner, const QSet<QChar>& set, QString* into);
bool peekUpToString(Scanner& scanner, const QString& string, QString* into);
bool peekUpToCharactersFromSet(Scanner& scanner, const QSet<QChar>& set, QString* into);
bool peekStringOfLength(Scanner& scanner, qsizetype length, QString* into);

// The next `length` characters exactly, without skipping anything first: false (the location unchanged) when
// fewer remain; otherwise *into (optional) receives them and the location moves past them. A negative length
// raises NSInvalidArgumentException.
bool scanStringOfLength(Scanner& scanner, qsizetype length, QString* into);

}  // namespace foundation
