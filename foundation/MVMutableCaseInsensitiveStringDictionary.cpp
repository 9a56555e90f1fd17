#include "foundation/MVMutableCaseInsensitiveStringDictionary.h"

#include "platform/Exception.h"

namespace {

foundation::StringKeyHash hashFor(MVMutableCaseInsensitiveStringDictionary::KeyHash keyHash)
{
    return {keyHash == MVMutableCaseInsensitiveStringDictionary::KeyHash::ASCII ? foundation::StringHash::ASCII
                                                                                : foundation::StringHash::Unicode};
}

}  // namespace

MVMutableCaseInsensitiveStringDictionary::MVMutableCaseInsensitiveStringDictionary(KeyHash keyHash)
    : m_keyHash(keyHash), m_table(0, hashFor(keyHash), foundation::StringKeyEqual{false})
{
}

void MVMutableCaseInsensitiveStringDictionary::setObject(const QVariant& object, const QString& key)
{
    MV_PARAMETER_ASSERT(object.isValid());
    if (key.isNull())
        return;
    // The old value is destroyed after the lock is let go: its destructor may run code that uses this dictionary.
    QVariant previous;
    {
        std::lock_guard lock(m_mutex);
        if (auto node = m_table.extract(key)) {
            previous = std::move(node.mapped());
            node.key() = key;
            node.mapped() = object;
            m_table.insert(std::move(node));
        } else {
            m_table.emplace(key, object);
        }
    }
}

QVariant MVMutableCaseInsensitiveStringDictionary::objectForKey(const QString& key) const
{
    if (key.isNull())
        return {};
    std::lock_guard lock(m_mutex);
    const auto found = m_table.find(key);
    return found == m_table.end() ? QVariant() : found->second;
}

void MVMutableCaseInsensitiveStringDictionary::removeObjectForKey(const QString& key)
{
    if (key.isNull())
        return;
    Table::node_type removed;
    std::lock_guard lock(m_mutex);
    removed = m_table.extract(key);
}

void MVMutableCaseInsensitiveStringDictionary::removeAllObjects()
{
    Table removed(0, m_table.hash_function(), m_table.key_eq());
    std::lock_guard lock(m_mutex);
    removed.swap(m_table);
}

QStringList MVMutableCaseInsensitiveStringDictionary::allKeys() const
{
    std::lock_guard lock(m_mutex);
    QStringList keys;
    keys.reserve(qsizetype(m_table.size()));
    for (const auto& entry : m_table)
        keys.append(entry.first);
    return keys;
}

QVariantList MVMutableCaseInsensitiveStringDictionary::allValues() const
{
    std::lock_guard lock(m_mutex);
    QVariantList values;
    values.reserve(qsizetype(m_table.size()));
    for (const auto& entry : m_table)
        values.append(entry.second);
    return values;
}

std::shared_ptr<MVMutableCaseInsensitiveStringDictionary> MVMutableCaseInsensitiveStringDictionary::mutableCopy() const
{
    auto copy = std::make_shared<MVMutableCaseInsensitiveStringDictionary>(m_keyHash);
    // Without the source's lock a copy taken while another thread writes could read a table being rehashed.
    std::lock_guard lock(m_mutex);
    copy->m_table = m_table;
    return copy;
}
