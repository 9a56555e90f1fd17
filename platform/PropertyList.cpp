#include "platform/PropertyList.h"

#include "platform/FileWriting.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QtEndian>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Deeper trees than this are refused: nothing we store nests past a few levels, and each level costs stack.
constexpr int kMaxDepth = 512;

struct PlistFree
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree
{
    void operator()(char* text) const { std::free(text); }
};

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

Error readError(const QString& reason)
{
    return Error(NSCocoaErrorDomain, kPropertyListReadCorruptError,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
                  {NSLocalizedFailureReasonErrorKey, reason}});
}

Error writeError(const QString& reason)
{
    return Error(NSCocoaErrorDomain, kPropertyListWriteInvalidError,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format.")},
                  {NSLocalizedFailureReasonErrorKey, reason}});
}

// libplist's C interface loses information on two kinds of value: it hands out dates as 32-bit seconds plus
// unsigned microseconds (so 1933 to 2069 only, and -0.75 s reads as +0.75 s), and integers as bare 64 bits
// (so UINT64_MAX and -1 look alike). Its binary form of a single value keeps both exactly, so for those two
// types we go through a one-object binary property list: "bplist00", the object, a one-entry offset table
// and the trailer.
QByteArray nodeAsBinary(plist_t node)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, MallocFree> owner(bytes);
    return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
}

plist_t nodeFromBinaryObject(const QByteArray& object)
{
    QByteArray document = QByteArrayLiteral("bplist00") + object;
    const char offset = 8;
    document.append(offset);
    QByteArray trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // object reference size
    trailer[15] = 1;  // object count; the top object is 0
    trailer[31] = char(8 + object.size());
    document.append(trailer);
    plist_t node = nullptr;
    plist_from_bin(document.constData(), uint32_t(document.size()), &node);
    return node;
}

QVariant integerValue(plist_t node)
{
    uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    if (bits <= uint64_t(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue(qint64(bits));
    const QByteArray binary = nodeAsBinary(node);
    if (binary.size() > 8 && quint8(binary[8]) == 0x14)
        return QVariant::fromValue(quint64(bits));
    return QVariant::fromValue(qint64(bits));
}

QVariant dateValue(plist_t node)
{
    const QByteArray binary = nodeAsBinary(node);
    if (binary.size() < 17 || quint8(binary[8]) != 0x33)
        return {};
    const double seconds = qFromBigEndian<double>(binary.constData() + 9);
    // QDateTime spans about ±292 million years in milliseconds; a date past that is damage, not a date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
        return {};
    return referenceDate().addMSecs(qint64(std::floor(seconds * 1000.0 + 0.5)));
}

bool toVariant(plist_t node, int depth, QVariant* out, Error* error)
{
    if (depth > kMaxDepth)
        return fail(error, readError(QStringLiteral("The property list nests deeper than %1 levels.").arg(kMaxDepth)));
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        *out = bool(value);
        return true;
    }
    case PLIST_UINT:
        *out = integerValue(node);
        return true;
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        *out = value;
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length > uint64_t(kMaxPropertyListBytes))
            return fail(error, readError(QStringLiteral("A string could not be read.")));
        *out = QString::fromUtf8(text, qsizetype(length));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        if (length > uint64_t(kMaxPropertyListBytes) || (!bytes && length))
            return fail(error, readError(QStringLiteral("A data value could not be read.")));
        *out = QByteArray(bytes, qsizetype(length));
        return true;
    }
    case PLIST_DATE: {
        QVariant date = dateValue(node);
        if (!date.isValid())
            return fail(error, readError(QStringLiteral("A date could not be read.")));
        *out = date;
        return true;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        *out = QVariant::fromValue(PlistUid{value});
        return true;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(qsizetype(count));
        for (uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item)
                return fail(error, readError(QStringLiteral("An array item is missing.")));
            QVariant value;
            if (!toVariant(item, depth + 1, &value, error))
                return false;
            list.append(std::move(value));
        }
        *out = list;
        return true;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            std::unique_ptr<char, MallocFree> keyOwner(key);
            if (!item)
                break;
            if (!key)
                return fail(error, readError(QStringLiteral("A dictionary key is missing.")));
            QVariant value;
            if (!toVariant(item, depth + 1, &value, error))
                return false;
            map.insert(QString::fromUtf8(key), std::move(value));
        }
        // XML has no UID element; the platform writes a UID as a dictionary with the single key "CF$UID".
        if (map.size() == 1) {
            const QVariant uid = map.value(QStringLiteral("CF$UID"));
            if (uid.metaType() == QMetaType::fromType<qint64>() && uid.toLongLong() >= 0 && uid.toLongLong() <= 0xffffffffLL) {
                *out = QVariant::fromValue(PlistUid{quint64(uid.toLongLong())});
                return true;
            }
        }
        *out = map;
        return true;
    }
    case PLIST_KEY:
    case PLIST_NONE:
    default:
        return fail(error, readError(QStringLiteral("The property list holds a value of an unknown type.")));
    }
}

