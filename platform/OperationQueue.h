#pragma once

// Our stand-in for operations and operation queues: units of work with dependencies, priorities, cancellation
// and a completion block, run by a queue that limits how many run at once.
//
// Operation and OperationQueue share this header because they work through each other's private state.
//
// An operation runs once. It is ready when every dependency has finished, or when it has been cancelled (a
// cancelled operation ignores its dependencies, starts, skips its work and finishes at once). A queue starts
// its ready operations by priority, then in the order they were added, up to its concurrency limit, on the
// global dispatch pool (or on the main queue for OperationQueue::main()). The completion block runs on a
// global queue after the operation has finished and has left its queue, cancelled or not.
//
// Operations live in std::shared_ptr. Every member is thread-safe.

#include "platform/DispatchQueue.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation>
{
public:
    enum class Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    // An operation whose work is the block.
    static std::shared_ptr<Operation> create(DispatchBlock block);

    explicit Operation(DispatchBlock block = {});
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Before the operation starts. A dependency on itself, or on an operation that depends on it, never ends.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    void setCompletionBlock(DispatchBlock block);
    DispatchBlock completionBlock() const;

    void setQueuePriority(Priority priority);
    Priority queuePriority() const;

    QString name() const;
    void setName(const QString& name);

    // Asks the operation not to do its work: before it starts, it is skipped; once running, main() may look at
    // isCancelled() and stop early.
    void cancel();
    bool isCancelled() const;
    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;

    // Waits until the operation has finished. Calling this from the operation itself never returns.
    void waitUntilFinished() const;

    // Runs an operation that is in no queue on the calling thread. Starting one that is not ready, is in a
    // queue, or has started before raises NSInvalidArgumentException.
    void start();

protected:
    // The work; by default the block given at creation.
    virtual void main();

private:
    friend class OperationQueue;
    enum class Stage { Waiting, Executing, Finished };

    // Marks the operation executing; false when it had already started.
    bool beginExecuting();
    // Runs main() unless cancelled, then finishes: wakes waiters and pokes the queues of dependents.
    void execute();
    void submitCompletion();
    void dependencyFinished();
    bool isReadyLocked() const;

    const DispatchBlock m_block;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    Stage m_stage = Stage::Waiting;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::weak_ptr<Operation>> m_dependents;
    DispatchBlock m_completion;
    Priority m_priority = Priority::Normal;
    QString m_name;
    std::weak_ptr<void> m_queue;  // the queue's state, once added
    bool m_enqueued = false;
};

class OperationQueue
{
public:
    // -1: as many as the global pool runs at once.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    OperationQueue();
    // Operations still in the queue run to the end; the queue's state lives until they have.
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The queue whose operations run one at a time on the main thread's event loop.
    static OperationQueue& main();

    // Adding an operation that is already in a queue, or has started, raises NSInvalidArgumentException.
    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);
    std::shared_ptr<Operation> addOperationWithBlock(DispatchBlock block);

    virtual void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // While suspended the queue starts no operation; running ones finish.
    void setSuspended(bool suspended);
    bool isSuspended() const;

    // Quality of service of the global queue that runs the operations; set it before adding any.
    void setQualityOfService(QoS qos);
    QoS qualityOfService() const;

    QString name() const;
    void setName(const QString& name);

    // The operations not yet finished, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    void cancelAllOperations();
    // Waits until the queue holds no operation. Calling this from one of its operations never returns.
    void waitUntilAllOperationsAreFinished() const;

private:
    friend class Operation;
    class State;
    explicit OperationQueue(const DispatchQueue& target, int maxConcurrent);

    std::shared_ptr<State> m_state;
};

}  // namespace platform
