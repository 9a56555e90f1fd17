#include "foundation/MVCacheItem.h"

#include <atomic>
#include <tuple>

namespace {

// The platform's distant past: the first day of year 1.
const QDateTime& distantPast()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

std::atomic<std::uint64_t> lastAccessSequence{0};

}  // namespace

std::shared_ptr<MVCacheItem> MVCacheItem::cacheItemWithObject(const QVariant& object, const QString& key)
{
    return std::make_shared<MVCacheItem>(object, key);
}

MVCacheItem::MVCacheItem(const QVariant& object, const QString& key)
    : m_creationTime(QDateTime::currentDateTimeUtc()), m_accessTime(distantPast()), m_object(object), m_key(key)
{
}

void MVCacheItem::touch()
{
    m_accessTime = QDateTime::currentDateTimeUtc();
    m_accessSequence = ++lastAccessSequence;
}

bool MVCacheItem::accessedBefore(const MVCacheItem& other) const
{
    return std::tie(m_accessTime, m_accessSequence) < std::tie(other.m_accessTime, other.m_accessSequence);
}
