#include "foundation/NSScanner.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <locale.h>

namespace {

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The C library reads reals in the process's numeric locale, which a Qt program sets from the environment; the
// scanner's separator is always ".".
locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

NSScanner::NSScanner(QString string) : m_string(std::move(string))
{
}

void NSScanner::setScanLocation(qsizetype location)
{
    MV_PARAMETER_ASSERT(location >= 0 && location <= m_string.size());
    m_location = location;
}

qsizetype NSScanner::skippedLocation() const
{
    qsizetype location = m_location;
    while (location < m_string.size() && m_skipped.characterIsMember(m_string.at(location)))
        ++location;
    return location;
}

bool NSScanner::isAtEnd() const
{
    return skippedLocation() >= m_string.size();
}

template<typename Integer>
bool NSScanner::scanSigned(Integer* value)
{
    qsizetype at = skippedLocation();
    bool negative = false;
    if (at < m_string.size() && (m_string.at(at) == u'+' || m_string.at(at) == u'-'))
        negative = m_string.at(at++) == u'-';
    if (at >= m_string.size() || !isDecimalDigit(m_string.at(at)))
        return false;
    // Accumulated as a negative number, which reaches the type's smallest value without overflowing.
    constexpr Integer lowest = std::numeric_limits<Integer>::min();
    Integer accumulated = 0;
    bool overflow = false;
    for (; at < m_string.size() && isDecimalDigit(m_string.at(at)); ++at) {
        const int digit = m_string.at(at).unicode() - u'0';
        if (accumulated < (lowest + digit) / 10)
            overflow = true;
        else
            accumulated = accumulated * 10 - digit;
    }
    Integer result;
    if (negative)
        result = overflow ? lowest : accumulated;
    else if (overflow || accumulated == lowest)
        result = std::numeric_limits<Integer>::max();
    else
        result = -accumulated;
    if (value)
        *value = result;
    m_location = at;
    return true;
}

template<typename Integer>
bool NSScanner::scanHex(Integer* value)
{
    qsizetype at = skippedLocation();
    if (at + 2 < m_string.size() && m_string.at(at) == u'0' && (m_string.at(at + 1) == u'x' || m_string.at(at + 1) == u'X')
        && hexDigitValue(m_string.at(at + 2)) >= 0)
        at += 2;
    if (at >= m_string.size() || hexDigitValue(m_string.at(at)) < 0)
        return false;
    Integer result = 0;
    bool overflow = false;
    for (int digit; at < m_string.size() && (digit = hexDigitValue(m_string.at(at))) >= 0; ++at) {
        if (result > (std::numeric_limits<Integer>::max() >> 4))
            overflow = true;
        else
            result = static_cast<Integer>(result << 4) | static_cast<Integer>(digit);
    }
    if (value)
        *value = overflow ? std::numeric_limits<Integer>::max() : result;
    m_location = at;
    return true;
}

qsizetype NSScanner::decimalRealLength(qsizetype from) const
{
    qsizetype at = from;
    if (at < m_string.size() && (m_string.at(at) == u'+' || m_string.at(at) == u'-'))
        ++at;
    qsizetype digits = 0;
    for (; at < m_string.size() && isDecimalDigit(m_string.at(at)); ++at)
        ++digits;
    if (at < m_string.size() && m_string.at(at) == u'.') {
        ++at;
        for (; at < m_string.size() && isDecimalDigit(m_string.at(at)); ++at)
            ++digits;
    }
    if (digits == 0)
        return 0;
    if (at < m_string.size() && (m_string.at(at) == u'e' || m_string.at(at) == u'E')) {
        qsizetype exponent = at + 1;
        if (exponent < m_string.size() && (m_string.at(exponent) == u'+' || m_string.at(exponent) == u'-'))
            ++exponent;
        if (exponent < m_string.size() && isDecimalDigit(m_string.at(exponent))) {
            while (exponent < m_string.size() && isDecimalDigit(m_string.at(exponent)))
                ++exponent;
            at = exponent;
        }
    }
    return at - from;
}

qsizetype NSScanner::hexRealLength(qsizetype from, qsizetype* digitsFrom) const
{
    qsizetype at = from;
    if (at < m_string.size() && (m_string.at(at) == u'+' || m_string.at(at) == u'-'))
        ++at;
    if (at + 1 < m_string.size() && m_string.at(at) == u'0' && (m_string.at(at + 1) == u'x' || m_string.at(at + 1) == u'X')
        && ((at + 2 < m_string.size() && hexDigitValue(m_string.at(at + 2)) >= 0)
            || (at + 3 < m_string.size() && m_string.at(at + 2) == u'.' && hexDigitValue(m_string.at(at + 3)) >= 0)))
        at += 2;
    *digitsFrom = at;
    qsizetype digits = 0;
    for (; at < m_string.size() && hexDigitValue(m_string.at(at)) >= 0; ++at)
        ++digits;
    if (at < m_string.size() && m_string.at(at) == u'.') {
        ++at;
        for (; at < m_string.size() && hexDigitValue(m_string.at(at)) >= 0; ++at)
            ++digits;
    }
    if (digits == 0)
        return 0;
    if (at < m_string.size() && (m_string.at(at) == u'p' || m_string.at(at) == u'P')) {
        qsizetype exponent = at + 1;
        if (exponent < m_string.size() && (m_string.at(exponent) == u'+' || m_string.at(exponent) == u'-'))
            ++exponent;
        if (exponent < m_string.size() && isDecimalDigit(m_string.at(exponent))) {
            while (exponent < m_string.size() && isDecimalDigit(m_string.at(exponent)))
                ++exponent;
            at = exponent;
        }
    }
    return at - from;
}

template<typename Real>
bool NSScanner::scanReal(Real* value, bool hexadecimal)
{
    const qsizetype from = skippedLocation();
    QByteArray text;
    qsizetype length = 0;
    if (hexadecimal) {
        qsizetype digitsFrom = from;
        length = hexRealLength(from, &digitsFrom);
        if (length == 0)
            return false;
        // The C library needs the 0x that the scanner leaves optional.
        text = m_string.mid(from, digitsFrom - from).toLatin1();
        if (!text.endsWith('x') && !text.endsWith('X'))
            text += "0x";
        text += m_string.mid(digitsFrom, from + length - digitsFrom).toLatin1();
    } else {
        length = decimalRealLength(from);
        if (length == 0)
            return false;
        text = m_string.mid(from, length).toLatin1();
    }
    Real result;
    if constexpr (std::is_same_v<Real, float>)
        result = ::strtof_l(text.constData(), nullptr, cLocale());
    else
        result = ::strtod_l(text.constData(), nullptr, cLocale());
    if (value)
        *value = result;
    m_location = from + length;
    return true;
}

bool NSScanner::scanInt(int* value)
{
    return scanSigned(value);
}

bool NSScanner::scanInteger(qint64* value)
{
    return scanSigned(value);
}

bool NSScanner::scanLongLong(qint64* value)
{
    return scanSigned(value);
}

bool NSScanner::scanHexInt(unsigned* value)
{
    return scanHex(value);
}

bool NSScanner::scanHexLongLong(quint64* value)
{
    return scanHex(value);
}

bool NSScanner::scanFloat(float* value)
{
    return scanReal(value, false);
}

bool NSScanner::scanDouble(double* value)
{
    return scanReal(value, false);
}

bool NSScanner::scanHexFloat(float* value)
{
    return scanReal(value, true);
}

bool NSScanner::scanHexDouble(double* value)
{
    return scanReal(value, true);
}

bool NSScanner::scanString(const QString& string, QString* into)
{
    const qsizetype at = skippedLocation();
    if (string.isEmpty() || at + string.size() > m_string.size())
        return false;
    const QStringView candidate = QStringView(m_string).mid(at, string.size());
    if (candidate.compare(string, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
        return false;
    if (into)
        *into = candidate.toString();
    m_location = at + string.size();
    return true;
}

bool NSScanner::scanCharactersFromSet(const NSCharacterSet& set, QString* into)
{
    const qsizetype at = skippedLocation();
    qsizetype end = at;
    while (end < m_string.size() && set.characterIsMember(m_string.at(end)))
        ++end;
    if (end == at)
        return false;
    if (into)
        *into = m_string.mid(at, end - at);
    m_location = end;
    return true;
}

bool NSScanner::scanUpToString(const QString& string, QString* into)
{
    const qsizetype at = skippedLocation();
    qsizetype end = string.isEmpty()
                        ? -1
                        : m_string.indexOf(string, at, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    if (end < 0)
        end = m_string.size();
    if (end == at)
        return false;
    if (into)
        *into = m_string.mid(at, end - at);
    m_location = end;
    return true;
}

bool NSScanner::scanUpToCharactersFromSet(const NSCharacterSet& set, QString* into)
{
    const qsizetype at = skippedLocation();
    qsizetype end = at;
    while (end < m_string.size() && !set.characterIsMember(m_string.at(end)))
        ++end;
    if (end == at)
        return false;
    if (into)
        *into = m_string.mid(at, end - at);
    m_location = end;
    return true;
}
