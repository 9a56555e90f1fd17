#include "platform/OperationQueue.h"

#include "platform/Exception.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::Operation;
using platform::OperationQueue;
using namespace std::chrono_literals;

namespace {

// The order in which operations did their work.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;

    std::function<void()> note(std::string entry)
    {
        return [this, entry] {
            std::lock_guard lock(mutex);
            entries.push_back(entry);
        };
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t indexOf(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    }
};

}  // namespace

TEST(OperationQueue, DependenciesOrderOperationsAcrossQueues)
{
    OperationQueue first;
    OperationQueue second;
    Journal journal;
    auto a = Operation::create(journal.note("a"));
    auto b = Operation::create(journal.note("b"));
    auto c = Operation::create(journal.note("c"));
    auto d = Operation::create(journal.note("d"));
    b->addDependency(a);
    c->addDependency(a);
    d->addDependency(b);
    d->addDependency(c);
    EXPECT_FALSE(d->isReady());
    // Added in reverse so that only the dependencies can produce the order.
    second.addOperation(d);
    first.addOperation(c);
    second.addOperation(b);
    first.addOperation(a);
    first.waitUntilAllOperationsAreFinished();
    second.waitUntilAllOperationsAreFinished();

    ASSERT_EQ(journal.snapshot().size(), 4u);
    EXPECT_EQ(journal.indexOf("a"), 0u);
    EXPECT_EQ(journal.indexOf("d"), 3u);
    EXPECT_TRUE(d->isFinished());
    EXPECT_FALSE(d->isExecuting());
    EXPECT_EQ(first.operationCount() + second.operationCount(), 0u);
}

TEST(OperationQueue, ReadyOperationsStartByPriorityThenInOrderOfAdding)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    Journal journal;
    const std::vector<std::pair<std::string, Operation::Priority>> table = {
        {"a", Operation::Priority::Normal},
        {"b", Operation::Priority::Normal},
        {"c", Operation::Priority::VeryHigh},
        {"d", Operation::Priority::Low},
        {"e", Operation::Priority::High},
    };
    for (const auto& [name, priority] : table) {
        auto operation = Operation::create(journal.note(name));
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
    }
    EXPECT_EQ(queue.operationCount(), 5u);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"c", "e", "a", "b", "d"}));
}

TEST(OperationQueue, RunsAtMostTheMaximumAtOnce)
{
    for (const int limit : {1, 2, 3}) {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        std::atomic<int> now{0};
        std::atomic<int> most{0};
        for (int i = 0; i < 24; ++i)
            queue.addOperationWithBlock([&] {
                const int n = ++now;
                for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
                }
                std::this_thread::sleep_for(1ms);
                --now;
            });
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_LE(most.load(), limit) << "limit " << limit;
    }
}

TEST(OperationQueue, CancelledOperationSkipsItsWorkIgnoresItsDependenciesAndStillCompletes)
{
    OperationQueue held;  // holds a dependency that never runs while the test looks
    held.setSuspended(true);
    OperationQueue queue;
    OperationQueue other;
    Journal journal;
    auto never = Operation::create(journal.note("never"));
    auto cancelled = Operation::create(journal.note("cancelled work"));
    auto dependent = Operation::create(journal.note("dependent"));
    std::promise<std::size_t> completion;
    cancelled->addDependency(never);
    dependent->addDependency(cancelled);
    cancelled->setCompletionBlock([&] { completion.set_value(queue.operationCount()); });
    held.addOperation(never);
    other.addOperation(dependent);
    queue.addOperation(cancelled);
    EXPECT_FALSE(cancelled->isReady());

    cancelled->cancel();
    dependent->waitUntilFinished();
    auto countSeenByCompletion = completion.get_future();
    ASSERT_EQ(countSeenByCompletion.wait_for(10s), std::future_status::ready);
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_FALSE(dependent->isCancelled());
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"dependent"}));
    // The completion block runs after the operation has left its queue.
    EXPECT_EQ(countSeenByCompletion.get(), 0u);

    held.cancelAllOperations();
    held.setSuspended(false);
    held.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"dependent"}));
}

TEST(OperationQueue, MisuseRaisesInvalidArgument)
{
    OperationQueue queue;
    queue.setSuspended(true);
    auto operation = Operation::create([] {});
    queue.addOperation(operation);
    const auto expectInvalidArgument = [](const std::function<void()>& misuse) {
        try {
            misuse();
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), platform::NSInvalidArgumentException);
        }
    };
    expectInvalidArgument([&] { queue.addOperation(operation); });
    expectInvalidArgument([&] { OperationQueue().addOperation(operation); });
    expectInvalidArgument([&] { operation->start(); });
    auto blocked = Operation::create([] {});
    blocked->addDependency(operation);
    expectInvalidArgument([&] { blocked->start(); });
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();

    auto manual = Operation::create([] {});
    manual->start();
    EXPECT_TRUE(manual->isFinished());
    expectInvalidArgument([&] { manual->start(); });
}

TEST(OperationQueue, QueueReleasedWithOperationsPendingStillRunsThem)
{
    std::promise<void> ran;
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        queue.addOperationWithBlock([] { std::this_thread::sleep_for(5ms); });
        queue.addOperationWithBlock([&] { ran.set_value(); });
    }
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(OperationQueue, MainQueueRunsOperationsOnTheMainThread)
{
    int argc = 1;
    char arg0[] = "tests";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<int> order;
    bool onMain = true;
    std::thread adder([&] {
        for (int i = 0; i < 10; ++i)
            OperationQueue::main().addOperationWithBlock([&, i] {
                order.push_back(i);
                onMain = onMain && QThread::currentThread() == app.thread();
            });
        OperationQueue::main().addOperationWithBlock([&] { app.quit(); });
    });
    QTimer::singleShot(10000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    adder.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(OperationQueue::main().maxConcurrentOperationCount(), 1);
}
