#include "platform/DispatchSource.h"

#include "platform/Assert.h"
#include "platform/DispatchTimerService.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <atomic>
#include <mutex>

namespace platform {

class DispatchSource::State : public std::enable_shared_from_this<DispatchSource::State>
{
public:
    State(Type type, DispatchQueue queue) : type(type), queue(std::move(queue)), label(this->queue.label()) {}
    ~State();

    void setEventHandler(DispatchBlock handler);
    void setCancelHandler(DispatchBlock handler);
    void resume();
    void suspend();
    void cancel();
    bool isCancelled();
    void mergeData(std::uint64_t value);
    void setTimer(std::int64_t startNs, std::int64_t intervalNs, std::int64_t leewayNs);

    const Type type;
    const DispatchQueue queue;
    const QString label;  // the queue's, for the log line of a handler that throws
    // Written by a run before it calls the handler; runs never overlap.
    std::atomic<std::uint64_t> currentData{0};

private:
    bool mayScheduleLocked() const { return m_suspendCount == 0 && !m_cancelled && !m_scheduled && !m_running; }
    void scheduleRun();  // call with m_scheduled just set, outside the lock
    void run();
    // When cancellation can complete now: returns the cancel handler to submit, and moves the event handler
    // into *dropped so that it is released outside the lock.
    std::shared_ptr<const DispatchBlock> takeCancelHandlerLocked(std::shared_ptr<const DispatchBlock>* dropped);
    void submitCancelHandler(std::shared_ptr<const DispatchBlock> handler);
    void armTimerLocked();
    void disarmTimerLocked();
    void timerFired(std::uint64_t generation, std::uint64_t ticks);

    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::shared_ptr<const DispatchBlock> m_handler;
    std::shared_ptr<const DispatchBlock> m_cancelHandler;
    std::uint64_t m_pending = 0;
    int m_suspendCount = 1;
    bool m_scheduled = false;  // a run has been submitted and has not started
    bool m_running = false;    // a run is calling the handler
    bool m_cancelled = false;
    bool m_cancelHandlerSubmitted = false;
    // Timer sources. m_nextDeadlineNs is the next grid point not yet counted.
    std::int64_t m_startNs = DispatchTime::kForever;
    std::int64_t m_intervalNs = 0;
    std::int64_t m_leewayNs = 0;
    std::int64_t m_nextDeadlineNs = DispatchTime::kForever;
    std::uint64_t m_timerId = 0;      // 0 when not armed with the service
    std::uint64_t m_generation = 0;   // fires of an earlier arming are ignored
};

DispatchSource::State::~State()
{
    if (m_timerId != 0)
        DispatchTimerService::shared().cancel(m_timerId);
}

void DispatchSource::State::setEventHandler(DispatchBlock handler)
{
    auto shared = handler ? std::make_shared<const DispatchBlock>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_cancelled)
        std::swap(m_handler, shared);
}

void DispatchSource::State::setCancelHandler(DispatchBlock handler)
{
    auto shared = handler ? std::make_shared<const DispatchBlock>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_cancelHandlerSubmitted)
        std::swap(m_cancelHandler, shared);
}

void DispatchSource::State::scheduleRun()
{
    queue.async([self = shared_from_this()] { self->run(); });
}

void DispatchSource::State::run()
{
    std::shared_ptr<const DispatchBlock> handler;
    {
        std::unique_lock lock(m_mutex);
        m_scheduled = false;
        if (m_cancelled) {
            auto cancelHandler = takeCancelHandlerLocked(&handler);
            lock.unlock();
            if (cancelHandler)
                submitCancelHandler(std::move(cancelHandler));
            return;
        }
        if (m_suspendCount > 0 || m_pending == 0)
            return;  // resume() or the next event schedules again
        currentData.store(m_pending, std::memory_order_relaxed);
        m_pending = 0;
        m_running = true;
        handler = m_handler;
    }
    if (handler)
        DispatchWorkerPool::invoke(*handler, &label);
    handler.reset();

    std::shared_ptr<const DispatchBlock> cancelHandler;
    bool again = false;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        if (m_cancelled) {
            cancelHandler = takeCancelHandlerLocked(&handler);
        } else if (m_pending > 0 && mayScheduleLocked()) {
            m_scheduled = true;
            again = true;
        }
    }
    if (cancelHandler)
        submitCancelHandler(std::move(cancelHandler));
    if (again)
        scheduleRun();
}

std::shared_ptr<const DispatchBlock> DispatchSource::State::takeCancelHandlerLocked(
    std::shared_ptr<const DispatchBlock>* dropped)
{
    if (!m_cancelled || m_running || m_scheduled || m_cancelHandlerSubmitted)
        return nullptr;
    m_cancelHandlerSubmitted = true;
    *dropped = std::move(m_handler);
    return std::move(m_cancelHandler);
}

void DispatchSource::State::submitCancelHandler(std::shared_ptr<const DispatchBlock> handler)
{
    queue.async([handler = std::move(handler)] { (*handler)(); });
}

void DispatchSource::State::resume()
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_suspendCount == 0) {
            MVLog(1, "DispatchSource: resumed more often than suspended (queue \"%s\")",
                  qUtf8Printable(queue.label()));
            MVLogFlush();
            MV_ASSERT(m_suspendCount > 0);
        }
        if (--m_suspendCount > 0 || m_cancelled)
            return;
        if (type == Type::Timer)
            armTimerLocked();
        if (m_pending > 0 && mayScheduleLocked()) {
            m_scheduled = true;
            schedule = true;
        }
    }
    if (schedule)
        scheduleRun();
}

