#include "platform/DispatchQueue.h"

#include "platform/Assert.h"
#include "platform/DispatchTimerService.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>

#include <time.h>
#include <unistd.h>

namespace platform {

std::int64_t DispatchTime::nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t DispatchTime::afterNs(std::int64_t delayNs)
{
    const std::int64_t now = nowNs();
    if (delayNs > 0 && now > kForever - delayNs)
        return kForever;
    return now + std::max<std::int64_t>(delayNs, 0);
}

namespace {

enum class Kind { Serial, Main, Global };

// The main queue gives the event loop back after this many blocks, so input and timers keep flowing.
constexpr int kMainQueueBatch = 64;

// An application has drained the main queue in this process: work that comes when none exists comes after it.
std::atomic<bool> gMainApplicationSeen{false};
std::atomic<bool> gMainWorkAfterApplicationLogged{false};

bool isMainThread()
{
    if (const QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return gettid() == getpid();
}

}  // namespace

class DispatchQueue::State : public std::enable_shared_from_this<DispatchQueue::State>
{
public:
    State(Kind kind, QString label, QoS qos) : kind(kind), label(std::move(label)), qos(qos) {}

    void async(DispatchBlock block);
    void syncInvoke(void (*thunk)(void*), void* context);
    void suspend();
    void resume();
    bool isOnCallingThread() const;
    void mainDrainLost();

    const Kind kind;
    const QString label;
    const QoS qos;

private:
    struct Item {
        DispatchBlock block;
        std::binary_semaphore* syncTurn = nullptr;  // a sync caller waiting for the queue to be its own
    };

    bool needsDrainLocked() const { return !m_running && !m_scheduled && m_suspendCount == 0 && !m_items.empty(); }
    void post();
    void drain();
    void endSyncOwnership();

    // Guarded by m_mutex. The queue is m_running while a drain or a sync caller owns it; m_scheduled while a
    // drain has been handed to the pool or the event loop and has not started.
    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_running = false;
    bool m_scheduled = false;
    int m_suspendCount = 0;
};

namespace {

// Travels with each drain event of the main queue. An application that is destroyed deletes its undelivered
// events; the token then clears the queue's scheduled mark so that the next block posts a new drain event
// (to the next application, in programs and tests that make more than one).
struct MainDrainToken {
    std::shared_ptr<DispatchQueue::State> state;
    // Set on the main thread; read by whichever thread drops the last reference (Qt may free a delivered
    // call on the posting thread).
    std::atomic<bool> ran{false};
    ~MainDrainToken()
    {
        if (!ran && state)
            state->mainDrainLost();
    }
};

}  // namespace

bool DispatchQueue::State::isOnCallingThread() const
{
    if (kind == Kind::Main && isMainThread())
        return true;
    for (const DispatchQueueFrame* frame = DispatchWorkerPool::currentFrame(); frame; frame = frame->previous) {
        if (frame->queue == this)
            return true;
    }
    return false;
}

void DispatchQueue::State::post()
{
    if (kind == Kind::Serial) {
        DispatchWorkerPool::serial().submit([self = shared_from_this()] { self->drain(); }, qos);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app && (gMainApplicationSeen.load() || QCoreApplication::closingDown())) {
        // The application has ended (a timer of an object that outlived it, work handed over while the process
        // exits): nothing will run the block now. It stays queued, unrun, for an application made later in
        // this process, as blocks its drain event left behind do.
        if (!gMainWorkAfterApplicationLogged.exchange(true))
            MVLog(2, "DispatchQueue: work was submitted to the main queue after the application ended; it is not run");
        mainDrainLost();
        return;
    }
    if (!app) {
        MVLog(1, "DispatchQueue: work was submitted to the main queue before a QCoreApplication exists");
        MVLogFlush();
        MV_ASSERT(app != nullptr);
    }
    gMainApplicationSeen = true;
    auto token = std::make_shared<MainDrainToken>();
    token->state = shared_from_this();
    QMetaObject::invokeMethod(app, [token] {
        token->ran = true;
        token->state->drain();
    }, Qt::QueuedConnection);
}

void DispatchQueue::State::mainDrainLost()
{
    std::lock_guard lock(m_mutex);
    m_scheduled = false;
}

void DispatchQueue::State::async(DispatchBlock block)
{
    if (kind == Kind::Global) {
        DispatchWorkerPool::concurrent().submit(std::move(block), qos, this, &label);
        return;
    }
    bool needsPost = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(Item{std::move(block), nullptr});
        needsPost = needsDrainLocked();
        m_scheduled = m_scheduled || needsPost;
    }
    if (needsPost)
        post();
}

void DispatchQueue::State::drain()
{
    std::unique_lock lock(m_mutex);
    m_scheduled = false;
    // A drain event that arrives in a nested event loop of a main-queue block finds the queue running: the
    // outer drain goes on once that block returns.
    if (m_running)
        return;
    m_running = true;
    int budget = kind == Kind::Main ? kMainQueueBatch : -1;
    while (m_suspendCount == 0 && !m_items.empty()) {
        if (budget-- == 0) {
            m_running = false;
            m_scheduled = true;
            lock.unlock();
            post();
            return;
        }
        Item item = std::move(m_items.front());
        m_items.pop_front();
        if (item.syncTurn) {
            // Ownership passes to the waiting sync caller, which ends it (and reschedules) when done.
            lock.unlock();
            item.syncTurn->release();
            return;
        }
        lock.unlock();
        {
            DispatchWorkerPool::FrameScope frame(this, &label);
            DispatchWorkerPool::invoke(item.block, &label);
        }
        item.block = nullptr;  // the block's captures go before the lock is taken again
        lock.lock();
    }
    m_running = false;
}

void DispatchQueue::State::endSyncOwnership()
{
    bool needsPost = false;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        needsPost = needsDrainLocked();
        m_scheduled = m_scheduled || needsPost;
    }
    if (needsPost)
        post();
}

