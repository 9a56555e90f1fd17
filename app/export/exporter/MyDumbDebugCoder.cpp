#include "app/export/exporter/MyDumbDebugCoder.h"

#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace {

constexpr int kMaxDepth = 32;

QJsonObject objectJSON(const QVariantList& objects, const QVariantMap& object, int depth);

QVariant resolved(const QVariantList& objects, const QVariant& value)
{
    if (value.canConvert<platform::PlistUid>() && value.metaType() == QMetaType::fromType<platform::PlistUid>()) {
        const quint64 index = value.value<platform::PlistUid>().value;
        return index < quint64(objects.size()) ? objects.at(qsizetype(index)) : QVariant();
    }
    return value;
}

QString description(const QVariantList& objects, const QVariant& value, int depth);

QJsonValue valueJSON(const QVariantList& objects, const QVariant& raw, int depth)
{
    const QVariant value = resolved(objects, raw);
    if (value.metaType() == QMetaType::fromType<QString>()) {
        if (value.toString() == QLatin1String("$null"))
            return QJsonValue();
        return value.toString();
    }
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromLatin1(value.toByteArray().toHex());
    if (platform::isPropertyListNumber(value)) {
        if (value.metaType() == QMetaType::fromType<bool>())
            return value.toBool();
        return value.toDouble();
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        if (map.contains(QStringLiteral("NS.string")))
            return valueJSON(objects, map.value(QStringLiteral("NS.string")), depth);
        if (map.contains(QStringLiteral("NS.data")))
            return valueJSON(objects, map.value(QStringLiteral("NS.data")), depth);
        if (map.contains(QStringLiteral("NS.objects")) && !map.contains(QStringLiteral("NS.keys")))
            return description(objects, value, depth);
        if (depth >= kMaxDepth)
            return QJsonValue();
        return QString::fromUtf8(QJsonDocument(objectJSON(objects, map, depth + 1)).toJson(QJsonDocument::Indented));
    }
    return description(objects, value, depth);
}

QString description(const QVariantList& objects, const QVariant& raw, int depth)
{
    const QVariant value = resolved(objects, raw);
    const QVariantMap map = value.toMap();
    if (map.contains(QStringLiteral("NS.objects")) && depth < kMaxDepth) {
        QStringList items;
        for (const QVariant& item : map.value(QStringLiteral("NS.objects")).toList()) {
            const QJsonValue json = valueJSON(objects, item, depth + 1);
            items << json.toVariant().toString();
        }
        return QStringLiteral("(\n    %1\n)").arg(items.join(QStringLiteral(",\n    ")));
    }
    return value.toString();
}

QJsonObject objectJSON(const QVariantList& objects, const QVariantMap& object, int depth)
{
    QJsonObject json;
    if (object.contains(QStringLiteral("NS.keys"))) {
        const QVariantList keys = object.value(QStringLiteral("NS.keys")).toList();
        const QVariantList values = object.value(QStringLiteral("NS.objects")).toList();
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
            const QJsonValue value = valueJSON(objects, values.at(i), depth);
            if (!value.isNull())
                json.insert(resolved(objects, keys.at(i)).toString(), value);
        }
        return json;
    }
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (it.key() == QLatin1String("$class"))
            continue;
        const QJsonValue value = valueJSON(objects, it.value(), depth);
        if (!value.isNull())
            json.insert(it.key(), value);
    }
    return json;
}

}  // namespace

QByteArray MyDumbDebugCoder::archivedDataWithRootObject(const platform::CodingPtr& object)
{
    if (!object)
        return QByteArrayLiteral("null");
    platform::Error error;
    const QByteArray archive = platform::KeyedArchiver::archivedData(object, &error);
    if (archive.isEmpty())
        return {};
    const QVariantMap plist = platform::readPropertyList(archive, nullptr, &error).toMap();
    const QVariantList objects = plist.value(QStringLiteral("$objects")).toList();
    const QVariant root = resolved(objects, plist.value(QStringLiteral("$top")).toMap().value(platform::kKeyedArchiveRootObjectKey));
    return QJsonDocument(objectJSON(objects, root.toMap(), 0)).toJson(QJsonDocument::Indented);
}
