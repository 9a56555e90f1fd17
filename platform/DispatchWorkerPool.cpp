#include "platform/DispatchWorkerPool.h"

#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <thread>

#include <pthread.h>

namespace platform {

namespace {

// A parked thread beyond the kept ones exits after this long without work.
constexpr auto kIdleExitTimeout = std::chrono::seconds(10);

thread_local DispatchWorkerPool* t_pool = nullptr;          // the pool whose worker this thread is
thread_local const DispatchQueueFrame* t_frame = nullptr;   // innermost queue frame

int coreCount()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

DispatchWorkerPool::DispatchWorkerPool(const char* threadName, int maxActive, int maxThreads, int keptIdleThreads)
    : m_threadName(threadName), m_maxActive(maxActive), m_maxThreads(maxThreads), m_keptIdleThreads(keptIdleThreads)
{
}

DispatchWorkerPool& DispatchWorkerPool::concurrent()
{
    // Never destroyed: blocks may still run while the process exits. Blocked threads are replaced up to a
    // limit, as the system's pool does.
    static DispatchWorkerPool* pool =
        new DispatchWorkerPool("dispatch-global", coreCount(), std::max(64, 4 * coreCount()), 2);
    return *pool;
}

DispatchWorkerPool& DispatchWorkerPool::serial()
{
    // Each runnable serial queue gets a thread; the limit only stops a runaway program.
    static DispatchWorkerPool* pool = new DispatchWorkerPool("dispatch-serial", INT_MAX, 1024, 4);
    return *pool;
}

void DispatchWorkerPool::submit(DispatchBlock block, QoS qos, const void* queue, const QString* label)
{
    std::lock_guard lock(m_mutex);
    m_items[static_cast<int>(qos)].push_back(Item{std::move(block), queue, label});
    if (m_active + m_starting < m_maxActive)
        wakeOrStartLocked();
}

bool DispatchWorkerPool::canRunLocked() const
{
    if (m_active >= m_maxActive)
        return false;
    for (const auto& items : m_items) {
        if (!items.empty())
            return true;
    }
    return false;
}

DispatchWorkerPool::Item DispatchWorkerPool::popLocked()
{
    for (int i = 4; i >= 0; --i) {
        if (!m_items[i].empty()) {
            Item item = std::move(m_items[i].front());
            m_items[i].pop_front();
            return item;
        }
    }
    MV_ASSERT(false);
}

void DispatchWorkerPool::wakeOrStartLocked()
{
    if (!m_idleWorkers.empty()) {
        Worker* worker = m_idleWorkers.back();
        m_idleWorkers.pop_back();
        worker->claimed = true;
        ++m_starting;
        worker->wake.notify_one();
        return;
    }
    if (m_threads >= m_maxThreads)
        return;
    ++m_threads;
    ++m_starting;
    std::thread([this] { workerMain(); }).detach();
}

void DispatchWorkerPool::workerMain()
{
    pthread_setname_np(pthread_self(), m_threadName);
    t_pool = this;
    Worker self;
    std::unique_lock lock(m_mutex);
    --m_starting;
    for (;;) {
        if (canRunLocked()) {
            Item item = popLocked();
            ++m_active;
            lock.unlock();
            if (item.queue) {
                FrameScope frame(item.queue, item.label);
                invoke(item.block, item.label);
            } else {
                invoke(item.block, item.label);
            }
            item.block = nullptr;  // the block's captures go before the lock is taken again
            lock.lock();
            --m_active;
            continue;
        }
        self.claimed = false;
        m_idleWorkers.push_back(&self);
        while (!self.claimed) {
            if (self.wake.wait_for(lock, kIdleExitTimeout) == std::cv_status::timeout && !self.claimed
                && m_threads > m_keptIdleThreads) {
                m_idleWorkers.erase(std::find(m_idleWorkers.begin(), m_idleWorkers.end(), &self));
                --m_threads;
                return;
            }
        }
        --m_starting;
    }
}

DispatchWorkerPool::BlockingScope::BlockingScope() : m_pool(t_pool)
{
    if (!m_pool)
        return;
    std::lock_guard lock(m_pool->m_mutex);
    --m_pool->m_active;
    bool hasWork = false;
    for (const auto& items : m_pool->m_items)
        hasWork = hasWork || !items.empty();
    if (hasWork && m_pool->m_active + m_pool->m_starting < m_pool->m_maxActive)
        m_pool->wakeOrStartLocked();
}

DispatchWorkerPool::BlockingScope::~BlockingScope()
{
    if (!m_pool)
        return;
    std::lock_guard lock(m_pool->m_mutex);
    ++m_pool->m_active;  // may exceed the bound for a moment; workers take no new item until it drops
}

const DispatchQueueFrame* DispatchWorkerPool::currentFrame()
{
    return t_frame;
}

DispatchWorkerPool::FrameScope::FrameScope(const void* queue, const QString* label)
    : m_frame{queue, label, t_frame}
{
    t_frame = &m_frame;
}

DispatchWorkerPool::FrameScope::~FrameScope()
{
    t_frame = m_frame.previous;
}

void DispatchWorkerPool::invoke(const DispatchBlock& block, const QString* label) noexcept
{
    const auto queueName = [label] { return label ? label->toUtf8() : QByteArray("(no queue)"); };
    try {
        if (block)
            block();
        return;
    } catch (const Exception& exception) {
        MVLog(1, "Uncaught exception %s (%s) in a block on queue \"%s\"", qUtf8Printable(exception.name()),
              qUtf8Printable(exception.reason()), queueName().constData());
    } catch (const std::exception& exception) {
        MVLog(1, "Uncaught exception (%s) in a block on queue \"%s\"", exception.what(), queueName().constData());
    } catch (...) {
        MVLog(1, "Uncaught exception in a block on queue \"%s\"", queueName().constData());
    }
    MVLogFlush();
    assertionFailure(__func__, __FILE__, __LINE__, "a dispatched block threw an exception");
}

}  // namespace platform
