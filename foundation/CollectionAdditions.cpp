#include "foundation/CollectionAdditions.h"

#include "platform/Exception.h"

namespace foundation {

QVariant nullObject()
{
    return QVariant::fromValue(nullptr);
}

bool isNullObject(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

}  // namespace foundation

QVariant _NSFIRST(int, std::initializer_list<QVariant> values)
{
    for (const QVariant& value : values) {
        if (foundation::isNullObject(value))
            break;
        if (value.isValid())
            return value;
    }
    return {};
}

QVariantMap NSMutableDictionaryWithKeysAndValues(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap dictionary;
    if (pairs.size() == 0)
        return dictionary;
    MV_PARAMETER_ASSERT(!pairs.begin()->first.isNull());
    for (const auto& [key, value] : pairs) {
        if (key.isNull())
            break;
        if (value.isValid())
            dictionary.insert(key, value);
    }
    return dictionary;
}

QVariantMap NSDictionaryWithKeysAndValues(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    return NSMutableDictionaryWithKeysAndValues(pairs);
}
