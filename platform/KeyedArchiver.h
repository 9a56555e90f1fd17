#pragma once

// Writes keyed archives in the platform's layout, so that packages, presets and phone messages read on either
// side: a binary property list {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {key: UID},
// "$objects": ["$null", ...]}. Strings, numbers and data stand inline in "$objects"; every other object is a
// dictionary whose "$class" refers to {"$classname", "$classes"}; arrays and sets keep "NS.objects", dictionaries
// "NS.keys" and "NS.objects", dates "NS.time", URLs "NS.base" and "NS.relative". An object encoded twice (the same
// Coding instance, or an equal string) is stored once and referenced twice.
//
// Objects are QVariants: QString, QByteArray, bool and the integer and floating types, QDateTime, QUrl,
// QVariantList/QStringList, QVariantMap/QVariantHash, CodingSet, and CodingPtr for objects that archive
// themselves; a null QVariant (or a null CodingPtr) is nil. Other types fail the archive with an error.
//
// Not thread-safe: one archiver per archive, used by one thread.

#include "platform/Coding.h"
#include "platform/Error.h"
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <vector>

namespace platform {

class KeyedArchiver
{
public:
    KeyedArchiver();

    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeInteger(qint64 value, const QString& key) { encodeInt64(value, key); }
    void encodeDouble(double value, const QString& key);
    void encodeFloat(float value, const QString& key);
    void encodeObject(const QVariant& object, const QString& key);
    void encodeObject(const CodingPtr& object, const QString& key);
    // A null QString or QByteArray encodes nil.
    void encodeString(const QString& value, const QString& key);
    void encodeData(const QByteArray& value, const QString& key);
    // The platform's geometry strings: "{{x, y}, {w, h}}", "{x, y}", "{w, h}".
    void encodeRect(const QRectF& rect, const QString& key);
    void encodePoint(const QPointF& point, const QString& key);
    void encodeSize(const QSizeF& size, const QString& key);

    // Ends the archive; later encode calls are ignored. The binary property list, or empty with error() set.
    QByteArray finishEncoding();

    // The first failure (an object of a type that cannot be archived); null while all is well.
    const Error& error() const { return m_error; }

    // The archive of one root object under "root".
    static QByteArray archivedData(const QVariant& rootObject, Error* error);
    static QByteArray archivedData(const CodingPtr& rootObject, Error* error);

    // The geometry strings, shared with the unarchiver.
    static QString stringFromRect(const QRectF& rect);
    static QString stringFromPoint(const QPointF& point);
    static QString stringFromSize(const QSizeF& size);

private:
    quint64 encodeValue(const QVariant& value, int depth);
    quint64 encodeCoding(const CodingPtr& object, int depth);
    quint64 encodeContainer(const QString& className, QVariantMap contents);
    quint64 classUid(const QStringList& hierarchy);
    quint64 append(const QVariant& object);
    void setValue(const QString& key, const QVariant& value);
    void setFailure(const QString& reason);

    QVariantList m_objects;
    // The dictionaries that encode calls fill: "$top" first, then each object whose encodeWithCoder is running.
    std::vector<QVariantMap> m_open;
    // Nesting depth of the object whose encodeWithCoder is running.
    int m_depth = 0;
    QHash<const Coding*, quint64> m_codingUids;
    QHash<QString, quint64> m_stringUids;
    QHash<QString, quint64> m_classUids;
    // Holds every encoded Coding object so that no address in m_codingUids is reused while we encode.
    QList<CodingPtr> m_encodedObjects;
    Error m_error;
    bool m_finished = false;
};

}  // namespace platform
