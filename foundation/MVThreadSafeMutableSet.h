#pragma once

#include "foundation/CollectionAdditions.h"

#include "platform/DispatchQueue.h"
#include "platform/Exception.h"

#include <QList>
#include <QSet>

#include <optional>

// A set that several threads may use at once: every operation runs synchronously on the set's private serial
// queue, and results are taken there and handed back. Enumerate through allObjects() or objectEnumerator(),
// which give a snapshot. T needs qHash and operator==.
template<typename T>
class MVThreadSafeMutableSet
{
public:
    MVThreadSafeMutableSet() : m_queue(QString()) {}
    MVThreadSafeMutableSet(const MVThreadSafeMutableSet&) = delete;
    MVThreadSafeMutableSet& operator=(const MVThreadSafeMutableSet&) = delete;

    qsizetype count() const
    {
        return m_queue.sync([this] { return m_set.size(); });
    }

    // The set's element equal to `object`, or nothing.
    std::optional<T> member(const T& object) const
    {
        return m_queue.sync([&]() -> std::optional<T> {
            const auto it = m_set.constFind(object);
            return it == m_set.cend() ? std::nullopt : std::optional<T>(*it);
        });
    }

    bool containsObject(const T& object) const
    {
        return m_queue.sync([&] { return m_set.contains(object); });
    }

    QList<T> allObjects() const
    {
        return m_queue.sync([this] { return m_set.values(); });
    }

    QList<T> objectEnumerator() const { return allObjects(); }

    // A nil object (a null QString, an invalid QVariant, a null pointer) raises NSInvalidArgumentException.
    void addObject(const T& object)
    {
        MV_PARAMETER_ASSERT(!foundation::detail::isNil(object));
        m_queue.sync([&] { m_set.insert(object); });
    }

    void removeObject(const T& object)
    {
        m_queue.sync([&] { m_set.remove(object); });
    }

    void removeAllObjects()
    {
        m_queue.sync([this] { m_set.clear(); });
    }

private:
    platform::DispatchQueue m_queue;
    QSet<T> m_set;  // touched only on m_queue
};
