#include "platform/OperationQueue.h"

#include "platform/Assert.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Exception.h"

#include <algorithm>

namespace platform {

// Everything a queue shares with its operations and its pending dispatch blocks.
class OperationQueue::State : public std::enable_shared_from_this<OperationQueue::State>
{
public:
    State(DispatchQueue target, int maxConcurrent) : target(std::move(target)), maxConcurrent(maxConcurrent) {}

    // Starts ready operations while the limit allows. Lock order: a queue's mutex before an operation's.
    void startReadyOperations();
    void operationFinished(const std::shared_ptr<Operation>& operation);

    // Guarded by mutex.
    mutable std::mutex mutex;
    mutable std::condition_variable drained;
    DispatchQueue target;
    int maxConcurrent;
    int executing = 0;
    bool suspended = false;
    QString name;
    std::vector<std::shared_ptr<Operation>> operations;  // not finished, in the order they were added
    std::shared_ptr<State> keepAlive;                    // set while operations remain
};

void OperationQueue::State::startReadyOperations()
{
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex);
        const auto hasRoom = [this] { return maxConcurrent < 0 || executing < maxConcurrent; };
        while (!suspended && hasRoom()) {
            std::shared_ptr<Operation> best;
            for (const auto& operation : operations) {
                std::lock_guard operationLock(operation->m_mutex);
                if (operation->m_stage != Operation::Stage::Waiting || !operation->isReadyLocked())
                    continue;
                if (!best || operation->m_priority > best->m_priority)
                    best = operation;
            }
            if (!best || !best->beginExecuting())
                break;
            ++executing;
            toStart.push_back(std::move(best));
        }
    }
    for (auto& operation : toStart) {
        target.async([self = shared_from_this(), operation = std::move(operation)] {
            operation->execute();
            self->operationFinished(operation);
            operation->submitCompletion();
        });
    }
}

void OperationQueue::State::operationFinished(const std::shared_ptr<Operation>& operation)
{
    std::shared_ptr<State> releasedSelf;  // dropped outside the lock
    {
        std::lock_guard lock(mutex);
        --executing;
        operations.erase(std::find(operations.begin(), operations.end(), operation));
        if (operations.empty()) {
            releasedSelf = std::move(keepAlive);
            drained.notify_all();
        }
    }
    startReadyOperations();
}

// Operation

std::shared_ptr<Operation> Operation::create(DispatchBlock block)
{
    return std::make_shared<Operation>(std::move(block));
}

Operation::Operation(DispatchBlock block) : m_block(std::move(block)) {}

Operation::~Operation() = default;

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    MV_PARAMETER_ASSERT(operation != nullptr);
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) != m_dependencies.end())
            return;
        m_dependencies.push_back(operation);
    }
    std::lock_guard lock(operation->m_mutex);
    operation->m_dependents.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_dependencies.begin(), m_dependencies.end(), operation);
        if (it == m_dependencies.end())
            return;
        m_dependencies.erase(it);
    }
    dependencyFinished();  // this operation may be ready now
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::setCompletionBlock(DispatchBlock block)
{
    std::lock_guard lock(m_mutex);
    std::swap(m_completion, block);
}

DispatchBlock Operation::completionBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_completion;
}

void Operation::setQueuePriority(Priority priority)
{
    std::lock_guard lock(m_mutex);
    m_priority = priority;
}

Operation::Priority Operation::queuePriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

QString Operation::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

void Operation::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    dependencyFinished();  // cancelled operations are ready
}

bool Operation::isCancelled() const
{
    return m_cancelled.load();
}

bool Operation::isReadyLocked() const
{
    if (m_cancelled.load())
        return true;
    return std::all_of(m_dependencies.begin(), m_dependencies.end(),
                       [](const std::shared_ptr<Operation>& d) { return d->m_finished.load(); });
}

bool Operation::isReady() const
{
    std::lock_guard lock(m_mutex);
    return m_stage == Stage::Waiting && isReadyLocked();
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_stage == Stage::Executing;
}

bool Operation::isFinished() const
{
    return m_finished.load();
}

void Operation::waitUntilFinished() const
{
    std::unique_lock lock(m_mutex);
    if (m_stage == Stage::Finished)
        return;
    lock.unlock();
    DispatchWorkerPool::BlockingScope blocking;
    lock.lock();
    m_finishedChanged.wait(lock, [this] { return m_stage == Stage::Finished; });
}