void DispatchSource::State::suspend()
{
    std::lock_guard lock(m_mutex);
    if (++m_suspendCount == 1 && type == Type::Timer)
        disarmTimerLocked();
}

void DispatchSource::State::cancel()
{
    std::shared_ptr<const DispatchBlock> cancelHandler;
    std::shared_ptr<const DispatchBlock> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_pending = 0;
        disarmTimerLocked();
        cancelHandler = takeCancelHandlerLocked(&dropped);
    }
    if (cancelHandler)
        submitCancelHandler(std::move(cancelHandler));
}

bool DispatchSource::State::isCancelled()
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void DispatchSource::State::mergeData(std::uint64_t value)
{
    if (value == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_pending += value;
        if (!mayScheduleLocked())
            return;
        m_scheduled = true;
    }
    scheduleRun();
}

void DispatchSource::State::setTimer(std::int64_t startNs, std::int64_t intervalNs, std::int64_t leewayNs)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return;
    disarmTimerLocked();
    m_startNs = startNs <= 0 ? DispatchTime::nowNs() : startNs;
    m_intervalNs = std::max<std::int64_t>(intervalNs, 0);
    m_leewayNs = std::max<std::int64_t>(leewayNs, 0);
    m_nextDeadlineNs = m_startNs;
    m_pending = 0;
    if (m_suspendCount == 0)
        armTimerLocked();
}

void DispatchSource::State::armTimerLocked()
{
    if (m_nextDeadlineNs == DispatchTime::kForever)
        return;
    // Grid points that passed while the timer was suspended count as missed ticks, delivered by resume().
    const std::int64_t now = DispatchTime::nowNs();
    if (m_nextDeadlineNs <= now) {
        if (m_intervalNs == 0) {
            m_pending += 1;
            m_nextDeadlineNs = DispatchTime::kForever;
            return;
        }
        const auto ticks = 1 + static_cast<std::uint64_t>((now - m_nextDeadlineNs) / m_intervalNs);
        m_pending += ticks;
        m_nextDeadlineNs += static_cast<std::int64_t>(ticks) * m_intervalNs;
    }
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<State> weak = weak_from_this();
    m_timerId = DispatchTimerService::shared().schedule(
        m_nextDeadlineNs, m_intervalNs, m_leewayNs, [weak, generation](std::uint64_t ticks) {
            if (const auto self = weak.lock())
                self->timerFired(generation, ticks);
        });
}

void DispatchSource::State::disarmTimerLocked()
{
    ++m_generation;
    if (m_timerId != 0) {
        DispatchTimerService::shared().cancel(m_timerId);
        m_timerId = 0;
    }
}

void DispatchSource::State::timerFired(std::uint64_t generation, std::uint64_t ticks)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || m_cancelled)
            return;
        if (m_intervalNs == 0) {
            m_nextDeadlineNs = DispatchTime::kForever;
            m_timerId = 0;  // the service dropped the one-shot entry
        } else {
            m_nextDeadlineNs += static_cast<std::int64_t>(ticks) * m_intervalNs;
        }
        m_pending += ticks;
        if (!mayScheduleLocked())
            return;
        m_scheduled = true;
    }
    scheduleRun();
}

DispatchSource DispatchSource::createDataAdd(const DispatchQueue& queue)
{
    MV_ASSERT(!queue.isNull());
    return DispatchSource(std::make_shared<State>(Type::DataAdd, queue));
}

DispatchSource DispatchSource::createTimer(const DispatchQueue& queue)
{
    MV_ASSERT(!queue.isNull());
    return DispatchSource(std::make_shared<State>(Type::Timer, queue));
}

DispatchSource::Type DispatchSource::type() const
{
    MV_ASSERT(m_state);
    return m_state->type;
}

DispatchQueue DispatchSource::queue() const
{
    MV_ASSERT(m_state);
    return m_state->queue;
}

void DispatchSource::setEventHandler(DispatchBlock handler) const
{
    MV_ASSERT(m_state);
    m_state->setEventHandler(std::move(handler));
}

void DispatchSource::setCancelHandler(DispatchBlock handler) const
{
    MV_ASSERT(m_state);
    m_state->setCancelHandler(std::move(handler));
}

void DispatchSource::resume() const
{
    MV_ASSERT(m_state);
    m_state->resume();
}

void DispatchSource::suspend() const
{
    MV_ASSERT(m_state);
    m_state->suspend();
}

void DispatchSource::cancel() const
{
    MV_ASSERT(m_state);
    m_state->cancel();
}

bool DispatchSource::isCancelled() const
{
    MV_ASSERT(m_state);
    return m_state->isCancelled();
}

std::uint64_t DispatchSource::data() const
{
    MV_ASSERT(m_state);
    return m_state->currentData.load(std::memory_order_relaxed);
}

void DispatchSource::mergeData(std::uint64_t value) const
{
    MV_ASSERT(m_state);
    MV_ASSERT(m_state->type == Type::DataAdd);
    m_state->mergeData(value);
}

void DispatchSource::setTimer(std::int64_t startNs, std::int64_t intervalNs, std::int64_t leewayNs) const
{
    MV_ASSERT(m_state);
    MV_ASSERT(m_state->type == Type::Timer);
    m_state->setTimer(startNs, intervalNs, leewayNs);
}

}  // namespace platform
