#pragma once

#include "platform/DispatchWorkerPool.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A pool of objects that threads borrow and give back (JPEG codec handles and output slots, the video readers'
// read buffers). A borrower takes the object given back last; when none is free it asks the delegate or the
// handler for a new one while the count of objects is below the limit (0: no limit), and otherwise waits until
// another thread gives one back or adds some.
//
// Thread-safe; the delegate and the handler are never called with the lock held. Objects are shared pointers;
// a delegate or handler answers null for "none".
template <typename T>
class MVThreadSafePool
{
public:
    using Object = std::shared_ptr<T>;
    using NewObjectHandler = std::function<Object(MVThreadSafePool& pool)>;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual Object threadsafePoolRequestedNewObject(MVThreadSafePool& pool) = 0;
    };

    MVThreadSafePool() = default;
    MVThreadSafePool(const MVThreadSafePool&) = delete;
    MVThreadSafePool& operator=(const MVThreadSafePool&) = delete;

    void addObjects(const std::vector<Object>& objects)
    {
        {
            std::lock_guard lock(m_lock);
            m_unusedObjects.insert(m_unusedObjects.end(), objects.begin(), objects.end());
            m_numberOfObjects += objects.size();
        }
        m_objIsAvailable.notify_all();
    }

    // Waits, without a time limit, until an object can be had. On a thread of the global queues the wait does
    // not count against their bound: the objects are often given back by work queued there behind the borrower
    // (a reader's buffers by the decoding it started), which would otherwise never run once every thread of the
    // bound waits for one.
    Object borrowObject()
    {
        std::optional<platform::DispatchWorkerPool::BlockingScope> blocking;
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_unusedObjects.empty()) {
                Object object = std::move(m_unusedObjects.back());
                m_unusedObjects.pop_back();
                return object;
            }
            // The place of a new object is taken before it is made, so that concurrent borrowers never make
            // more objects than the limit allows.
            const bool belowLimit = m_maximumNumberOfObjects == 0 || m_numberOfObjects < m_maximumNumberOfObjects;
            const std::shared_ptr<Delegate> delegate = belowLimit ? m_delegate.lock() : nullptr;
            const NewObjectHandler handler = belowLimit && !delegate ? m_newObjectHandler : nullptr;
            if (!delegate && !handler) {
                if (!blocking) {
                    // Taken outside the lock: it takes the dispatch pool's own, which is never held into here.
                    lock.unlock();
                    blocking.emplace();
                    lock.lock();
                    continue;
                }
                // Asleep until an object comes back: the borrowers of a busy codec pool must leave the cores
                // to the threads holding its objects.
                m_objIsAvailable.wait(lock);
                continue;
            }
            ++m_numberOfObjects;
            lock.unlock();
            blocking.reset();  // making one is work again
            Object made = delegate ? delegate->threadsafePoolRequestedNewObject(*this) : handler(*this);
            if (made)
                return made;
            lock.lock();
            --m_numberOfObjects;  // none made: look at the list again at once
        }
    }

    void returnObject(Object object)
    {
        {
            std::lock_guard lock(m_lock);
            m_unusedObjects.push_back(std::move(object));
        }
        m_objIsAvailable.notify_one();
    }

    // Not kept.
    std::shared_ptr<Delegate> delegate() const
    {
        std::lock_guard lock(m_lock);
        return m_delegate.lock();
    }
    void setDelegate(const std::shared_ptr<Delegate>& delegate)
    {
        std::lock_guard lock(m_lock);
        m_delegate = delegate;
    }
    std::size_t maximumNumberOfObjects() const
    {
        std::lock_guard lock(m_lock);
        return m_maximumNumberOfObjects;
    }
    void setMaximumNumberOfObjects(std::size_t maximum)
    {
        std::lock_guard lock(m_lock);
        m_maximumNumberOfObjects = maximum;
    }
    NewObjectHandler newObjectHandler() const
    {
        std::lock_guard lock(m_lock);
        return m_newObjectHandler;
    }
    void setNewObjectHandler(NewObjectHandler handler)
    {
        std::lock_guard lock(m_lock);
        m_newObjectHandler = std::move(handler);
    }
    // Objects that entered the pool, added or made.
    std::size_t numberOfObjects() const
    {
        std::lock_guard lock(m_lock);
        return m_numberOfObjects;
    }

private:
    mutable std::mutex m_lock;  // guards every field
    std::vector<Object> m_unusedObjects;  // a stack: the last given back is lent next
    // Notified for every object added or given back; borrowers wait on it only while the list is empty and
    // nothing can be made.
    std::condition_variable m_objIsAvailable;
    std::size_t m_numberOfObjects = 0;
    std::size_t m_maximumNumberOfObjects = 0;
    std::weak_ptr<Delegate> m_delegate;
    NewObjectHandler m_newObjectHandler;
};
