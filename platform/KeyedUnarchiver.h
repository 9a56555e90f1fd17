#pragma once

// Reads keyed archives in the platform's layout (see KeyedArchiver.h), XML or binary.
//
// Secure decoding: every object is taken only when the caller's allowed-class list names its class or one of the
// superclasses we know for it (never the "$classes" the archive claims); the elements of arrays, sets and
// dictionaries are checked against the same list. Whatever is wrong with the archive (a class outside the list,
// an unknown class, a reference past "$objects", an object that contains itself, a value of the wrong type, a
// number too large for the asked width, nesting past the depth limit) fails the decoding: error() is set, the
// call gives nil, 0 or NO, and every later call gives nil, 0 or NO too. Nothing in the archive can crash us.
//
// Plain objects come back as QVariants: NSString as QString, NSNumber as bool, qint64, quint64 or double, NSData
// as QByteArray, NSDate as QDateTime (UTC), NSURL as QUrl, NSArray and NSSet as QVariantList, NSDictionary as
// QVariantMap (string keys only); objects of registered classes as CodingPtr. An object referenced twice is
// decoded once and shared.
//
// Not thread-safe: one unarchiver per archive, used by one thread.

#include "platform/Coding.h"
#include "platform/Error.h"
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform {

class KeyedUnarchiver
{
public:
    // Reads the archive's property list and checks its frame; on failure the unarchiver is empty and error()
    // says why.
    explicit KeyedUnarchiver(const QByteArray& data);

    // On by default. Off, any class we know decodes wherever it occurs.
    bool requiresSecureCoding() const { return m_requiresSecureCoding; }
    void setRequiresSecureCoding(bool required) { m_requiresSecureCoding = required; }

    // Whether the object being decoded (or the archive's top level) holds the key, nil included.
    bool containsValueForKey(const QString& key) const;

    // A missing key gives NO, 0 or 0.0 without an error.
    bool decodeBool(const QString& key);
    qint32 decodeInt32(const QString& key);
    qint64 decodeInt64(const QString& key);
    qint64 decodeInteger(const QString& key) { return decodeInt64(key); }
    double decodeDouble(const QString& key);
    float decodeFloat(const QString& key);

    // A missing key or nil gives a null QVariant without an error.
    QVariant decodeObjectOfClasses(const QStringList& classes, const QString& key);
    QVariant decodeObjectOfClass(const QString& className, const QString& key) { return decodeObjectOfClasses({className}, key); }
    QString decodeString(const QString& key) { return decodeObjectOfClass(kNSStringClass, key).toString(); }
    QByteArray decodeData(const QString& key) { return decodeObjectOfClass(kNSDataClass, key).toByteArray(); }

    // An object of exactly T's class or a subclass of it.
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(const QString& key)
    {
        registerCodingClass<T>();
        return std::dynamic_pointer_cast<T>(decodeObjectOfClasses({T::codingClassHierarchy().value(0)}, key).template value<CodingPtr>());
    }

    // Unparsable geometry strings give zeros, as on the platform.
    QRectF decodeRect(const QString& key);
    QPointF decodePoint(const QString& key);
    QSizeF decodeSize(const QString& key);

    // For a class's decode(): its own checks failed. The first error stays.
    void failWithError(const Error& error);
    const Error& error() const { return m_error; }

    // The root object of an archive, decoded securely with the given classes; nil with *error on failure (a
    // missing or nil root is kCoderValueNotFoundError).
    static QVariant unarchivedObjectOfClasses(const QStringList& classes, const QByteArray& data, Error* error);
    template <class T>
    static std::shared_ptr<T> unarchivedObjectOfClass(const QByteArray& data, Error* error)
    {
        registerCodingClass<T>();
        return std::dynamic_pointer_cast<T>(
            unarchivedObjectOfClasses({T::codingClassHierarchy().value(0)}, data, error).template value<CodingPtr>());
    }

    // The platform's geometry strings: "{{x, y}, {w, h}}", "{x, y}", "{w, h}".
    static QRectF rectFromString(const QString& text);
    static QPointF pointFromString(const QString& text);
    static QSizeF sizeFromString(const QString& text);

private:
    const QVariant* valueForKey(const QString& key) const;
    bool decodeNumber(const QString& key, QVariant* number);
    QVariant decodeReference(quint64 uid, const QStringList& allowed, int allowedId, int depth);
    QVariant decodeCollection(const QString& className, const QVariantMap& object, const QStringList& allowed, int allowedId,
                              int depth);
    QVariant decodeElement(const QVariant& reference, const QStringList& allowed, int allowedId, int depth);
    bool isAllowed(const QStringList& hierarchy, const QStringList& allowed) const;
    void fail(qint64 code, const QString& reason);
    bool failed() const { return !m_error.isNull(); }

    QVariantList m_objects;
    // The dictionaries decode calls read: "$top" first, then each object whose decode() is running.
    std::vector<QVariantMap> m_open;
    std::vector<int> m_openDepths;
    // Registered-class objects by number: one instance however often referenced.
    QHash<quint64, QVariant> m_decodedObjects;
    // Plain objects by number and allowed-class list, since their elements were checked against that list.
    QHash<QPair<quint64, int>, QVariant> m_decodedPlain;
    QHash<QString, int> m_allowedIds;
    // Numbers being decoded, to refuse an object that contains itself.
    QSet<quint64> m_inProgress;
    quint64 m_steps = 0;
    bool m_requiresSecureCoding = true;
    Error m_error;
};

}  // namespace platform
