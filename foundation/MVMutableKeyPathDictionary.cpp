#include "foundation/MVMutableKeyPathDictionary.h"

#include "foundation/MVMutableCaseInsensitiveStringDictionary.h"

#include "platform/Exception.h"

#include <QVariantMap>

namespace {

using CaseInsensitiveDictionary = std::shared_ptr<MVMutableCaseInsensitiveStringDictionary>;

bool isMap(const QVariant& level)
{
    return level.metaType() == QMetaType::fromType<QVariantMap>();
}

bool isCaseInsensitiveDictionary(const QVariant& level)
{
    return level.metaType() == QMetaType::fromType<CaseInsensitiveDictionary>();
}

// `index` names the key whose value is not a dictionary (the root always is one).
[[noreturn]] void raiseNotADictionary(const QStringList& keyPath, qsizetype index)
{
    platform::raise(platform::NSInvalidArgumentException,
                    QStringLiteral("The key path (%1) passes through a value that is not a dictionary at \"%2\"")
                        .arg(keyPath.join(QStringLiteral(", ")), keyPath.at(index)));
}

// Sets (object given) or removes (null object pointer) the last key of the path, creating the missing levels
// on the way. `level` is the value under keyPath[index - 1] (the root for index 0). QVariantMap levels are
// changed in place through the variant that holds them, so no level is copied on the way down.
void changeAlongPath(QVariant& level, const QStringList& keyPath, qsizetype index, const QVariant* object)
{
    const QString& key = keyPath.at(index);
    const bool isLast = index == keyPath.size() - 1;
    if (isMap(level)) {
        QVariantMap& map = *static_cast<QVariantMap*>(level.data());
        if (isLast) {
            if (object)
                map.insert(key, *object);
            else
                map.remove(key);
            return;
        }
        auto child = map.find(key);
        if (child == map.end())
            child = map.insert(key, QVariantMap());
        changeAlongPath(*child, keyPath, index + 1, object);
    } else if (isCaseInsensitiveDictionary(level)) {
        const CaseInsensitiveDictionary dictionary = level.value<CaseInsensitiveDictionary>();
        if (isLast) {
            if (object)
                dictionary->setObject(*object, key);
            else
                dictionary->removeObjectForKey(key);
            return;
        }
        QVariant child = dictionary->objectForKey(key);
        if (!child.isValid())
            child = QVariantMap();
        if (!isMap(child) && !isCaseInsensitiveDictionary(child))
            raiseNotADictionary(keyPath, index);
        changeAlongPath(child, keyPath, index + 1, object);
        dictionary->setObject(child, key);
    } else {
        raiseNotADictionary(keyPath, index - 1);
    }
}

}  // namespace

MVMutableKeyPathDictionary::MVMutableKeyPathDictionary() : m_root(QVariantMap()) {}

MVMutableKeyPathDictionary::MVMutableKeyPathDictionary(QVariant root) : m_root(std::move(root)) {}

MVMutableKeyPathDictionary::~MVMutableKeyPathDictionary() = default;

void MVMutableKeyPathDictionary::setObject(const QVariant& object, const QStringList& keyPath)
{
    MV_PARAMETER_ASSERT(object.isValid());
    if (keyPath.isEmpty())
        return;
    changeAlongPath(m_root, keyPath, 0, &object);
}

void MVMutableKeyPathDictionary::removeObjectForKeyPath(const QStringList& keyPath)
{
    if (keyPath.isEmpty())
        return;
    changeAlongPath(m_root, keyPath, 0, nullptr);
}

QVariant MVMutableKeyPathDictionary::objectForKeyPath(const QStringList& keyPath) const
{
    QVariant level = m_root;
    for (qsizetype i = 0; i < keyPath.size(); ++i) {
        if (isMap(level))
            level = static_cast<const QVariantMap*>(level.constData())->value(keyPath.at(i));
        else if (isCaseInsensitiveDictionary(level))
            level = level.value<CaseInsensitiveDictionary>()->objectForKey(keyPath.at(i));
        else
            raiseNotADictionary(keyPath, i - 1);
        if (!level.isValid())
            return {};
    }
    return level;
}

QStringList MVMutableKeyPathDictionary::allKeys() const
{
    if (isCaseInsensitiveDictionary(m_root))
        return m_root.value<CaseInsensitiveDictionary>()->allKeys();
    return static_cast<const QVariantMap*>(m_root.constData())->keys();
}
