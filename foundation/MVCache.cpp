#include "foundation/MVCache.h"

#include "foundation/MVCacheLRUExpiryPolicy.h"

#include "platform/Assert.h"
#include "platform/Exception.h"

MVCache::MVCache(std::shared_ptr<MVCacheGenerator> generator, std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy)
    : m_generator(std::move(generator)), m_expiryPolicy(std::move(expiryPolicy))
{
    MV_PARAMETER_ASSERT(m_expiryPolicy != nullptr);
}

std::shared_ptr<MVCache> MVCache::cacheWithGenerator(std::shared_ptr<MVCacheGenerator> generator,
                                                     std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy)
{
    return std::make_shared<MVCache>(std::move(generator), std::move(expiryPolicy));
}

std::shared_ptr<MVCache> MVCache::cacheWithExpiryPolicy(std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy)
{
    return std::make_shared<MVCache>(nullptr, std::move(expiryPolicy));
}

std::shared_ptr<MVCache> MVCache::lruCacheWithGenerator(std::shared_ptr<MVCacheGenerator> generator,
                                                        std::uint64_t fixedCount)
{
    return cacheWithGenerator(std::move(generator), MVCacheLRUExpiryPolicy::lruExpiryPolicyWithFixedCount(fixedCount));
}

std::shared_ptr<MVCache> MVCache::lruCacheWithFixedCount(std::uint64_t fixedCount)
{
    return cacheWithExpiryPolicy(MVCacheLRUExpiryPolicy::lruExpiryPolicyWithFixedCount(fixedCount));
}

QVariant MVCache::objectForKey(const QString& key)
{
    std::shared_ptr<MVCacheItem> item = m_store.value(key);
    if (m_generator) {
        if (!item)
            item = generateObjectForKey(key);
        item->touch();
    }
    return item ? item->object() : QVariant();
}

void MVCache::setObject(const QVariant& object, const QString& key)
{
    MV_ASSERT(m_generator == nullptr && "setObject:forKey: called on cache with generator");
    const auto item = MVCacheItem::cacheItemWithObject(object, key);
    insert(item);
    item->touch();
}

std::shared_ptr<MVCacheItem> MVCache::generateObjectForKey(const QString& key)
{
    if (std::shared_ptr<MVCacheItem> item = m_store.value(key))
        return item;
    // Without a generator the item holds nothing, as asking no one for the object gives nothing.
    const auto item =
        MVCacheItem::cacheItemWithObject(m_generator ? m_generator->generateObjectForKey(key) : QVariant(), key);
    insert(item);
    return item;
}

void MVCache::insert(const std::shared_ptr<MVCacheItem>& item)
{
    m_expiryPolicy->preInsertExpireFrom(*this);
    m_store.insert(item->key(), item);
}

std::shared_ptr<MVCacheItem> MVCache::cacheItemWithKey(const QString& key) const
{
    return m_store.value(key);
}

void MVCache::removeCacheItemWithKey(const QString& key)
{
    m_store.remove(key);
}

QList<std::shared_ptr<MVCacheItem>> MVCache::cacheItems() const
{
    return m_store.values();
}

QString MVCache::description() const
{
    QString text = QStringLiteral("{\n");
    for (auto it = m_store.cbegin(); it != m_store.cend(); ++it)
        text += QStringLiteral("    %1 = <MVCacheItem: %2>;\n")
                    .arg(it.key(), QString::asprintf("%p", static_cast<const void*>(it.value().get())));
    return text + QLatin1Char('}');
}
