#pragma once

// Internal to the dispatch layer: the threads that run queued work, and the per-thread record of which queue a
// thread is running. Use DispatchQueue, not this.

#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

// Which queue the calling thread is running, innermost first. Frames live on the stack of the running thread.
struct DispatchQueueFrame {
    const void* queue = nullptr;
    const QString* label = nullptr;
    const DispatchQueueFrame* previous = nullptr;
};

class DispatchWorkerPool
{
public:
    // maxActive: how many items may run at once; threads blocked in a dispatch wait do not count. maxThreads:
    // the hard limit on threads. keptIdleThreads: idle threads beyond this many exit after a while.
    DispatchWorkerPool(const char* threadName, int maxActive, int maxThreads, int keptIdleThreads);
    DispatchWorkerPool(const DispatchWorkerPool&) = delete;
    DispatchWorkerPool& operator=(const DispatchWorkerPool&) = delete;

    // The pool behind the global queues, bounded by the core count.
    static DispatchWorkerPool& concurrent();
    // The pool behind serial queues: each runnable queue gets a thread; none while idle.
    static DispatchWorkerPool& serial();

    int maxActive() const { return m_maxActive; }

    // Thread-safe. `queue` and `label`, when given, name the queue the block runs for (they must outlive it).
    void submit(DispatchBlock block, QoS qos, const void* queue = nullptr, const QString* label = nullptr);

    // Wrap every wait of the dispatch layer: on a pool thread it lets the pool start another thread while this
    // one waits, so the pool's bound never deadlocks work that the waiter waits for.
    class BlockingScope
    {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        DispatchWorkerPool* m_pool;
    };

    // The calling thread's innermost queue frame, or null.
    static const DispatchQueueFrame* currentFrame();
    // Pushes a frame for the scope's lifetime.
    class FrameScope
    {
    public:
        FrameScope(const void* queue, const QString* label);
        ~FrameScope();
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;

    private:
        DispatchQueueFrame m_frame;
    };

    // Runs a block; an exception thrown by it is logged at level 1 and ends in the assertion handler.
    static void invoke(const DispatchBlock& block, const QString* label) noexcept;

private:
    struct Item {
        DispatchBlock block;
        const void* queue;
        const QString* label;
    };
    struct Worker {
        std::condition_variable wake;
        bool claimed = false;
    };

    void workerMain();
    bool canRunLocked() const;
    Item popLocked();
    void wakeOrStartLocked();

    const char* m_threadName;
    const int m_maxActive;
    const int m_maxThreads;
    const int m_keptIdleThreads;

    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::deque<Item> m_items[5];           // by QoS, highest last
    std::vector<Worker*> m_idleWorkers;    // parked, not yet claimed
    int m_threads = 0;
    int m_active = 0;                      // running an item and not blocked in a dispatch wait
    int m_starting = 0;                    // claimed or new threads that have not yet looked for work
};

}  // namespace platform
