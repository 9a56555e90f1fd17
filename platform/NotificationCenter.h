#pragma once

// The in-process notification centre: a notification has a name, an object (an identity, possibly none) and user
// info. Observers register for a name and/or an object and are called synchronously on the posting thread, in
// the order they registered.

#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Notification
{
public:
    Notification() = default;
    explicit Notification(QString name, const void* object = nullptr, QVariantMap userInfo = {})
        : m_name(std::move(name)), m_object(object), m_userInfo(std::move(userInfo))
    {
    }
    // Keeps the object alive for as long as the notification (and any observer that copies it) holds it.
    template <class T>
    Notification(QString name, std::shared_ptr<T> object, QVariantMap userInfo = {})
        : m_name(std::move(name)), m_object(object.get()), m_objectRef(std::move(object)),
          m_userInfo(std::move(userInfo))
    {
    }

    const QString& name() const { return m_name; }
    // The poster's identity, compared by address; null when the notification has no object.
    const void* object() const { return m_object; }
    // Only when the poster handed over a shared_ptr.
    const std::shared_ptr<void>& objectRef() const { return m_objectRef; }
    template <class T>
    T* objectAs() const { return static_cast<T*>(const_cast<void*>(m_object)); }
    const QVariantMap& userInfo() const { return m_userInfo; }

private:
    QString m_name;
    const void* m_object = nullptr;
    std::shared_ptr<void> m_objectRef;
    QVariantMap m_userInfo;
};

// Identifies one registration; hand it back to remove the observer. A default token identifies none.
class ObserverToken
{
public:
    ObserverToken() = default;
    explicit ObserverToken(quint64 id) : m_id(id) {}
    bool isValid() const { return m_id != 0; }
    quint64 id() const { return m_id; }
    bool operator==(const ObserverToken&) const = default;

private:
    quint64 m_id = 0;
};

namespace detail {

// Registrations and synchronous delivery, shared by the in-process and the distributed centres.
//
// Thread-safe. Delivery calls each matching callback outside the lock, so a callback may post, register or
// remove observers. remove() takes effect at once for later deliveries; when another thread is inside the
// removed callback at that moment, remove() waits until it has returned, so an observer may free what its
// callback uses right after removing itself. From inside its own callback (on the same thread) it does not wait.
// A callback must therefore not block on a thread that is removing that same observer.
template <class Filter, class Event>
class ObserverRegistry
{
public:
    using Callback = std::function<void(const Event&)>;

    ObserverToken add(Filter filter, Callback callback)
    {
        auto entry = std::make_shared<Entry>();
        entry->filter = std::move(filter);
        entry->callback = std::move(callback);
        std::lock_guard lock(m_mutex);
        entry->id = ++m_lastId;
        m_entries.push_back(entry);
        return ObserverToken(entry->id);
    }

    // Returns false when the token is unknown (never registered, or already removed).
    bool remove(const ObserverToken& token)
    {
        std::unique_lock lock(m_mutex);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const auto& e) { return e->id == token.id(); });
        if (it == m_entries.end())
            return false;
        std::shared_ptr<Entry> entry = *it;
        m_entries.erase(it);
        entry->removed = true;
        const int ownCalls = static_cast<int>(
            std::count(deliveryStack().begin(), deliveryStack().end(), static_cast<const void*>(entry.get())));
        m_idle.wait(lock, [&] { return entry->inFlight <= ownCalls; });
        return true;
    }

    // Removes every registration whose filter satisfies `predicate`, with the same waiting as remove().
    template <class Predicate>
    void removeIf(Predicate predicate)
    {
        std::vector<ObserverToken> tokens;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& entry : m_entries)
                if (predicate(entry->filter))
                    tokens.emplace_back(entry->id);
        }
        for (const auto& token : tokens)
            remove(token);
    }

    bool isEmpty() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.empty();
    }

    // Filters that are registered now, in registration order.
    std::vector<Filter> filters() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Filter> result;
        for (const auto& entry : m_entries)
            result.push_back(entry->filter);
        return result;
    }

    void deliver(const Event& event)
    {
        std::vector<std::shared_ptr<Entry>> matching;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& entry : m_entries)
                if (entry->filter.matches(event))
                    matching.push_back(entry);
        }
        for (const auto& entry : matching) {
            {
                std::lock_guard lock(m_mutex);
                if (entry->removed)
                    continue;
                ++entry->inFlight;
            }
            InFlight guard(*this, *entry);
            entry->callback(event);
        }
    }

private:
    struct Entry
    {
        quint64 id = 0;
        Filter filter;
        Callback callback;
        bool removed = false;  // guarded by m_mutex
        int inFlight = 0;      // guarded by m_mutex
    };

    // The entries whose callbacks run on this thread right now, innermost last.
    static std::vector<const void*>& deliveryStack()
    {
        thread_local std::vector<const void*> stack;
        return stack;
    }

    // Ends one call of a callback, also when it throws.
    class InFlight
    {
    public:
        InFlight(ObserverRegistry& registry, Entry& entry) : m_registry(registry), m_entry(entry)
        {
            deliveryStack().push_back(&entry);
        }
        ~InFlight()
        {
            deliveryStack().pop_back();
            std::lock_guard lock(m_registry.m_mutex);
            --m_entry.inFlight;
            m_registry.m_idle.notify_all();
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        ObserverRegistry& m_registry;
        Entry& m_entry;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::shared_ptr<Entry>> m_entries;  // guarded by m_mutex, in registration order
    quint64 m_lastId = 0;                           // guarded by m_mutex
};

}  // namespace detail

// Thread-safe. post() delivers on the calling thread before it returns.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's shared centre; never destroyed.
    static NotificationCenter& defaultCenter();

    // An empty name matches every name; a null object matches every object (and notifications without one).
    ObserverToken addObserver(const QString& name, const void* object, Callback callback);
    // See detail::ObserverRegistry::remove for what happens while the observer is being called.
    void removeObserver(const ObserverToken& token);

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Filter
    {
        QString name;
        const void* object = nullptr;
        bool matches(const Notification& notification) const;
    };

    detail::ObserverRegistry<Filter, Notification> m_observers;
};

}  // namespace platform
