#pragma once

// Our stand-in for dispatch queues: named serial queues, the global concurrent queues and the main queue.
//
// Serial queues cost no thread while idle. A serial queue with work is handed to a shared, elastic worker pool
// that gives it one thread until it has drained (so a queue that blocks never starves another queue); idle
// workers park on a condition variable and the surplus exits after a while. The global queues share one pool
// whose running blocks are bounded by the core count; a pool thread that blocks in a dispatch wait (sync,
// group, semaphore, apply) stops counting against that bound, so waiting on work queued behind it cannot
// deadlock the pool. The main queue is drained by the Qt event loop of the main thread.
//
// A block that throws does not cross a thread: it is logged at level 1 and ends in the assertion handler.
//
// DispatchQueue is a handle: copies refer to the same queue, and a queue lives while a handle or a block about
// to run refers to it (blocks held back by suspend() go with the queue's last handle). Every member is
// thread-safe.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

using DispatchBlock = std::function<void()>;

// Quality of service: orders the work of the global pool (higher first). For serial queues it is a label only:
// Linux lets an unprivileged process lower a thread's priority but not raise it again.
enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

// Times are host times: CLOCK_MONOTONIC nanoseconds.
struct DispatchTime {
    static constexpr std::int64_t kForever = INT64_MAX;
    static std::int64_t nowNs();
    // now + delayNs, saturating at kForever.
    static std::int64_t afterNs(std::int64_t delayNs);
};

class DispatchQueue
{
public:
    class State;

    // A null handle; every operation on it is a broken invariant.
    DispatchQueue() = default;
    // A new serial queue.
    explicit DispatchQueue(const QString& label, QoS qos = QoS::Default);

    // The global concurrent queue of that quality of service. All of them share the bounded pool.
    static DispatchQueue global(QoS qos = QoS::Default);
    // The queue of the main thread, drained by its Qt event loop; a QCoreApplication must exist before work is
    // first submitted to it. Blocks submitted before the event loop runs wait for it. Blocks submitted after the
    // application has ended are not run (logged once); an application made later in the process runs them.
    static DispatchQueue main();

    bool isNull() const { return !m_state; }
    explicit operator bool() const { return m_state != nullptr; }
    QString label() const;
    QoS qos() const;
    bool isSerial() const;  // serial queues and the main queue

    // Runs the block later on the queue; serial queues and the main queue run blocks one at a time in the order
    // of submission.
    void async(DispatchBlock block) const;

    // Runs the callable on the queue and returns its result once it has run. On a serial queue it waits until
    // the queue is idle and then runs on the caller's thread while the queue runs nothing else; on a global
    // queue it runs at once on the caller's thread; on the main queue it runs on the main thread (at once when
    // the caller is the main thread, which would otherwise deadlock). Calling sync onto a serial queue that this
    // thread is already running is a broken invariant (it could never return).
    template <typename F>
    std::invoke_result_t<F&> sync(F&& callable) const;

    // Submits the block after delayNs / at the absolute host time deadlineNs. The block still waits its turn on
    // the queue. A deadline of DispatchTime::kForever never fires.
    void after(std::int64_t delayNs, DispatchBlock block) const;
    void asyncAfter(std::int64_t deadlineNs, DispatchBlock block) const;

    // True while the calling thread runs a block of this queue, also from inside a sync onto another queue made
    // by such a block. The main queue is current on the main thread at any time.
    bool isCurrent() const;
    // The label of the queue whose block the calling thread runs (the innermost one); empty outside any queue,
    // the main queue's label on the main thread.
    static QString currentQueueLabel();

    // Serial queues: while suspended, no new block starts (a running one finishes). Counted; every suspend needs
    // one resume, and resuming more often is a broken invariant. The global queues ignore both.
    void suspend() const;
    void resume() const;

    // Calls fn(0) ... fn(count - 1) in parallel on the global pool and returns when all have returned. The
    // calling thread takes part, so calling this from a pool thread cannot deadlock.
    static void apply(std::size_t count, const std::function<void(std::size_t)>& fn);

    friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.m_state == b.m_state; }

private:
    explicit DispatchQueue(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void syncInvoke(void (*thunk)(void*), void* context) const;

    std::shared_ptr<State> m_state;
};

template <typename F>
std::invoke_result_t<F&> DispatchQueue::sync(F&& callable) const
{
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        syncInvoke([](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); },
                   const_cast<void*>(static_cast<const void*>(std::addressof(callable))));
    } else {
        struct Context {
            std::remove_reference_t<F>* callable;
            std::optional<Result> result;
        } context{std::addressof(callable), std::nullopt};
        syncInvoke([](void* c) {
            auto* ctx = static_cast<Context*>(c);
            ctx->result.emplace((*ctx->callable)());
        }, &context);
        return std::move(*context.result);
    }
}

}  // namespace platform