plist_t newString(const QString& text, Error* error)
{
    if (text.contains(QChar(0))) {
        fail(error, writeError(QStringLiteral("A string holds the character U+0000, which property lists cannot carry here.")));
        return nullptr;
    }
    return plist_new_string(text.toUtf8().constData());
}

plist_t newInteger(qint64 value)
{
    return plist_new_uint(uint64_t(value));
}

plist_t newUnsigned(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    // plist_new_uint would store the bits as a negative 64-bit value; the platform writes such values in 128 bits.
    QByteArray object(17, '\0');
    object[0] = char(0x14);
    qToBigEndian<quint64>(value, object.data() + 9);
    return nodeFromBinaryObject(object);
}

plist_t newDate(const QDateTime& date, PropertyListFormat format, Error* error)
{
    if (!date.isValid()) {
        fail(error, writeError(QStringLiteral("An invalid date cannot be written.")));
        return nullptr;
    }
    qint64 msecs = referenceDate().msecsTo(date);
    // XML dates are whole seconds; libplist would cut a date before 2001 towards the reference date instead
    // of down to its second.
    if (format == PropertyListFormat::Xml)
        msecs = msecs >= 0 ? msecs / 1000 * 1000 : -((-msecs + 999) / 1000 * 1000);
    QByteArray object(9, '\0');
    object[0] = char(0x33);
    qToBigEndian<double>(double(msecs) / 1000.0, object.data() + 1);
    plist_t node = nodeFromBinaryObject(object);
    if (!node)
        fail(error, writeError(QStringLiteral("The date %1 cannot be written.").arg(date.toString(Qt::ISODate))));
    return node;
}

plist_t fromVariant(const QVariant& value, PropertyListFormat format, int depth, Error* error);

plist_t newDict(const QVariantMap& map, PropertyListFormat format, int depth, Error* error)
{
    PlistPtr dict(plist_new_dict());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().contains(QChar(0))) {
            fail(error, writeError(QStringLiteral("A dictionary key holds the character U+0000.")));
            return nullptr;
        }
        plist_t item = fromVariant(it.value(), format, depth + 1, error);
        if (!item)
            return nullptr;
        plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
    }
    return dict.release();
}

plist_t newArray(const QVariantList& list, PropertyListFormat format, int depth, Error* error)
{
    PlistPtr array(plist_new_array());
    for (const QVariant& value : list) {
        plist_t item = fromVariant(value, format, depth + 1, error);
        if (!item)
            return nullptr;
        plist_array_append_item(array.get(), item);
    }
    return array.release();
}

