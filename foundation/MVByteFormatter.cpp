#include "foundation/MVByteFormatter.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

struct Pattern
{
    QString prefix, suffix;
    int minIntegerDigits = 1;
    int minFractionDigits = 0;
    int maxFractionDigits = 0;
    int groupingSize = 0;
};

Pattern parsePattern(const QString& text)
{
    const QString positive = text.section(u';', 0, 0);
    auto isPatternChar = [](QChar c) { return c == u'#' || c == u'0' || c == u',' || c == u'.'; };
    qsizetype start = 0;
    while (start < positive.size() && !isPatternChar(positive.at(start)))
        ++start;
    qsizetype end = start;
    while (end < positive.size() && isPatternChar(positive.at(end)))
        ++end;

    Pattern pattern;
    pattern.prefix = positive.left(start);
    pattern.suffix = positive.mid(end);
    const QString number = positive.mid(start, end - start);
    const qsizetype point = number.indexOf(u'.');
    const QString integer = point < 0 ? number : number.left(point);
    const QString fraction = point < 0 ? QString() : number.mid(point + 1);
    pattern.minIntegerDigits = int(integer.count(u'0'));
    if (const qsizetype comma = integer.lastIndexOf(u','); comma >= 0)
        pattern.groupingSize = int(integer.size() - comma - 1);
    pattern.minFractionDigits = int(fraction.count(u'0'));
    pattern.maxFractionDigits = int(fraction.count(u'0') + fraction.count(u'#'));
    return pattern;
}

// Adds one unit in the last place of a string of decimal digits; answers false when the carry runs off the front.
bool incrementDigits(std::string& digits)
{
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return true;
        }
        digits[i] = '0';
    }
    return false;
}

// The shortest decimal digits that read back as `value` (as a number formatter sees a double), split at the
// decimal point, then rounded half to even at `maxFractionDigits`.
void decimalDigits(double value, int maxFractionDigits, std::string& integer, std::string& fraction)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(text.substr(e + 1));

    if (exponent >= 0) {
        const auto integerCount = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerCount) {
            integer = digits + std::string(integerCount - digits.size(), '0');
            fraction.clear();
        } else {
            integer = digits.substr(0, integerCount);
            fraction = digits.substr(integerCount);
        }
    } else {
        integer = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }

    const auto kept = static_cast<std::size_t>(maxFractionDigits);
    if (fraction.size() <= kept)
        return;
    const char next = fraction[kept];
    const bool restNonZero = fraction.find_first_not_of('0', kept + 1) != std::string::npos;
    fraction.resize(kept);
    const char last = fraction.empty() ? integer.back() : fraction.back();
    const bool roundUp = next > '5' || (next == '5' && (restNonZero || (last - '0') % 2 == 1));
    if (roundUp) {
        std::string all = integer + fraction;
        if (!incrementDigits(all))
            all.insert(all.begin(), '1');
        integer = all.substr(0, all.size() - fraction.size());
        fraction = all.substr(integer.size());
    }
}

double unitMultiplier(QStringView rest)
{
    struct Unit
    {
        const char* name;
        double multiplier;
    };
    static constexpr Unit kUnits[] = {
        {"Bytes", 1}, {"B", 1}, {"KB", 1024.0}, {"MB", 1024.0 * 1024}, {"GB", 1024.0 * 1024 * 1024}};
    for (const Unit& unit : kUnits) {
        if (rest.startsWith(QLatin1StringView(unit.name), Qt::CaseInsensitive))
            return unit.multiplier;
    }
    return 1024.0 * 1024;
}

// A decimal number as the platform's scanner reads one: an optional sign, digits with an optional '.' and
// fraction, an optional exponent. Answers the number of characters read, 0 when there is no number.
qsizetype scanNumber(QStringView text, double* value)
{
    qsizetype i = 0;
    auto isDigit = [&](qsizetype at) { return at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        if (isDigit(j)) {
            while (isDigit(j))
                ++j;
            i = j;
        }
    }
    const std::string number = text.left(i).toString().toStdString();
    *value = std::strtod(number.c_str(), nullptr);
    return i;
}

QStringView skipWhiteSpace(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

}  // namespace

QString MVByteFormatter::formatNumber(double value, const QString& patternText)
{
    const Pattern pattern = parsePattern(patternText);
    const bool negative = std::signbit(value) && value != 0;
    std::string integer, fraction;
    decimalDigits(std::fabs(value), pattern.maxFractionDigits, integer, fraction);

    const auto minFraction = static_cast<std::size_t>(pattern.minFractionDigits);
    while (fraction.size() > minFraction && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.size() < minFraction)
        fraction.append(minFraction - fraction.size(), '0');
    const auto minInteger = static_cast<std::size_t>(pattern.minIntegerDigits);
    while (integer.size() > minInteger && integer.front() == '0')
        integer.erase(integer.begin());
    if (integer.size() < minInteger)
        integer.insert(0, minInteger - integer.size(), '0');
    if (integer.empty() && fraction.empty())
        integer = "0";

    const QLocale locale;
    QString text = QString::fromLatin1(integer);
    if (pattern.groupingSize > 0) {
        for (qsizetype at = text.size() - pattern.groupingSize; at > 0; at -= pattern.groupingSize)
            text.insert(at, locale.groupSeparator());
    }
    if (!fraction.empty())
        text += locale.decimalPoint() + QString::fromLatin1(fraction);
    return pattern.prefix + (negative ? locale.negativeSign() : QString()) + text + pattern.suffix;
}

QString MVByteFormatter::stringForObjectValue(const QVariant& object) const
{
    quint64 count = 0;
    bool ok = false;
    const int type = object.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        // Truncated, as reading an integer out of a floating-point number does.
        const double value = object.toDouble();
        if (value >= 0 && value < 18446744073709551616.0)
            count = static_cast<quint64>(value);
    } else if (count = object.toULongLong(&ok); !ok) {
        const int value = object.toInt(&ok);
        count = ok ? static_cast<quint64>(static_cast<qint64>(value)) : 0;
    }

    double number = double(count);
    QString unit = QStringLiteral("Bytes");
    if (count > 1024) {
        number /= 1024;
        unit = QStringLiteral("KB");
        if (number > 1024) {
            number /= 1024;
            unit = QStringLiteral("MB");
            if (number > 1024) {
                number /= 1024;
                unit = QStringLiteral("GB");
            }
        }
    }
    const QString pattern = m_numberFormat.isNull() ? kDefaultNumberFormat : m_numberFormat;
    return formatNumber(number, pattern) + u' ' + unit;
}

bool MVByteFormatter::getObjectValue(QVariant* object, const QString& string, QString* errorDescription) const
{
    auto fail = [&] {
        if (errorDescription)
            *errorDescription = QCoreApplication::translate("MVByteFormatter", "Couldn't convert to bytes");
        return false;
    };

    QStringView rest = skipWhiteSpace(string);
    double number = 0;
    const qsizetype read = scanNumber(rest, &number);
    if (read == 0)
        return fail();
    rest = skipWhiteSpace(rest.mid(read));
    const double bytes = number * unitMultiplier(rest);
    // A negative, not-a-number or too large product has no unsigned 64-bit count.
    if (!(bytes >= 0 && bytes < 18446744073709551616.0))
        return fail();
    if (object)
        *object = QVariant::fromValue(static_cast<quint64>(bytes));
    return true;
}
