#pragma once

#include "foundation/MVCache.h"

#include <cstdint>
#include <memory>

// Keeps a cache to a fixed count by expiring the least recently accessed items before an insertion, so that the
// cache holds the count after it (a count of 0 still leaves room for the one item being inserted).
class MVCacheLRUExpiryPolicy : public MVCacheExpiryPolicy
{
public:
    explicit MVCacheLRUExpiryPolicy(std::uint64_t fixedCount) : m_count(fixedCount) {}
    static std::shared_ptr<MVCacheLRUExpiryPolicy> lruExpiryPolicyWithFixedCount(std::uint64_t fixedCount);

    std::uint64_t count() const { return m_count; }
    void preInsertExpireFrom(MVCache& cache) override;

private:
    std::uint64_t m_count;
};