plist_t fromVariant(const QVariant& value, PropertyListFormat format, int depth, Error* error)
{
    if (depth > kMaxDepth) {
        fail(error, writeError(QStringLiteral("The value nests deeper than %1 levels.").arg(kMaxDepth)));
        return nullptr;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return newInteger(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return newUnsigned(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return newString(value.toString(), error);
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime:
        return newDate(value.toDateTime(), format, error);
    case QMetaType::QVariantMap:
        return newDict(value.toMap(), format, depth, error);
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return newDict(map, format, depth, error);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return newArray(value.toList(), format, depth, error);
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<PlistUid>())
        return plist_new_uid(value.value<PlistUid>().value);
    if (!value.isValid()) {
        fail(error, writeError(QStringLiteral("A property list cannot hold a null value.")));
        return nullptr;
    }
    fail(error, writeError(QStringLiteral("A property list cannot hold a value of type %1.")
                               .arg(QString::fromLatin1(value.metaType().name()))));
    return nullptr;
}

// libplist builds a separate node for every reference to a shared object of a binary property list, so a few
// hundred bytes whose objects each refer twice to the next expand to billions of nodes; and its parsers recurse
// once per level of nesting. Outside data (packages, presets, peers' messages) must not be able to hang or crash
// us that way, so before libplist sees a binary property list we walk its object graph: the number of nodes it
// would build, its depth and its cycles. Anything structurally broken is left for libplist to refuse.
constexpr quint64 kMaxExpandedNodes = 1 << 21;

class BinaryShapeCheck
{
public:
    explicit BinaryShapeCheck(const QByteArray& data) : m_data(reinterpret_cast<const quint8*>(data.constData())), m_size(quint64(data.size())) {}

    bool check(QString* reason)
    {
        // What libplist would refuse anyway we refuse here, so that nothing reaches it unchecked.
        *reason = QStringLiteral("The binary property list is damaged.");
        if (m_size < 8 + 32)
            return false;
        const quint8* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 count = qFromBigEndian<quint64>(trailer + 8);
        const quint64 top = qFromBigEndian<quint64>(trailer + 16);
        m_offsetTable = qFromBigEndian<quint64>(trailer + 24);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || count == 0 || top >= count
            || m_offsetTable < 8 || m_offsetTable >= m_size - 32 || count > (m_size - 32 - m_offsetTable) / m_offsetSize)
            return false;
        reason->clear();
        m_count = count;
        if (!checkStrings(reason))
            return false;
        m_expanded.assign(count, 0);
        quint64 nodes = 0;
        if (!visit(top, 0, &nodes)) {
            *reason = m_reason;
            return false;
        }
        return true;
    }

private:
    static constexpr quint64 kInProgress = ~quint64(0);

    quint64 readInt(quint64 at, int width) const
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | m_data[at + quint64(i)];
        return value;
    }

    // The element count of the object at `offset` and where its contents start; false when they run past the
    // objects.
    bool lengthAt(quint64 offset, quint64* length, quint64* start) const
    {
        *length = m_data[offset] & 0x0f;
        *start = offset + 1;
        if (*length != 0x0f)
            return true;
        if (*start >= m_offsetTable || (m_data[*start] & 0xf0) != 0x10 || (m_data[*start] & 0x0f) > 3)
            return false;
        const int width = 1 << (m_data[*start] & 0x0f);
        if (*start + 1 + quint64(width) > m_offsetTable)
            return false;
        *length = readInt(*start + 1, width);
        *start += 1 + quint64(width);
        return *length <= m_offsetTable;
    }

    // libplist keeps strings NUL-terminated: one holding U+0000 would be cut short as a value and, as a dictionary
    // key, stops the process on an assertion inside libplist. We refuse them, as the writer does.
    bool checkStrings(QString* reason) const
    {
        for (quint64 index = 0; index < m_count; ++index) {
            const quint64 offset = readInt(m_offsetTable + index * m_offsetSize, m_offsetSize);
            if (offset < 8 || offset >= m_offsetTable)
                continue;
            const int kind = m_data[offset] >> 4;
            if (kind != 0x5 && kind != 0x6)
                continue;
            quint64 length = 0;
            quint64 start = 0;
            if (!lengthAt(offset, &length, &start))
                continue;
            const quint64 unit = kind == 0x6 ? 2 : 1;
            if (length > (m_offsetTable - start) / unit)
                continue;
            for (quint64 i = 0; i < length; ++i) {
                const quint8* character = m_data + start + i * unit;
                if (character[0] == 0 && (unit == 1 || character[1] == 0)) {
                    *reason = QStringLiteral("A string holds the character U+0000.");
                    return false;
                }
            }
        }
        return true;
    }

    // Sets *nodes to the number of nodes the object expands to; false when past a limit or in a cycle.
    bool visit(quint64 index, int depth, quint64* nodes)
    {
        if (depth > kMaxDepth) {
            m_reason = QStringLiteral("The property list nests deeper than %1 levels.").arg(kMaxDepth);
            return false;
        }
        if (m_expanded[index] == kInProgress) {
            m_reason = QStringLiteral("The binary property list refers to itself.");
            return false;
        }
        if (m_expanded[index]) {
            *nodes = m_expanded[index];
            return true;
        }
        *nodes = 1;
        const quint64 offset = readInt(m_offsetTable + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_offsetTable) {
            m_expanded[index] = 1;
            return true;
        }
        const int kind = m_data[offset] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            m_expanded[index] = 1;
            return true;
        }
        quint64 length = 0;
        quint64 refs = 0;
        if (!lengthAt(offset, &length, &refs))
            return leaf(index);
        const quint64 refCount = kind == 0xD ? length * 2 : length;
        if (length > m_offsetTable || refCount > (m_offsetTable - refs) / m_refSize)
            return leaf(index);
        m_expanded[index] = kInProgress;
        quint64 total = 1;
        for (quint64 i = 0; i < refCount; ++i) {
            const quint64 child = readInt(refs + i * m_refSize, m_refSize);
            if (child >= m_count)
                return leaf(index);
            quint64 childNodes = 0;
            if (!visit(child, depth + 1, &childNodes))
                return false;
            total += childNodes;
            if (total > kMaxExpandedNodes) {
                m_reason = QStringLiteral("The binary property list repeats shared objects too often.");
                return false;
            }
        }
        m_expanded[index] = total;
        *nodes = total;
        return true;
    }

    // A broken reference: libplist refuses the list or drops the item, either way nothing expands.
    bool leaf(quint64 index)
    {
        m_expanded[index] = 1;
        return true;
    }

    const quint8* m_data;
    quint64 m_size;
    quint64 m_offsetTable = 0;
    quint64 m_count = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    std::vector<quint64> m_expanded;
    QString m_reason;
};

