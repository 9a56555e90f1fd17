#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <semaphore>

// A bounded blocking first-in-first-out queue: enqueueing waits while the queue is full, dequeueing waits while
// it is empty. Safe for any number of producers and consumers.
template <typename T>
class MVCapacityQueue
{
public:
    explicit MVCapacityQueue(std::ptrdiff_t maximumCapacity)
        : m_queueCapacity(maximumCapacity)
    {
    }
    MVCapacityQueue(const MVCapacityQueue&) = delete;
    MVCapacityQueue& operator=(const MVCapacityQueue&) = delete;

    void enqueueObject(T object)
    {
        m_queueCapacity.acquire();
        {
            std::lock_guard lock(m_mutex);
            m_objects.push_back(std::move(object));
        }
        m_queueCount.release();
    }

    // The oldest object.
    T dequeueObject()
    {
        m_queueCount.acquire();
        T object;
        {
            std::lock_guard lock(m_mutex);
            object = std::move(m_objects.front());
            m_objects.pop_front();
        }
        m_queueCapacity.release();
        return object;
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_objects.size();
    }

private:
    mutable std::mutex m_mutex;  // guards m_objects
    std::deque<T> m_objects;     // oldest first
    std::counting_semaphore<> m_queueCapacity;  // free places
    std::counting_semaphore<> m_queueCount{0};  // queued objects
};
