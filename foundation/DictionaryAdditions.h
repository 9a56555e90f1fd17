#pragma once

// Typed reading and writing of values in property-list dictionaries (a recording's info and options, presets).
//
// Readers answer the zero value when the key is missing. Numbers read the way the platform's number and string
// objects answer them: a number converts (a fraction is cut towards zero for the integer readers), a string is
// read from its leading number. Rectangles, points and sizes are stored as the platform's geometry strings
// ("{{x, y}, {w, h}}", "{x, y}", "{w, h}"), through the one writer and the one lenient parser the suite shares,
// so the files stay readable by the other programs. Writers raise NSInvalidArgumentException for a null key.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace foundation {

bool boolForKey(const QVariantMap& dictionary, const QString& key);
qint64 integerForKey(const QVariantMap& dictionary, const QString& key);
quint64 unsignedIntegerForKey(const QVariantMap& dictionary, const QString& key);
double doubleForKey(const QVariantMap& dictionary, const QString& key);
float floatForKey(const QVariantMap& dictionary, const QString& key);
QRectF rectForKey(const QVariantMap& dictionary, const QString& key);
QPointF pointForKey(const QVariantMap& dictionary, const QString& key);
QSizeF sizeForKey(const QVariantMap& dictionary, const QString& key);

// A copy with the key set to `object`; raises NSInvalidArgumentException for a null key or a null object.
QVariantMap mv_dictionaryBySettingObject(const QVariantMap& dictionary, const QVariant& object, const QString& key);
// A copy without the key.
QVariantMap mv_dictionaryByRemovingObjectForKey(const QVariantMap& dictionary, const QString& key);

// Sets the object; a null (invalid) object removes the key instead.
void safeSetObject(QVariantMap& dictionary, const QVariant& object, const QString& key);
void setBool(QVariantMap& dictionary, bool value, const QString& key);
void setInteger(QVariantMap& dictionary, qint64 value, const QString& key);
void setUnsignedInteger(QVariantMap& dictionary, quint64 value, const QString& key);
void setDouble(QVariantMap& dictionary, double value, const QString& key);
void setFloat(QVariantMap& dictionary, float value, const QString& key);
void setRect(QVariantMap& dictionary, const QRectF& value, const QString& key);
void setPoint(QVariantMap& dictionary, const QPointF& value, const QString& key);
void setSize(QVariantMap& dictionary, const QSizeF& value, const QString& key);

}  // namespace foundation
