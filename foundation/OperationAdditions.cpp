#include "foundation/OperationAdditions.h"

#include <QCoreApplication>
#include <QThread>

#include <map>
#include <mutex>

namespace foundation {

platform::OperationQueue& defaultOperationQueue()
{
    static platform::OperationQueue* queue = new platform::OperationQueue;
    return *queue;
}

std::shared_ptr<platform::Operation> addOperationWithBlock(platform::OperationQueue& queue, platform::DispatchBlock block,
                                                           const std::vector<std::shared_ptr<platform::Operation>>& dependencies)
{
    auto operation = platform::Operation::create(std::move(block));
    for (const auto& dependency : dependencies)
        operation->addDependency(dependency);
    queue.addOperation(operation);
    return operation;
}

namespace {

// Costs by operation; an entry goes when a later write finds its operation gone.
struct Costs
{
    std::mutex mutex;
    std::map<std::weak_ptr<platform::Operation>, qint64, std::owner_less<>> costs;

    static Costs& shared()
    {
        static Costs* costs = new Costs;
        return *costs;
    }
};

}  // namespace

void setCost(const std::shared_ptr<platform::Operation>& operation, qint64 cost)
{
    Costs& costs = Costs::shared();
    std::lock_guard lock(costs.mutex);
    std::erase_if(costs.costs, [](const auto& entry) { return entry.first.expired(); });
    costs.costs[operation] = cost;
}

qint64 cost(const std::shared_ptr<platform::Operation>& operation)
{
    Costs& costs = Costs::shared();
    std::lock_guard lock(costs.mutex);
    const auto it = costs.costs.find(operation);
    return it == costs.costs.end() ? 0 : it->second;
}

void postNotificationOnMainThreadName(platform::NotificationCenter& center, const QString& name, const void* object,
                                      const QVariantMap& userInfo)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        center.post(name, object, userInfo);
        return;
    }
    platform::DispatchQueue::main().sync([&] { center.post(name, object, userInfo); });
}

}  // namespace foundation