void Operation::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_enqueued)
            raise(NSInvalidArgumentException, QStringLiteral("Operation::start: the operation is in a queue"));
        if (m_stage != Stage::Waiting)
            raise(NSInvalidArgumentException, QStringLiteral("Operation::start: the operation has already started"));
        if (!isReadyLocked())
            raise(NSInvalidArgumentException, QStringLiteral("Operation::start: the operation is not yet ready"));
        m_stage = Stage::Executing;
    }
    execute();
    submitCompletion();
}

void Operation::main()
{
    if (m_block)
        m_block();
}

bool Operation::beginExecuting()
{
    // Called with the queue's mutex held; takes this operation's.
    std::lock_guard lock(m_mutex);
    if (m_stage != Stage::Waiting)
        return false;
    m_stage = Stage::Executing;
    return true;
}

void Operation::execute()
{
    if (!m_cancelled.load())
        main();  // the block that runs this (a queue's, or start()'s caller) handles what it throws
    std::vector<std::weak_ptr<Operation>> dependents;
    {
        std::lock_guard lock(m_mutex);
        m_stage = Stage::Finished;
        m_finished.store(true);
        m_finishedChanged.notify_all();
        dependents = m_dependents;
    }
    for (const auto& weak : dependents) {
        if (const auto dependent = weak.lock())
            dependent->dependencyFinished();
    }
}

void Operation::submitCompletion()
{
    DispatchBlock completion = completionBlock();
    if (completion)
        DispatchQueue::global().async(std::move(completion));
}

void Operation::dependencyFinished()
{
    std::shared_ptr<void> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_queue.lock();
    }
    if (queue)
        std::static_pointer_cast<OperationQueue::State>(queue)->startReadyOperations();
}

// OperationQueue

OperationQueue::OperationQueue() : OperationQueue(DispatchQueue::global(), kDefaultMaxConcurrentOperationCount) {}

OperationQueue::OperationQueue(const DispatchQueue& target, int maxConcurrent)
    : m_state(std::make_shared<State>(target, maxConcurrent))
{
}

OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::main()
{
    static OperationQueue* queue = [] {
        auto* q = new OperationQueue(DispatchQueue::main(), 1);
        q->setName(QStringLiteral("main"));
        return q;
    }();
    return *queue;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    MV_PARAMETER_ASSERT(operation != nullptr);
    {
        std::lock_guard lock(operation->m_mutex);
        if (operation->m_enqueued)
            raise(NSInvalidArgumentException, QStringLiteral("OperationQueue::addOperation: the operation is already in a queue"));
        if (operation->m_stage != Operation::Stage::Waiting)
            raise(NSInvalidArgumentException, QStringLiteral("OperationQueue::addOperation: the operation has already started"));
        operation->m_enqueued = true;
        operation->m_queue = m_state;
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->operations.push_back(operation);
        m_state->keepAlive = m_state;
    }
    m_state->startReadyOperations();
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished)
{
    for (const auto& operation : operations)
        addOperation(operation);
    if (waitUntilFinished) {
        for (const auto& operation : operations)
            operation->waitUntilFinished();
    }
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(DispatchBlock block)
{
    auto operation = Operation::create(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    MV_PARAMETER_ASSERT(count >= kDefaultMaxConcurrentOperationCount);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->maxConcurrent = count;
    }
    m_state->startReadyOperations();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->suspended = suspended;
    }
    m_state->startReadyOperations();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

void OperationQueue::setQualityOfService(QoS qos)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->target != DispatchQueue::main())
        m_state->target = DispatchQueue::global(qos);
}

QoS OperationQueue::qualityOfService() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->target.qos();
}

QString OperationQueue::name() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(m_state->mutex);
    m_state->name = name;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->operations;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->operations.size();
}

void OperationQueue::cancelAllOperations()
{
    for (const auto& operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() const
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.operations.empty())
        return;
    lock.unlock();
    DispatchWorkerPool::BlockingScope blocking;
    lock.lock();
    s.drained.wait(lock, [&s] { return s.operations.empty(); });
}

}  // namespace platform
