#include "foundation/ScannerAdditions.h"

#include "platform/Exception.h"

namespace foundation {

namespace {

template<typename Scan>
bool peek(Scanner& scanner, Scan scan)
{
    const qsizetype location = scanner.scanLocation();
    const bool scanned = scan();
    scanner.setScanLocation(location);
    return scanned;
}

}  // namespace

bool peekInt(Scanner& scanner, int* value)
{
    return peek(scanner, [&] { return scanner.scanInt(value); });
}

bool peekInteger(Scanner& scanner, qint64* value)
{
    return peek(scanner, [&] { return scanner.scanInteger(value); });
}

bool peekLongLong(Scanner& scanner, qint64* value)
{
    return peek(scanner, [&] { return scanner.scanLongLong(value); });
}

bool peekHexInt(Scanner& scanner, unsigned* value)
{
    return peek(scanner, [&] { return scanner.scanHexInt(value); });
}

bool peekHexLongLong(Scanner& scanner, quint64* value)
{
    return peek(scanner, [&] { return scanner.scanHexLongLong(value); });
}

bool peekFloat(Scanner& scanner, float* value)
{
    return peek(scanner, [&] { return scanner.scanFloat(value); });
}

bool peekDouble(Scanner& scanner, double* value)
{
    return peek(scanner, [&] { return scanner.scanDouble(value); });
}

bool peekHexFloat(Scanner& scanner, float* value)
{
    return peek(scanner, [&] { return scanner.scanHexFloat(value); });
}

bool peekHexDouble(Scanner& scanner, double* value)
{
    return peek(scanner, [&] { return scanner.scanHexDouble(value); });
}

bool peekString(Scanner& scanner, const QString& string, QString* into)
{
    return peek(scanner, [&] { return scanner.scanString(string, into); });
}

bool peekCharactersFromSet(Scanner& scanner, const QSet<QChar>& set, QString* into)
{
    return peek(scanner, [&] { return scanner.scanCharactersFromSet(set, into); });
}

bool peekUpToString(Scanner& scanner, const QString& string, QString* into)
{
    return peek(scanner, [&] { return scanner.scanUpToString(string, into); });
}

bool peekUpToCharactersFromSet(Scanner& scanner, const QSet<QChar>& set, QString* into)
{
    return peek(scanner, [&] { return scanner.scanUpToCharactersFromSet(set, into); });
}

bool peekStringOfLength(Scanner& scanner, qsizetype length, QString* into)
{
    return peek(scanner, [&] { return scanStringOfLength(scanner, length, into); });
}

bool scanStringOfLength(Scanner& scanner, qsizetype length, QString* into)
{
    MV_PARAMETER_ASSERT(length >= 0);
    const qsizetype location = scanner.scanLocation();
    if (scanner.string().size() - location < length)
        return false;
    if (into)
        *into = scanner.string().mid(location, length);
    scanner.setScanLocation(location + length);
    return true;
}

}  // namespace foundation