void DispatchQueue::State::syncInvoke(void (*thunk)(void*), void* context)
{
    const auto run = [&] {
        DispatchWorkerPool::FrameScope frame(this, &label);
        thunk(context);
    };
    if (kind == Kind::Global) {
        run();
        return;
    }
    if (kind == Kind::Main) {
        if (isMainThread()) {
            run();
            return;
        }
        std::binary_semaphore done(0);
        async([&] {
            thunk(context);
            done.release();
        });
        DispatchWorkerPool::BlockingScope blocking;
        done.acquire();
        return;
    }

    if (isOnCallingThread()) {
        MVLog(1, "DispatchQueue: sync onto queue \"%s\" from a block it is running would deadlock",
              qUtf8Printable(label));
        MVLogFlush();
        MV_ASSERT(!isOnCallingThread());
    }
    std::unique_lock lock(m_mutex);
    if (!m_running && !m_scheduled && m_suspendCount == 0 && m_items.empty()) {
        m_running = true;  // idle: take the queue at once
        lock.unlock();
    } else {
        std::binary_semaphore turn(0);
        m_items.push_back(Item{{}, &turn});
        const bool needsPost = needsDrainLocked();
        m_scheduled = m_scheduled || needsPost;
        lock.unlock();
        if (needsPost)
            post();
        DispatchWorkerPool::BlockingScope blocking;
        turn.acquire();
    }
    run();
    endSyncOwnership();
}

void DispatchQueue::State::suspend()
{
    if (kind == Kind::Global)
        return;
    std::lock_guard lock(m_mutex);
    ++m_suspendCount;
}

void DispatchQueue::State::resume()
{
    if (kind == Kind::Global)
        return;
    bool needsPost = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_suspendCount == 0) {
            MVLog(1, "DispatchQueue: queue \"%s\" resumed more often than suspended", qUtf8Printable(label));
            MVLogFlush();
            MV_ASSERT(m_suspendCount > 0);
        }
        --m_suspendCount;
        needsPost = needsDrainLocked();
        m_scheduled = m_scheduled || needsPost;
    }
    if (needsPost)
        post();
}

DispatchQueue::DispatchQueue(const QString& label, QoS qos)
    : m_state(std::make_shared<State>(Kind::Serial, label, qos))
{
}

