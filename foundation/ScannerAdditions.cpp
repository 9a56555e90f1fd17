#include "foundation/ScannerAdditions.h"

#include "platform/Exception.h"

namespace foundation {

namespace {

template<typename Scan>
bool peek(NSScanner& scanner, Scan scan)
{
    const qsizetype location = scanner.scanLocation();
    const bool scanned = scan();
    scanner.setScanLocation(location);
    return scanned;
}

}  // namespace

bool peekInt(NSScanner& scanner, int* value)
{
    return peek(scanner, [&] { return scanner.scanInt(value); });
}

bool peekInteger(NSScanner& scanner, qint64* value)
{
    return peek(scanner, [&] { return scanner.scanInteger(value); });
}

bool peekLongLong(NSScanner& scanner, qint64* value)
{
    return peek(scanner, [&] { return scanner.scanLongLong(value); });
}

bool peekHexInt(NSScanner& scanner, unsigned* value)
{
    return peek(scanner, [&] { return scanner.scanHexInt(value); });
}

bool peekHexLongLong(NSScanner& scanner, quint64* value)
{
    return peek(scanner, [&] { return scanner.scanHexLongLong(value); });
}

bool peekFloat(NSScanner& scanner, float* value)
{
    return peek(scanner, [&] { return scanner.scanFloat(value); });
}

bool peekDouble(NSScanner& scanner, double* value)
{
    return peek(scanner, [&] { return scanner.scanDouble(value); });
}

bool peekHexFloat(NSScanner& scanner, float* value)
{
    return peek(scanner, [&] { return scanner.scanHexFloat(value); });
}

bool peekHexDouble(NSScanner& scanner, double* value)
{
    return peek(scanner, [&] { return scanner.scanHexDouble(value); });
}

bool peekString(NSScanner& scanner, const QString& string, QString* into)
{
    return peek(scanner, [&] { return scanner.scanString(string, into); });
}

bool peekCharactersFromSet(NSScanner& scanner, const NSCharacterSet& set, QString* into)
{
    return peek(scanner, [&] { return scanner.scanCharactersFromSet(set, into); });
}

bool peekUpToString(NSScanner& scanner, const QString& string, QString* into)
{
    return peek(scanner, [&] { return scanner.scanUpToString(string, into); });
}

bool peekUpToCharactersFromSet(NSScanner& scanner, const NSCharacterSet& set, QString* into)
{
    return peek(scanner, [&] { return scanner.scanUpToCharactersFromSet(set, into); });
}

bool peekStringOfLength(NSScanner& scanner, qsizetype length, QString* into)
{
    return peek(scanner, [&] { return scanStringOfLength(scanner, length, into); });
}

bool scanStringOfLength(NSScanner& scanner, qsizetype length, QString* into)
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