// The XML parser recurses once per open element (and keeps text NUL-terminated). Comments and CDATA sections are skipped as the parser skips
// them, so a closing tag inside one cannot hide depth from this count.
bool checkXmlDepth(const QByteArray& data, QString* reason)
{
    const char* text = data.constData();
    const qsizetype size = data.size();
    // XML forbids U+0000; libplist would keep it inside a key and then stop the process on an assertion.
    if (data.contains('\0')) {
        *reason = QStringLiteral("The XML holds the character U+0000.");
        return false;
    }
    int depth = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != '<')
            continue;
        const QByteArrayView rest(text + i, size - i);
        if (rest.startsWith("<!--")) {
            const qsizetype end = data.indexOf("-->", i + 4);
            if (end < 0)
                return true;
            i = end + 2;
        } else if (rest.startsWith("<![CDATA[")) {
            const qsizetype end = data.indexOf("]]>", i + 9);
            if (end < 0)
                return true;
            i = end + 2;
        } else if (rest.startsWith("</")) {
            if (depth > 0)
                --depth;
        } else if (rest.startsWith("<?") || rest.startsWith("<!")) {
            continue;
        } else {
            const qsizetype end = data.indexOf('>', i);
            if (end < 0)
                return true;
            if (text[end - 1] != '/' && ++depth > kMaxDepth + 2) {
                *reason = QStringLiteral("The property list nests deeper than %1 levels.").arg(kMaxDepth);
                return false;
            }
            i = end;
        }
    }
    return true;
}

}  // namespace

QVariant readPropertyList(const QByteArray& data, PropertyListFormat* format, Error* error)
{
    if (data.isEmpty()) {
        fail(error, readError(QStringLiteral("The data is empty.")));
        return {};
    }
    if (data.size() > kMaxPropertyListBytes) {
        fail(error, readError(QStringLiteral("The property list is too large.")));
        return {};
    }
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    QString shapeProblem;
    if (binary ? !BinaryShapeCheck(data).check(&shapeProblem) : !checkXmlDepth(data, &shapeProblem)) {
        fail(error, readError(shapeProblem));
        return {};
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    PlistPtr owner(root);
    if (!root) {
        fail(error, readError(binary ? QStringLiteral("The binary property list is damaged.")
                                     : QStringLiteral("The data is not a valid XML property list.")));
        return {};
    }
    QVariant value;
    Error conversionError;
    if (!toVariant(root, 0, &value, &conversionError)) {
        fail(error, conversionError);
        return {};
    }
    if (format)
        *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
    return value;
}

QByteArray writePropertyList(const QVariant& value, PropertyListFormat format, Error* error)
{
    Error conversionError;
    PlistPtr root(fromVariant(value, format, 0, &conversionError));
    if (!root) {
        fail(error, conversionError);
        return {};
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PropertyListFormat::Binary)
        plist_to_bin(root.get(), &bytes, &length);
    else
        plist_to_xml(root.get(), &bytes, &length);
    std::unique_ptr<char, MallocFree> owner(bytes);
    if (!bytes || length == 0) {
        fail(error, writeError(QStringLiteral("The property list could not be encoded.")));
        return {};
    }
    return QByteArray(bytes, qsizetype(length));
}

QVariant readPropertyListFile(const QString& path, PropertyListFormat* format, Error* error, qint64 maxBytes)
{
    QByteArray data;
    if (!readRegularFile(path, std::min(maxBytes, kMaxPropertyListBytes), &data, error))
        return {};
    Error readFailure;
    QVariant value = readPropertyList(data, format, &readFailure);
    if (!value.isValid()) {
        readFailure.setUserInfoValue(NSFilePathErrorKey, path);
        fail(error, readFailure);
    }
    return value;
}

bool writePropertyListFile(const QString& path, const QVariant& value, PropertyListFormat format, Error* error)
{
    const QByteArray data = writePropertyList(value, format, error);
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

bool isPropertyListNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isPropertyListReal(const QVariant& value)
{
    return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}

}  // namespace platform
