#pragma once

// A scanner over a text: reads numbers and pieces of text from a scan location that moves forward, as the
// platform's scanner does. Before each scan it skips the characters to be skipped (white space and line ends
// unless changed). A scan that fails leaves the location where it was. The sets of characters are tested one
// UTF-16 unit at a time.
//
// Not thread-safe: one scanner belongs to one thread at a time.

#include "foundation/NSCharacterSet.h"

#include <QString>

class NSScanner
{
public:
    explicit NSScanner(QString string);

    const QString& string() const { return m_string; }
    qsizetype scanLocation() const { return m_location; }
    // A location outside 0...string().size() raises NSInvalidArgumentException.
    void setScanLocation(qsizetype location);
    const NSCharacterSet& charactersToBeSkipped() const { return m_skipped; }
    void setCharactersToBeSkipped(NSCharacterSet characters) { m_skipped = std::move(characters); }
    // False (the default) compares texts ignoring case in scanString and scanUpToString.
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    // True when nothing but characters to be skipped is left.
    bool isAtEnd() const;

    // Decimal integers with an optional sign. A value too large for the type gives its largest (or smallest)
    // value, and every digit is still consumed.
    bool scanInt(int* value);
    bool scanInteger(qint64* value);
    bool scanLongLong(qint64* value);
    // Hexadecimal integers with an optional 0x or 0X; too large gives the type's largest value.
    bool scanHexInt(unsigned* value);
    bool scanHexLongLong(quint64* value);
    // Decimal reals: optional sign, digits with an optional "." and fraction, an optional exponent. Too large
    // gives infinity; the decimal separator is always ".".
    bool scanFloat(float* value);
    bool scanDouble(double* value);
    // Hexadecimal reals: optional sign, optional 0x, hexadecimal digits with an optional fraction, an optional
    // binary exponent (p or P, decimal digits): 0x1.8p1 is 3.
    bool scanHexFloat(float* value);
    bool scanHexDouble(double* value);

    // The text `string` at the location; *into (optional) receives the scanned characters.
    bool scanString(const QString& string, QString* into);
    // The longest run of characters from `set` at the location.
    bool scanCharactersFromSet(const NSCharacterSet& set, QString* into);
    // The characters up to the first occurrence of `string`, or to the end; false when there are none.
    bool scanUpToString(const QString& string, QString* into);
    // The characters up to the first one from `set`, or to the end; false when there are none.
    bool scanUpToCharactersFromSet(const NSCharacterSet& set, QString* into);

private:
    qsizetype skippedLocation() const;
    // The length of the real number at `from` (0 when there is none).
    qsizetype decimalRealLength(qsizetype from) const;
    qsizetype hexRealLength(qsizetype from, qsizetype* digitsFrom) const;
    template<typename Real>
    bool scanReal(Real* value, bool hexadecimal);
    template<typename Integer>
    bool scanSigned(Integer* value);
    template<typename Integer>
    bool scanHex(Integer* value);

    QString m_string;
    qsizetype m_location = 0;
    NSCharacterSet m_skipped = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    bool m_caseSensitive = false;
};
