#include "platform/KeyedArchiver.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <limits>

namespace platform {

namespace {

// Trees of plain values cannot loop, but a deep one costs stack; nothing we archive nests past a few levels.
constexpr int kMaxEncodingDepth = 256;

const QString kClassKey = QStringLiteral("$class");

// The archive keeps keys that begin with "$" for itself; the platform escapes ours with one more "$".
QString escapedKey(const QString& key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString number(double value)
{
    // 17 significant digits give back the same double, as the platform's geometry strings do.
    return QString::number(value, 'g', 17);
}

}  // namespace

KeyedArchiver::KeyedArchiver()
{
    m_objects.append(QStringLiteral("$null"));
    m_open.emplace_back();
}

void KeyedArchiver::setValue(const QString& key, const QVariant& value)
{
    if (m_finished)
        return;
    m_open.back().insert(escapedKey(key), value);
}

void KeyedArchiver::setFailure(const QString& reason)
{
    if (m_error)
        return;
    m_error = Error(NSCocoaErrorDomain, kCoderInvalidValueError,
                    {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format.")},
                     {QStringLiteral("NSDebugDescription"), reason}});
}

void KeyedArchiver::encodeBool(bool value, const QString& key) { setValue(key, value); }
void KeyedArchiver::encodeInt32(qint32 value, const QString& key) { setValue(key, qint64(value)); }
void KeyedArchiver::encodeInt64(qint64 value, const QString& key) { setValue(key, value); }
void KeyedArchiver::encodeDouble(double value, const QString& key) { setValue(key, value); }
void KeyedArchiver::encodeFloat(float value, const QString& key) { setValue(key, double(value)); }

void KeyedArchiver::encodeObject(const QVariant& object, const QString& key)
{
    if (m_finished)
        return;
    const quint64 uid = encodeValue(object, 0);
    setValue(key, QVariant::fromValue(PlistUid{uid}));
}

void KeyedArchiver::encodeObject(const CodingPtr& object, const QString& key)
{
    encodeObject(object ? QVariant::fromValue(object) : QVariant(), key);
}

void KeyedArchiver::encodeString(const QString& value, const QString& key)
{
    encodeObject(value.isNull() ? QVariant() : QVariant(value), key);
}

void KeyedArchiver::encodeData(const QByteArray& value, const QString& key)
{
    encodeObject(value.isNull() ? QVariant() : QVariant(value), key);
}

QString KeyedArchiver::stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QString KeyedArchiver::stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QString KeyedArchiver::stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

// The platform stores geometry as a string right in the object's dictionary, not as a referenced object.
void KeyedArchiver::encodeRect(const QRectF& rect, const QString& key) { setValue(key, stringFromRect(rect)); }
void KeyedArchiver::encodePoint(const QPointF& point, const QString& key) { setValue(key, stringFromPoint(point)); }
void KeyedArchiver::encodeSize(const QSizeF& size, const QString& key) { setValue(key, stringFromSize(size)); }

quint64 KeyedArchiver::append(const QVariant& object)
{
    m_objects.append(object);
    return quint64(m_objects.size() - 1);
}

quint64 KeyedArchiver::classUid(const QStringList& hierarchy)
{
    const QString& name = hierarchy.first();
    if (const auto it = m_classUids.constFind(name); it != m_classUids.cend())
        return *it;
    const quint64 uid = append(QVariantMap{{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), hierarchy}});
    m_classUids.insert(name, uid);
    return uid;
}

quint64 KeyedArchiver::encodeContainer(const QString& className, QVariantMap contents)
{
    const quint64 uid = append(QVariant());
    contents.insert(kClassKey, QVariant::fromValue(PlistUid{classUid(coding::classHierarchy(className))}));
    m_objects[qsizetype(uid)] = contents;
    return uid;
}

quint64 KeyedArchiver::encodeCoding(const CodingPtr& object, int depth)
{
    if (const auto it = m_codingUids.constFind(object.get()); it != m_codingUids.cend())
        return *it;
    const QStringList hierarchy = object->classHierarchy();
    if (hierarchy.isEmpty() || hierarchy.first().isEmpty()) {
        setFailure(QStringLiteral("An object without a class name cannot be archived."));
        return 0;
    }
    if (depth > kMaxEncodingDepth) {
        setFailure(QStringLiteral("The objects nest deeper than %1 levels.").arg(kMaxEncodingDepth));
        return 0;
    }
    // The number is taken before the object's own values are encoded, so that an object referring back to itself
    // refers to this number.
    const quint64 uid = append(QVariant());
    m_codingUids.insert(object.get(), uid);
    m_encodedObjects.append(object);
    m_open.emplace_back();
    const int savedDepth = m_depth;
    m_depth = depth;
    object->encodeWithCoder(*this);
    m_depth = savedDepth;
    QVariantMap contents = std::move(m_open.back());
    m_open.pop_back();
    contents.insert(kClassKey, QVariant::fromValue(PlistUid{classUid(hierarchy)}));
    m_objects[qsizetype(uid)] = contents;
    return uid;
}

quint64 KeyedArchiver::encodeValue(const QVariant& value, int depth)
{
    // Objects encoded from inside an encodeWithCoder nest below that object.
    depth = std::max(depth, m_depth + 1);
    if (depth > kMaxEncodingDepth) {
        setFailure(QStringLiteral("The objects nest deeper than %1 levels.").arg(kMaxEncodingDepth));
        return 0;
    }
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::QString: {
        const QString text = value.toString();
        if (const auto it = m_stringUids.constFind(text); it != m_stringUids.cend())
            return *it;
        const quint64 uid = append(text);
        m_stringUids.insert(text, uid);
        return uid;
    }
    case QMetaType::Bool:
        return append(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return append(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const quint64 number = value.toULongLong();
        return number > quint64(std::numeric_limits<qint64>::max()) ? append(number) : append(qint64(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return append(value.toDouble());
    case QMetaType::QByteArray:
        return append(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            break;
        static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        return encodeContainer(kNSDateClass, {{QStringLiteral("NS.time"), double(reference.msecsTo(date)) / 1000.0}});
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        const quint64 relative = encodeValue(url.toString(QUrl::FullyEncoded), depth + 1);
        return encodeContainer(kNSURLClass, {{QStringLiteral("NS.base"), QVariant::fromValue(PlistUid{0})},
                                             {QStringLiteral("NS.relative"), QVariant::fromValue(PlistUid{relative})}});
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList uids;
        for (const QVariant& item : value.toList()) {
            if (!item.isValid()) {
                setFailure(QStringLiteral("An array cannot hold nil."));
                return 0;
            }
            uids.append(QVariant::fromValue(PlistUid{encodeValue(item, depth + 1)}));
        }
        return encodeContainer(kNSArrayClass, {{QStringLiteral("NS.objects"), uids}});
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantList keys;
        QVariantList objects;
        const auto add = [&](const QString& key, const QVariant& item) {
            if (!item.isValid())
                return setFailure(QStringLiteral("A dictionary cannot hold nil."));
            keys.append(QVariant::fromValue(PlistUid{encodeValue(key, depth + 1)}));
            objects.append(QVariant::fromValue(PlistUid{encodeValue(item, depth + 1)}));
        };
        if (value.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                add(it.key(), it.value());
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                add(it.key(), it.value());
        }
        return encodeContainer(kNSDictionaryClass, {{QStringLiteral("NS.keys"), keys}, {QStringLiteral("NS.objects"), objects}});
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<CodingPtr>()) {
        const CodingPtr object = value.value<CodingPtr>();
        return object ? encodeCoding(object, depth) : 0;
    }
    if (value.metaType() == QMetaType::fromType<CodingSet>()) {
        QVariantList uids;
        for (const QVariant& item : value.value<CodingSet>().objects)
            uids.append(QVariant::fromValue(PlistUid{encodeValue(item, depth + 1)}));
        return encodeContainer(kNSSetClass, {{QStringLiteral("NS.objects"), uids}});
    }
    setFailure(QStringLiteral("An object of type %1 cannot be archived.").arg(QString::fromLatin1(value.metaType().name())));
    return 0;
}

QByteArray KeyedArchiver::finishEncoding()
{
    if (m_finished || m_error)
        return {};
    m_finished = true;
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), qint64(100000)},
        {QStringLiteral("$top"), m_open.front()},
        {QStringLiteral("$objects"), m_objects},
    };
    Error writeError;
    QByteArray data = writePropertyList(archive, PropertyListFormat::Binary, &writeError);
    if (data.isEmpty())
        m_error = writeError;
    return data;
}

QByteArray KeyedArchiver::archivedData(const QVariant& rootObject, Error* error)
{
    KeyedArchiver archiver;
    archiver.encodeObject(rootObject, kKeyedArchiveRootObjectKey);
    QByteArray data = archiver.finishEncoding();
    if (data.isEmpty())
        fail(error, archiver.error());
    return data;
}

QByteArray KeyedArchiver::archivedData(const CodingPtr& rootObject, Error* error)
{
    return archivedData(rootObject ? QVariant::fromValue(rootObject) : QVariant(), error);
}

}  // namespace platform
