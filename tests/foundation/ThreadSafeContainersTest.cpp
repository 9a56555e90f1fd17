#include "foundation/CollectionAdditions.h"
#include "foundation/MVThreadSafeMutableSet.h"
#include "foundation/MVThreadSafeQueue.h"
#include "foundation/MVSerialOperationQueue.h"

#include "platform/DispatchSemaphore.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using foundation::isNullObject;
using foundation::nullObject;

// MARK: - Set

TEST(MVThreadSafeMutableSet, OperationsFromManyThreadsAllTakeEffect)
{
    MVThreadSafeMutableSet<int> set;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&set, t] {
            for (int i = 0; i < kPerThread; ++i) {
                set.addObject(t * kPerThread + i);
                set.containsObject(i);
                set.allObjects();
                if (i % 2)
                    set.removeObject(t * kPerThread + i);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(set.count(), kThreads * kPerThread / 2);
    EXPECT_EQ(set.member(2), 2);
    EXPECT_EQ(set.member(3), std::nullopt);
    const QList<int> snapshot = set.objectEnumerator();
    set.removeAllObjects();
    EXPECT_EQ(snapshot.size(), kThreads * kPerThread / 2) << "a snapshot does not follow later changes";
    EXPECT_EQ(set.count(), 0);
}

TEST(MVThreadSafeMutableSet, NilObjectsRaise)
{
    MVThreadSafeMutableSet<QString> set;
    EXPECT_THROW(set.addObject(QString()), platform::Exception);
    set.addObject(QStringLiteral(""));
    EXPECT_TRUE(set.containsObject(QStringLiteral("")));
}

// MARK: - Queue

struct CapacityCase
{
    const char* label;
    std::uint64_t capacity;
    bool replaces;
    QVariantList enqueued;
    QVariantList dequeued;
};

class MVThreadSafeQueueCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(MVThreadSafeQueueCapacity, KeepsWhatTheCapacityAllows)
{
    const CapacityCase& c = GetParam();
    MVThreadSafeQueue queue(c.capacity);
    queue.setReplacesOldestObject(c.replaces);
    for (const QVariant& object : c.enqueued)
        queue.enqueue(object);
    QVariantList dequeued;
    while (!queue.empty())
        dequeued << queue.dequeue();
    ASSERT_EQ(dequeued.size(), c.dequeued.size());
    for (qsizetype i = 0; i < dequeued.size(); ++i) {
        if (isNullObject(c.dequeued[i]))
            EXPECT_TRUE(isNullObject(dequeued[i])) << i;
        else
            EXPECT_EQ(dequeued[i], c.dequeued[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVThreadSafeQueueCapacity,
    testing::Values(CapacityCase{"DropsTheNewest", 2, false, {1, 2, 3}, {1, 2}},
                    CapacityCase{"ReplacesTheOldest", 2, true, {1, 2, 3}, {2, 3}},
                    CapacityCase{"NullObjectBeyondCapacity", 2, false, {1, 2, nullObject()}, {1, 2, nullObject()}},
                    CapacityCase{"NullObjectReplacesNothing", 2, true, {1, 2, nullObject()}, {1, 2, nullObject()}},
                    CapacityCase{"NoLimit", 0, false, {1, 2, 3, 4}, {1, 2, 3, 4}}),
    [](const testing::TestParamInfo<CapacityCase>& info) { return info.param.label; });

TEST(MVThreadSafeQueue, TimedDequeueGivesNilWhenNothingCame)
{
    MVThreadSafeQueue queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.dequeueBeforeDate(QDateTime::currentDateTimeUtc().addSecs(-10)).isValid());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "a past date does not wait";

    const auto waitStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.dequeueBeforeDate(QDateTime::currentDateTimeUtc().addMSecs(100)).isValid());
    EXPECT_GE(std::chrono::steady_clock::now() - waitStart, std::chrono::milliseconds(90));

    queue.enqueue(7);
    EXPECT_EQ(queue.dequeueBeforeDate(QDateTime::currentDateTimeUtc().addSecs(-1)), QVariant(7))
        << "an object already there is taken even with a past date";
    EXPECT_THROW(queue.enqueue(QVariant()), platform::Exception);
    EXPECT_TRUE(queue.empty());
}

TEST(MVThreadSafeQueue, ConsumersReceiveEveryObjectInOrderUntilTheEndMarker)
{
    MVThreadSafeQueue queue;
    constexpr int kCount = 2000;
    std::vector<int> received;
    std::thread consumer([&] {
        for (;;) {
            const QVariant object = queue.dequeueBeforeDate(QDateTime::currentDateTimeUtc().addSecs(30));
            if (!object.isValid() || isNullObject(object))
                return;
            received.push_back(object.toInt());
        }
    });
    for (int i = 0; i < kCount; ++i)
        queue.enqueue(i);
    queue.enqueue(nullObject());
    consumer.join();
    ASSERT_EQ(received.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(received[size_t(i)], i);
}

// MARK: - Serial operation queue

TEST(MVSerialOperationQueue, RunsOperationsOneAtATimeInTheOrderAddedWhateverTheirPriority)
{
    MVSerialOperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);

    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    platform::DispatchSemaphore completed(0);
    queue.setSuspended(true);  // all are added before any starts, so only the chain decides the order
    std::vector<std::shared_ptr<platform::Operation>> operations;
    for (int i = 0; i < 6; ++i) {
        auto operation = platform::Operation::create([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
        operation->setQueuePriority(i == 2 ? platform::Operation::Priority::VeryHigh
                                           : platform::Operation::Priority::VeryLow);
        operation->setCompletionBlock([&completed] { completed.signal(); });
        queue.addOperation(operation);
        operations.push_back(operation);
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    operations.back()->waitUntilFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(maxRunning.load(), 1);

    // Every completion still runs, and each has let go of its predecessor before it did.
    for (size_t i = 0; i < operations.size(); ++i)
        ASSERT_TRUE(completed.wait(10'000'000'000));
    for (const auto& operation : operations)
        EXPECT_TRUE(operation->dependencies().empty());
}
