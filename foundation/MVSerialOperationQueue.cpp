#include "foundation/MVSerialOperationQueue.h"

#include <mutex>

// Shared with the completion blocks, which may run after the queue object is gone.
struct MVSerialOperationQueue::Chain
{
    std::mutex mutex;
    std::shared_ptr<platform::Operation> previousOperation;  // guarded by mutex; none once the queue has drained
    MVSerialOperationQueue* queue = nullptr;                 // guarded by mutex; cleared by the queue's destructor
};

MVSerialOperationQueue::MVSerialOperationQueue() : m_chain(std::make_shared<Chain>())
{
    m_chain->queue = this;
    platform::OperationQueue::setMaxConcurrentOperationCount(1);
}

MVSerialOperationQueue::~MVSerialOperationQueue()
{
    std::lock_guard lock(m_chain->mutex);
    m_chain->queue = nullptr;
}

void MVSerialOperationQueue::setMaxConcurrentOperationCount(int)
{
    platform::OperationQueue::setMaxConcurrentOperationCount(1);
}

void MVSerialOperationQueue::addOperation(const std::shared_ptr<platform::Operation>& operation)
{
    const std::weak_ptr<platform::Operation> weakOperation = operation;
    const std::weak_ptr<Chain> weakChain = m_chain;
    platform::DispatchBlock completion = operation->completionBlock();
    operation->setCompletionBlock([weakOperation, weakChain, completion] {
        if (const auto finished = weakOperation.lock()) {
            for (const auto& dependency : finished->dependencies())
                finished->removeDependency(dependency);
            finished->setCompletionBlock({});
        }
        if (const auto chain = weakChain.lock()) {
            std::lock_guard lock(chain->mutex);
            if (chain->queue && chain->queue->operationCount() == 0)
                chain->previousOperation.reset();
        }
        if (completion)
            completion();
    });
    // Held until the operation is in the queue: a completion that found the queue empty in between would
    // otherwise forget this operation, and the next one would not wait for it.
    std::lock_guard lock(m_chain->mutex);
    if (m_chain->previousOperation)
        operation->addDependency(m_chain->previousOperation);
    platform::OperationQueue::addOperation(operation);
    m_chain->previousOperation = operation;
}
