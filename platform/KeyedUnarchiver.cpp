#include "platform/KeyedUnarchiver.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Option records and messages nest a few levels; the limits only stop hostile archives from costing stack or time.
constexpr int kMaxDecodingDepth = 256;
constexpr quint64 kMaxDecodingSteps = 1 << 22;

const QString kClassKey = QStringLiteral("$class");
const QString kDebugDescriptionKey = QStringLiteral("NSDebugDescription");

QString escapedKey(const QString& key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

bool isUid(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<PlistUid>();
}

// Up to `count` numbers from a geometry string, zeros for the missing ones.
QList<double> numbersIn(const QString& text, int count)
{
    static const QRegularExpression pattern(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    QList<double> numbers;
    auto matches = pattern.globalMatch(text);
    while (numbers.size() < count && matches.hasNext())
        numbers.append(matches.next().captured().toDouble());
    while (numbers.size() < count)
        numbers.append(0.0);
    return numbers;
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data)
{
    m_open.emplace_back();
    m_openDepths.push_back(0);
    Error readError;
    const QVariant archive = readPropertyList(data, nullptr, &readError);
    if (!archive.isValid()) {
        m_error = Error(NSCocoaErrorDomain, kCoderReadCorruptError,
                        {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
                         {NSUnderlyingErrorKey, QVariant::fromValue(readError)}});
        return;
    }
    const QVariantMap root = archive.toMap();
    const QVariant objects = root.value(QStringLiteral("$objects"));
    const QVariant top = root.value(QStringLiteral("$top"));
    if (archive.metaType().id() != QMetaType::QVariantMap || objects.metaType().id() != QMetaType::QVariantList
        || top.metaType().id() != QMetaType::QVariantMap) {
        fail(kCoderReadCorruptError, QStringLiteral("The data is not a keyed archive: it lacks \"$objects\" or \"$top\"."));
        return;
    }
    m_objects = objects.toList();
    m_open.front() = top.toMap();
}

void KeyedUnarchiver::fail(qint64 code, const QString& reason)
{
    failWithError(Error(NSCocoaErrorDomain, code,
                        {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
                         {kDebugDescriptionKey, reason}}));
}

void KeyedUnarchiver::failWithError(const Error& error)
{
    if (!m_error)
        m_error = error.isNull() ? Error(NSCocoaErrorDomain, kCoderReadCorruptError) : error;
}

const QVariant* KeyedUnarchiver::valueForKey(const QString& key) const
{
    const QVariantMap& object = m_open.back();
    const auto it = object.constFind(escapedKey(key));
    return it == object.cend() ? nullptr : &it.value();
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return !failed() && valueForKey(key) != nullptr;
}

bool KeyedUnarchiver::decodeNumber(const QString& key, QVariant* number)
{
    if (failed())
        return false;
    const QVariant* value = valueForKey(key);
    if (!value)
        return false;
    if (!isPropertyListNumber(*value)) {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is not a number.").arg(key));
        return false;
    }
    *number = *value;
    return true;
}

bool KeyedUnarchiver::decodeBool(const QString& key)
{
    QVariant number;
    if (!decodeNumber(key, &number))
        return false;
    return number.metaType().id() == QMetaType::Double ? number.toDouble() != 0.0 : number.toULongLong() != 0;
}

qint64 KeyedUnarchiver::decodeInt64(const QString& key)
{
    QVariant number;
    if (!decodeNumber(key, &number))
        return 0;
    switch (number.metaType().id()) {
    case QMetaType::Bool:
        return number.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return number.toLongLong();
    case QMetaType::ULongLong:
        break;
    case QMetaType::Double: {
        const double value = number.toDouble();
        // 2^63 itself is out of range; anything below it converts.
        if (std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return qint64(value);
        break;
    }
    }
    fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is too large to fit in a 64-bit integer.").arg(key));
    return 0;
}

qint32 KeyedUnarchiver::decodeInt32(const QString& key)
{
    const qint64 value = decodeInt64(key);
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is too large to fit in a 32-bit integer.").arg(key));
        return 0;
    }
    return qint32(value);
}

double KeyedUnarchiver::decodeDouble(const QString& key)
{
    QVariant number;
    if (!decodeNumber(key, &number))
        return 0.0;
    if (number.metaType().id() == QMetaType::ULongLong)
        return double(number.toULongLong());
    return number.toDouble();
}

float KeyedUnarchiver::decodeFloat(const QString& key)
{
    return float(decodeDouble(key));
}

QVariant KeyedUnarchiver::decodeObjectOfClasses(const QStringList& classes, const QString& key)
{
    if (failed())
        return {};
    const QVariant* value = valueForKey(key);
    if (!value)
        return {};
    if (!isUid(*value)) {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is not an object.").arg(key));
        return {};
    }
    const quint64 uid = value->value<PlistUid>().value;
    QStringList sorted = classes;
    sorted.sort();
    sorted.removeDuplicates();
    const QString allowedKey = sorted.join(QLatin1Char(','));
    int allowedId = m_allowedIds.value(allowedKey, -1);
    if (allowedId < 0) {
        allowedId = int(m_allowedIds.size());
        m_allowedIds.insert(allowedKey, allowedId);
    }
    const QVariant object = decodeReference(uid, sorted, allowedId, m_openDepths.back() + 1);
    if (failed())
        return {};
    return object;
}

bool KeyedUnarchiver::isAllowed(const QStringList& hierarchy, const QStringList& allowed) const
{
    if (!m_requiresSecureCoding)
        return true;
    return std::any_of(hierarchy.cbegin(), hierarchy.cend(), [&](const QString& name) { return allowed.contains(name); });
}

QVariant KeyedUnarchiver::decodeElement(const QVariant& reference, const QStringList& allowed, int allowedId, int depth)
{
    if (!isUid(reference)) {
        fail(kCoderReadCorruptError, QStringLiteral("A collection holds something other than an object reference."));
        return {};
    }
    const QVariant element = decodeReference(reference.value<PlistUid>().value, allowed, allowedId, depth);
    if (!element.isValid() && !failed())
        fail(kCoderReadCorruptError, QStringLiteral("A collection holds nil."));
    return element;
}

QVariant KeyedUnarchiver::decodeReference(quint64 uid, const QStringList& allowed, int allowedId, int depth)
{
    if (failed() || uid == 0)
        return {};
    if (++m_steps > kMaxDecodingSteps) {
        fail(kCoderReadCorruptError, QStringLiteral("The archive holds too many objects."));
        return {};
    }
    if (depth > kMaxDecodingDepth) {
        fail(kCoderReadCorruptError, QStringLiteral("The archive nests deeper than %1 levels.").arg(kMaxDecodingDepth));
        return {};
    }
    if (uid >= quint64(m_objects.size())) {
        fail(kCoderReadCorruptError,
             QStringLiteral("The archive refers to object %1 of only %2.").arg(uid).arg(m_objects.size()));
        return {};
    }
    const auto refuse = [&](const QString& className) {
        fail(kCoderReadCorruptError, QStringLiteral("The value is of unexpected class '%1'. Allowed classes are '%2'.")
                                         .arg(className, allowed.join(QStringLiteral(", "))));
        return QVariant();
    };

    if (const auto it = m_decodedObjects.constFind(uid); it != m_decodedObjects.cend()) {
        const QString className = it->value<CodingPtr>()->className();
        return isAllowed(coding::classHierarchy(className), allowed) ? *it : refuse(className);
    }
    if (const auto it = m_decodedPlain.constFind({uid, allowedId}); it != m_decodedPlain.cend())
        return *it;
    if (m_inProgress.contains(uid)) {
        fail(kCoderReadCorruptError, QStringLiteral("Object %1 of the archive contains itself.").arg(uid));
        return {};
    }

    const QVariant& object = m_objects.at(qsizetype(uid));
    QString className;
    switch (object.metaType().id()) {
    case QMetaType::QString:
        className = kNSStringClass;
        break;
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        className = kNSNumberClass;
        break;
    case QMetaType::QByteArray:
        className = kNSDataClass;
        break;
    case QMetaType::QVariantMap:
        break;
    default:
        fail(kCoderReadCorruptError, QStringLiteral("Object %1 of the archive is not an object.").arg(uid));
        return {};
    }
    if (!className.isEmpty()) {
        if (!isAllowed(coding::classHierarchy(className), allowed))
            return refuse(className);
        return object;
    }

    const QVariantMap contents = object.toMap();
    const QVariant classReference = contents.value(kClassKey);
    const quint64 classUid = isUid(classReference) ? classReference.value<PlistUid>().value : 0;
    const QVariantMap classInfo = classUid > 0 && classUid < quint64(m_objects.size())
                                      ? m_objects.at(qsizetype(classUid)).toMap()
                                      : QVariantMap();
    const QVariant classNameValue = classInfo.value(QStringLiteral("$classname"));
    if (classNameValue.metaType().id() != QMetaType::QString) {
        fail(kCoderReadCorruptError, QStringLiteral("Object %1 of the archive has no class.").arg(uid));
        return {};
    }
    className = classNameValue.toString();
    const QStringList hierarchy = coding::classHierarchy(className);
    if (hierarchy.isEmpty()) {
        fail(kCoderReadCorruptError, QStringLiteral("Cannot decode object of class (%1): the class is unknown.").arg(className));
        return {};
    }
    if (!isAllowed(hierarchy, allowed))
        return refuse(className);

    m_inProgress.insert(uid);
    QVariant result;
    if (const coding::Factory factory = coding::factory(className)) {
        m_open.push_back(contents);
        m_openDepths.push_back(depth);
        const CodingPtr decoded = factory(*this);
        m_open.pop_back();
        m_openDepths.pop_back();
        if (decoded && !failed()) {
            result = QVariant::fromValue(decoded);
            m_decodedObjects.insert(uid, result);
        } else if (!failed()) {
            fail(kCoderReadCorruptError, QStringLiteral("The object of class (%1) could not be decoded.").arg(className));
        }
    } else {
        result = decodeCollection(className, contents, allowed, allowedId, depth);
        if (!failed())
            m_decodedPlain.insert({uid, allowedId}, result);
    }
    m_inProgress.remove(uid);
    return failed() ? QVariant() : result;
}

QVariant KeyedUnarchiver::decodeCollection(const QString& className, const QVariantMap& object, const QStringList& allowed,
                                           int allowedId, int depth)
{
    const auto field = [&](const char* key) { return object.value(QString::fromLatin1(key)); };
    const auto corrupt = [&](const QString& what) {
        fail(kCoderReadCorruptError, QStringLiteral("An object of class (%1) %2.").arg(className, what));
        return QVariant();
    };
    const QStringList hierarchy = coding::classHierarchy(className);
    const QString base = hierarchy.size() >= 2 ? hierarchy.at(hierarchy.size() - 2) : className;

    if (base == kNSStringClass) {
        const QVariant text = field("NS.string");
        if (text.metaType().id() == QMetaType::QString)
            return text;
        const QVariant bytes = field("NS.bytes");
        if (bytes.metaType().id() == QMetaType::QByteArray)
            return QString::fromUtf8(bytes.toByteArray());
        return corrupt(QStringLiteral("has no text"));
    }
    if (base == kNSDataClass) {
        const QVariant bytes = field("NS.data");
        if (bytes.metaType().id() == QMetaType::QByteArray)
            return bytes;
        return corrupt(QStringLiteral("has no bytes"));
    }
    if (base == kNSDateClass) {
        const QVariant time = field("NS.time");
        const double seconds = isPropertyListNumber(time) ? time.toDouble() : std::nan("");
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
            return corrupt(QStringLiteral("has no valid time"));
        static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        return reference.addMSecs(qint64(std::floor(seconds * 1000.0 + 0.5)));
    }
    if (base == kNSURLClass) {
        // The URL's parts are its own business, decoded with its own classes whatever the caller allowed.
        const QVariant relative = field("NS.relative");
        const QVariant baseUrl = field("NS.base");
        if (!isUid(relative))
            return corrupt(QStringLiteral("has no address"));
        const QStringList stringOnly{kNSStringClass};
        const QString text = decodeReference(relative.value<PlistUid>().value, stringOnly, -1, depth + 1).toString();
        QUrl url(text);
        if (isUid(baseUrl) && baseUrl.value<PlistUid>().value != 0) {
            const QStringList urlOnly{kNSURLClass};
            url = decodeReference(baseUrl.value<PlistUid>().value, urlOnly, -2, depth + 1).toUrl().resolved(url);
        }
        return failed() ? QVariant() : QVariant(url);
    }
    if (base == kNSArrayClass || base == kNSSetClass) {
        const QVariant items = field("NS.objects");
        if (items.isValid() && items.metaType().id() != QMetaType::QVariantList)
            return corrupt(QStringLiteral("has no list of objects"));
        QVariantList list;
        for (const QVariant& reference : items.toList()) {
            QVariant element = decodeElement(reference, allowed, allowedId, depth + 1);
            if (failed())
                return {};
            list.append(std::move(element));
        }
        return list;
    }
    if (base == kNSDictionaryClass) {
        const QVariant keys = field("NS.keys");
        const QVariant values = field("NS.objects");
        if ((keys.isValid() || values.isValid())
            && (keys.metaType().id() != QMetaType::QVariantList || values.metaType().id() != QMetaType::QVariantList
                || keys.toList().size() != values.toList().size()))
            return corrupt(QStringLiteral("has keys and objects that do not pair up"));
        const QVariantList keyList = keys.toList();
        const QVariantList valueList = values.toList();
        QVariantMap map;
        for (qsizetype i = 0; i < keyList.size(); ++i) {
            const QVariant dictionaryKey = decodeElement(keyList.at(i), allowed, allowedId, depth + 1);
            if (failed())
                return {};
            if (dictionaryKey.metaType().id() != QMetaType::QString)
                return corrupt(QStringLiteral("has a key that is not a string"));
            QVariant value = decodeElement(valueList.at(i), allowed, allowedId, depth + 1);
            if (failed())
                return {};
            map.insert(dictionaryKey.toString(), std::move(value));
        }
        return map;
    }
    return corrupt(QStringLiteral("cannot be decoded here"));
}

QRectF KeyedUnarchiver::rectFromString(const QString& text)
{
    const QList<double> n = numbersIn(text, 4);
    return QRectF(n[0], n[1], n[2], n[3]);
}

QPointF KeyedUnarchiver::pointFromString(const QString& text)
{
    const QList<double> n = numbersIn(text, 2);
    return QPointF(n[0], n[1]);
}

QSizeF KeyedUnarchiver::sizeFromString(const QString& text)
{
    const QList<double> n = numbersIn(text, 2);
    return QSizeF(n[0], n[1]);
}

namespace {

template <class Geometry>
Geometry decodeGeometry(const QVariant* value, Geometry (*parse)(const QString&), const std::function<void()>& wrongType)
{
    if (!value)
        return Geometry();
    if (value->metaType().id() != QMetaType::QString) {
        wrongType();
        return Geometry();
    }
    return parse(value->toString());
}

}  // namespace

QRectF KeyedUnarchiver::decodeRect(const QString& key)
{
    if (failed())
        return {};
    return decodeGeometry<QRectF>(valueForKey(key), &rectFromString, [&] {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is not a rectangle.").arg(key));
    });
}

QPointF KeyedUnarchiver::decodePoint(const QString& key)
{
    if (failed())
        return {};
    return decodeGeometry<QPointF>(valueForKey(key), &pointFromString, [&] {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is not a point.").arg(key));
    });
}

QSizeF KeyedUnarchiver::decodeSize(const QString& key)
{
    if (failed())
        return {};
    return decodeGeometry<QSizeF>(valueForKey(key), &sizeFromString, [&] {
        fail(kCoderReadCorruptError, QStringLiteral("The value for key '%1' is not a size.").arg(key));
    });
}

QVariant KeyedUnarchiver::unarchivedObjectOfClasses(const QStringList& classes, const QByteArray& data, Error* error)
{
    KeyedUnarchiver unarchiver(data);
    const QVariant root = unarchiver.decodeObjectOfClasses(classes, kKeyedArchiveRootObjectKey);
    if (unarchiver.failed()) {
        platform::fail(error, unarchiver.error());
        return {};
    }
    if (!root.isValid()) {
        platform::fail(error, Error(NSCocoaErrorDomain, kCoderValueNotFoundError,
                                    {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be read because it is missing.")},
                                     {kDebugDescriptionKey, QStringLiteral("The archive has no root object.")}}));
        return {};
    }
    return root;
}

}  // namespace platform
