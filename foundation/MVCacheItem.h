#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

// One entry of an MVCache: the object, its key, when it was made and when it was last recorded as accessed.
class MVCacheItem
{
public:
    static std::shared_ptr<MVCacheItem> cacheItemWithObject(const QVariant& object, const QString& key);
    MVCacheItem(const QVariant& object, const QString& key);

    const QDateTime& creationTime() const { return m_creationTime; }
    // The distant past until an access is recorded.
    const QDateTime& accessTime() const { return m_accessTime; }
    // Records an access now.
    void touch();
    const QVariant& object() const { return m_object; }
    const QString& key() const { return m_key; }

    // Orders items by their last recorded access, oldest first. Clock readings only count milliseconds, so two
    // accesses in a row may read the same time; the order in which they were recorded breaks such ties, as a
    // finer clock would have.
    bool accessedBefore(const MVCacheItem& other) const;

private:
    QDateTime m_creationTime;
    QDateTime m_accessTime;
    std::uint64_t m_accessSequence = 0;  // 0 until an access is recorded
    QVariant m_object;
    QString m_key;
};
