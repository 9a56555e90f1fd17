#include "app/store/codec/XRVTSample.h"

namespace {

void put(QVariantMap& map, const QString& key, const std::optional<bool>& value)
{
    if (value)
        map.insert(key, *value);
}

std::optional<bool> get(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

}  // namespace

QVariantMap XRVTSample::Attachments::toVariantMap() const
{
    QVariantMap map;
    put(map, kNotSyncKey, notSync);
    put(map, kPartialSyncKey, partialSync);
    put(map, kIsDependedOnByOthersKey, isDependedOnByOthers);
    put(map, kDependsOnOthersKey, dependsOnOthers);
    return map;
}

XRVTSample::Attachments XRVTSample::Attachments::fromVariantMap(const QVariantMap& map)
{
    Attachments attachments;
    attachments.notSync = get(map, kNotSyncKey);
    attachments.partialSync = get(map, kPartialSyncKey);
    attachments.isDependedOnByOthers = get(map, kIsDependedOnByOthersKey);
    attachments.dependsOnOthers = get(map, kDependsOnOthersKey);
    return attachments;
}
