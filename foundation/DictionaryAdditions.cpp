#include "foundation/DictionaryAdditions.h"

#include "platform/Exception.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace foundation {

namespace {

bool isIntegral(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool isUnsigned(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::UInt || type == QMetaType::ULong || type == QMetaType::ULongLong
           || type == QMetaType::UShort || type == QMetaType::UChar;
}

// A string answers the number it begins with, after leading white space, as the platform's strings do.
double leadingDouble(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? QLocale::c().toDouble(match.captured(1)) : 0.0;
}

qint64 leadingInteger(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([-+]?)(\d+))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const bool negative = match.captured(1) == QLatin1String("-");
    bool ok = false;
    const qint64 value = match.captured(1).append(match.captured(2)).toLongLong(&ok);
    if (ok)
        return value;
    return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

bool leadingBool(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(?:[YyTt]|[-+]?0*[1-9]))"));
    return pattern.match(text).hasMatch();
}

qint64 doubleToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 integerValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isIntegral(value))
        return isUnsigned(value) ? static_cast<qint64>(value.toULongLong()) : value.toLongLong();
    if (isFloating(value))
        return doubleToInteger(value.toDouble());
    if (value.metaType().id() == QMetaType::QString)
        return leadingInteger(value.toString());
    return 0;
}

double doubleValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isIntegral(value))
        return isUnsigned(value) ? static_cast<double>(value.toULongLong()) : static_cast<double>(value.toLongLong());
    if (isFloating(value))
        return value.toDouble();
    if (value.metaType().id() == QMetaType::QString)
        return leadingDouble(value.toString());
    return 0.0;
}

QString stringForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

void setValue(QVariantMap& dictionary, const QVariant& value, const QString& key)
{
    MV_PARAMETER_ASSERT(!key.isNull());
    dictionary.insert(key, value);
}

}  // namespace

bool boolForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isFloating(value))
        return value.toDouble() != 0.0;
    if (isIntegral(value))
        return value.toULongLong() != 0;
    if (value.metaType().id() == QMetaType::QString)
        return leadingBool(value.toString());
    return false;
}

qint64 integerForKey(const QVariantMap& dictionary, const QString& key)
{
    return integerValue(dictionary.value(key));
}

quint64 unsignedIntegerForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (isUnsigned(value))
        return value.toULongLong();
    return static_cast<quint64>(integerValue(value));
}

double doubleForKey(const QVariantMap& dictionary, const QString& key)
{
    return doubleValue(dictionary.value(key));
}

float floatForKey(const QVariantMap& dictionary, const QString& key)
{
    return static_cast<float>(doubleValue(dictionary.value(key)));
}

QRectF rectForKey(const QVariantMap& dictionary, const QString& key)
{
    return platform::KeyedUnarchiver::rectFromString(stringForKey(dictionary, key));
}

QPointF pointForKey(const QVariantMap& dictionary, const QString& key)
{
    return platform::KeyedUnarchiver::pointFromString(stringForKey(dictionary, key));
}

QSizeF sizeForKey(const QVariantMap& dictionary, const QString& key)
{
    return platform::KeyedUnarchiver::sizeFromString(stringForKey(dictionary, key));
}

QVariantMap mv_dictionaryBySettingObject(const QVariantMap& dictionary, const QVariant& object, const QString& key)
{
    MV_PARAMETER_ASSERT(object.isValid());
    QVariantMap copy = dictionary;
    setValue(copy, object, key);
    return copy;
}

QVariantMap mv_dictionaryByRemovingObjectForKey(const QVariantMap& dictionary, const QString& key)
{
    QVariantMap copy = dictionary;
    copy.remove(key);
    return copy;
}

void safeSetObject(QVariantMap& dictionary, const QVariant& object, const QString& key)
{
    if (!object.isValid()) {
        dictionary.remove(key);
        return;
    }
    setValue(dictionary, object, key);
}

void setBool(QVariantMap& dictionary, bool value, const QString& key) { setValue(dictionary, value, key); }

void setInteger(QVariantMap& dictionary, qint64 value, const QString& key) { setValue(dictionary, value, key); }

void setUnsignedInteger(QVariantMap& dictionary, quint64 value, const QString& key)
{
    setValue(dictionary, QVariant::fromValue(value), key);
}

void setDouble(QVariantMap& dictionary, double value, const QString& key) { setValue(dictionary, value, key); }

// Stored as a double: property lists have one kind of real number.
void setFloat(QVariantMap& dictionary, float value, const QString& key)
{
    setValue(dictionary, static_cast<double>(value), key);
}

void setRect(QVariantMap& dictionary, const QRectF& value, const QString& key)
{
    setValue(dictionary, platform::KeyedArchiver::stringFromRect(value), key);
}

void setPoint(QVariantMap& dictionary, const QPointF& value, const QString& key)
{
    setValue(dictionary, platform::KeyedArchiver::stringFromPoint(value), key);
}

void setSize(QVariantMap& dictionary, const QSizeF& value, const QString& key)
{
    setValue(dictionary, platform::KeyedArchiver::stringFromSize(value), key);
}

}  // namespace foundation
