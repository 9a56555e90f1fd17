#include "foundation/MVCacheLRUExpiryPolicy.h"

#include <algorithm>

std::shared_ptr<MVCacheLRUExpiryPolicy> MVCacheLRUExpiryPolicy::lruExpiryPolicyWithFixedCount(std::uint64_t fixedCount)
{
    return std::make_shared<MVCacheLRUExpiryPolicy>(fixedCount);
}

void MVCacheLRUExpiryPolicy::preInsertExpireFrom(MVCache& cache)
{
    const auto itemCount = static_cast<std::uint64_t>(cache.count());
    if (itemCount < m_count)
        return;
    QList<std::shared_ptr<MVCacheItem>> items = cache.cacheItems();
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->accessedBefore(*b); });
    const std::uint64_t expired = std::min(itemCount - m_count + 1, itemCount);
    for (std::uint64_t i = 0; i < expired; ++i)
        cache.removeCacheItemWithKey(items[static_cast<qsizetype>(i)]->key());
}
