#pragma once

#include "foundation/MVCacheItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class MVCache;

// Makes the object of a key that the cache does not hold.
class MVCacheGenerator
{
public:
    virtual ~MVCacheGenerator() = default;
    virtual QVariant generateObjectForKey(const QString& key) = 0;
};

// Decides what goes before each insertion.
class MVCacheExpiryPolicy
{
public:
    virtual ~MVCacheExpiryPolicy() = default;
    virtual void preInsertExpireFrom(MVCache& cache) = 0;
};

// A keyed cache of objects with a pluggable expiry policy and an optional generator that makes missing objects on
// demand. Used from one thread at a time.
class MVCache
{
public:
    // `generator` may be null; `expiryPolicy` may not (NSInvalidArgumentException).
    MVCache(std::shared_ptr<MVCacheGenerator> generator, std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy);
    static std::shared_ptr<MVCache> cacheWithGenerator(std::shared_ptr<MVCacheGenerator> generator,
                                                       std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy);
    static std::shared_ptr<MVCache> cacheWithExpiryPolicy(std::shared_ptr<MVCacheExpiryPolicy> expiryPolicy);
    // Least-recently-used caches of a fixed count.
    static std::shared_ptr<MVCache> lruCacheWithGenerator(std::shared_ptr<MVCacheGenerator> generator,
                                                          std::uint64_t fixedCount);
    static std::shared_ptr<MVCache> lruCacheWithFixedCount(std::uint64_t fixedCount);

    const std::shared_ptr<MVCacheGenerator>& generator() const { return m_generator; }
    const std::shared_ptr<MVCacheExpiryPolicy>& expiryPolicy() const { return m_expiryPolicy; }

    // With a generator, a missing object is generated, and every read counts as an access; without one, reading
    // records no access, so such a cache expires in the order objects were set. A nil QVariant when there is none.
    QVariant objectForKey(const QString& key);
    // Only for caches without a generator: on one that has one it is a broken invariant that ends the process.
    void setObject(const QVariant& object, const QString& key);
    // The item of the key, generated and inserted when missing.
    std::shared_ptr<MVCacheItem> generateObjectForKey(const QString& key);

    std::shared_ptr<MVCacheItem> cacheItemWithKey(const QString& key) const;
    void removeCacheItemWithKey(const QString& key);
    // In no particular order.
    QList<std::shared_ptr<MVCacheItem>> cacheItems() const;
    qsizetype count() const { return m_store.size(); }
    QString description() const;

private:
    void insert(const std::shared_ptr<MVCacheItem>& item);

    std::shared_ptr<MVCacheGenerator> m_generator;
    std::shared_ptr<MVCacheExpiryPolicy> m_expiryPolicy;
    QHash<QString, std::shared_ptr<MVCacheItem>> m_store;
};