DispatchQueue DispatchQueue::global(QoS qos)
{
    // Never destroyed: blocks may still run on them while the process exits.
    static const std::shared_ptr<State>* queues = [] {
        static const char* const names[] = {"global.background", "global.utility", "global.default",
                                            "global.user-initiated", "global.user-interactive"};
        auto* q = new std::shared_ptr<State>[5];
        for (int i = 0; i < 5; ++i)
            q[i] = std::make_shared<State>(Kind::Global, QString::fromLatin1(names[i]), static_cast<QoS>(i));
        return q;
    }();
    return DispatchQueue(queues[static_cast<int>(qos)]);
}

DispatchQueue DispatchQueue::main()
{
    static const auto* state = new std::shared_ptr<State>(
        std::make_shared<State>(Kind::Main, QStringLiteral("main"), QoS::UserInteractive));
    return DispatchQueue(*state);
}

QString DispatchQueue::label() const
{
    MV_ASSERT(m_state);
    return m_state->label;
}

QoS DispatchQueue::qos() const
{
    MV_ASSERT(m_state);
    return m_state->qos;
}

bool DispatchQueue::isSerial() const
{
    MV_ASSERT(m_state);
    return m_state->kind != Kind::Global;
}

void DispatchQueue::async(DispatchBlock block) const
{
    MV_ASSERT(m_state);
    m_state->async(std::move(block));
}

void DispatchQueue::syncInvoke(void (*thunk)(void*), void* context) const
{
    MV_ASSERT(m_state);
    m_state->syncInvoke(thunk, context);
}

void DispatchQueue::after(std::int64_t delayNs, DispatchBlock block) const
{
    asyncAfter(DispatchTime::afterNs(delayNs), std::move(block));
}

void DispatchQueue::asyncAfter(std::int64_t deadlineNs, DispatchBlock block) const
{
    MV_ASSERT(m_state);
    if (deadlineNs == DispatchTime::kForever)
        return;
    DispatchTimerService::shared().schedule(
        deadlineNs, 0, 0, [state = m_state, block = std::move(block)](std::uint64_t) { state->async(block); });
}

bool DispatchQueue::isCurrent() const
{
    MV_ASSERT(m_state);
    return m_state->isOnCallingThread();
}

QString DispatchQueue::currentQueueLabel()
{
    if (const DispatchQueueFrame* frame = DispatchWorkerPool::currentFrame())
        return frame->label ? *frame->label : QString();
    return isMainThread() ? main().label() : QString();
}

void DispatchQueue::suspend() const
{
    MV_ASSERT(m_state);
    m_state->suspend();
}

void DispatchQueue::resume() const
{
    MV_ASSERT(m_state);
    m_state->resume();
}

void DispatchQueue::apply(std::size_t count, const std::function<void(std::size_t)>& fn)
{
    if (count == 0)
        return;
    // Helpers that start after the work is gone find no index left and return; they keep the shared state
    // alive, so the caller may return before they have run.
    struct Shared {
        std::function<void(std::size_t)> fn;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable allDone;
        std::size_t done = 0;  // guarded by mutex
    };
    auto shared = std::make_shared<Shared>();
    shared->fn = fn;
    shared->count = count;
    const auto work = [](Shared& s) {
        std::size_t finished = 0;
        for (std::size_t i = s.next.fetch_add(1); i < s.count; i = s.next.fetch_add(1)) {
            DispatchWorkerPool::invoke([&] { s.fn(i); }, nullptr);
            ++finished;
        }
        if (finished > 0) {
            std::lock_guard lock(s.mutex);
            s.done += finished;
            if (s.done == s.count)
                s.allDone.notify_all();
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(DispatchWorkerPool::concurrent().maxActive())) - 1;
    const DispatchQueue queue = global();
    for (std::size_t h = 0; h < helpers; ++h)
        queue.async([shared, work] { work(*shared); });
    work(*shared);
    DispatchWorkerPool::BlockingScope blocking;
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == shared->count; });
}

}  // namespace platform
