#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::DispatchQueue;
using platform::DispatchTime;
using namespace std::chrono_literals;

namespace {

constexpr auto kGenerous = 10s;  // only a broken implementation waits this long
constexpr std::int64_t kMs = 1'000'000;

// Counts how many blocks run at once and the most that ever did.
struct ConcurrencyProbe {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter()
    {
        const int n = ++now;
        int m = most.load();
        while (n > m && !most.compare_exchange_weak(m, n)) {
        }
    }
    void leave() { --now; }
};

}  // namespace

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInSubmissionOrderPerProducer)
{
    DispatchQueue queue(QStringLiteral("test.serial"));
    constexpr int kProducers = 4;
    constexpr int kBlocks = 500;
    ConcurrencyProbe probe;
    std::vector<std::pair<int, int>> seen;  // touched only on the queue
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBlocks; ++i) {
                queue.async([&, p, i] {
                    probe.enter();
                    seen.emplace_back(p, i);
                    probe.leave();
                });
            }
        });
    }
    for (auto& t : producers)
        t.join();
    const std::size_t count = queue.sync([&] { return seen.size(); });

    EXPECT_EQ(count, std::size_t(kProducers * kBlocks));
    EXPECT_EQ(probe.most.load(), 1);
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : seen) {
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
    }
}

TEST(DispatchQueue, SyncWaitsForEarlierBlocksAndRunsOnTheCallersThread)
{
    DispatchQueue queue(QStringLiteral("test.sync"));
    std::vector<int> order;
    queue.async([&] {
        std::this_thread::sleep_for(20ms);
        order.push_back(1);
    });
    const auto caller = std::this_thread::get_id();
    const auto ranOn = queue.sync([&] {
        order.push_back(2);
        return std::this_thread::get_id();
    });
    queue.async([&] { order.push_back(3); });
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranOn, caller);
}

TEST(DispatchQueue, IsCurrentAndLabelFollowNestedSync)
{
    DispatchQueue outer(QStringLiteral("test.outer"));
    DispatchQueue inner(QStringLiteral("test.inner"), platform::QoS::UserInteractive);
    EXPECT_FALSE(outer.isCurrent());
    EXPECT_NE(DispatchQueue::currentQueueLabel(), QStringLiteral("test.outer"));

    struct Seen {
        bool outerInOuter, innerInOuter, outerInInner, innerInInner;
        QString labelInOuter, labelInInner, labelAfterInner;
    };
    const Seen seen = outer.sync([&] {
        Seen s{};
        s.outerInOuter = outer.isCurrent();
        s.innerInOuter = inner.isCurrent();
        s.labelInOuter = DispatchQueue::currentQueueLabel();
        inner.sync([&] {
            s.outerInInner = outer.isCurrent();
            s.innerInInner = inner.isCurrent();
            s.labelInInner = DispatchQueue::currentQueueLabel();
        });
        s.labelAfterInner = DispatchQueue::currentQueueLabel();
        return s;
    });
    EXPECT_TRUE(seen.outerInOuter);
    EXPECT_FALSE(seen.innerInOuter);
    EXPECT_TRUE(seen.outerInInner);
    EXPECT_TRUE(seen.innerInInner);
    EXPECT_EQ(seen.labelInOuter, QStringLiteral("test.outer"));
    EXPECT_EQ(seen.labelInInner, QStringLiteral("test.inner"));
    EXPECT_EQ(seen.labelAfterInner, QStringLiteral("test.outer"));
    EXPECT_EQ(inner.qos(), platform::QoS::UserInteractive);

    std::promise<bool> globalCurrent;
    DispatchQueue::global().async([&] { globalCurrent.set_value(DispatchQueue::global().isCurrent()); });
    EXPECT_TRUE(globalCurrent.get_future().get());
}

// Each queue's block waits until every queue has started one: with a thread per runnable queue this ends; a
// pool that lets one queue wait for another's thread would hang.
TEST(DispatchQueue, SerialQueuesThatBlockDoNotStarveEachOther)
{
    constexpr int kQueues = 64;
    std::vector<DispatchQueue> queues;
    std::latch allStarted(kQueues);
    std::atomic<int> finished{0};
    for (int i = 0; i < kQueues; ++i)
        queues.emplace_back(QStringLiteral("test.blocking.%1").arg(i));
    for (auto& q : queues) {
        q.async([&] {
            allStarted.arrive_and_wait();
            ++finished;
        });
    }
    for (auto& q : queues)
        q.sync([] {});
    EXPECT_EQ(finished.load(), kQueues);
}

TEST(DispatchQueue, GlobalPoolRunsAtMostOneBlockPerCore)
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    ConcurrencyProbe probe;
    std::atomic<int> done{0};
    std::promise<void> allDone;
    const int blocks = 4 * cores;
    for (int i = 0; i < blocks; ++i) {
        DispatchQueue::global().async([&, blocks] {
            probe.enter();
            std::this_thread::sleep_for(2ms);
            probe.leave();
            if (++done == blocks)
                allDone.set_value();
        });
    }
    ASSERT_EQ(allDone.get_future().wait_for(kGenerous), std::future_status::ready);
    EXPECT_LE(probe.most.load(), cores);
    EXPECT_GE(probe.most.load(), 1);
}

TEST(DispatchQueue, SuspendHoldsBlocksUntilResume)
{
    DispatchQueue queue(QStringLiteral("test.suspend"));
    std::atomic<int> ran{0};
    queue.suspend();
    queue.suspend();
    for (int i = 0; i < 10; ++i)
        queue.async([&] { ++ran; });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ran.load(), 0);
    queue.resume();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ran.load(), 0) << "one resume per suspend";
    queue.resume();
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 10);
}

TEST(DispatchQueue, AfterRunsInDeadlineOrderAndNeverEarly)
{
    DispatchQueue queue(QStringLiteral("test.after"));
    std::mutex mutex;
    std::vector<std::pair<char, std::int64_t>> fired;
    std::promise<void> both;
    std::atomic<int> count{0};
    const std::int64_t start = DispatchTime::nowNs();
    const auto record = [&](char name) {
        return [&, name] {
            {
                std::lock_guard lock(mutex);
                fired.emplace_back(name, DispatchTime::nowNs());
            }
            if (++count == 2)
                both.set_value();
        };
    };
    queue.after(300 * kMs, record('a'));
    queue.asyncAfter(start + 100 * kMs, record('b'));
    queue.asyncAfter(DispatchTime::kForever, record('x'));
    ASSERT_EQ(both.get_future().wait_for(kGenerous), std::future_status::ready);
    std::lock_guard lock(mutex);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 'b');
    EXPECT_EQ(fired[1].first, 'a');
    EXPECT_GE(fired[0].second, start + 100 * kMs);
    EXPECT_GE(fired[1].second, start + 300 * kMs);
    EXPECT_LT(fired[1].second, start + 5000 * kMs);
}

TEST(DispatchQueue, ApplyCallsEveryIndexOnceAndNestsWithoutDeadlock)
{
    constexpr std::size_t kOuter = 32;
    constexpr std::size_t kInner = 100;
    std::vector<std::atomic<int>> hits(kOuter * kInner);
    DispatchQueue::apply(kOuter, [&](std::size_t i) {
        DispatchQueue::apply(kInner, [&](std::size_t j) { ++hits[i * kInner + j]; });
    });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h.load() == 1; }));
    DispatchQueue::apply(0, [](std::size_t) { FAIL(); });
}

// Every global thread waits for a block queued behind them; the pool must grow past its bound to run it.
TEST(DispatchQueue, GlobalThreadsBlockedInSyncDoNotDeadlockThePool)
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    DispatchQueue gate(QStringLiteral("test.gate"));
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> done{0};
    std::promise<void> allDone;
    gate.async([opened] { opened.wait(); });  // the gate is shut until the last global block runs
    for (int i = 0; i < cores; ++i) {
        DispatchQueue::global().async([&, cores] {
            gate.sync([] {});
            if (++done == cores + 1)
                allDone.set_value();
        });
    }
    DispatchQueue::global().async([&, cores] {
        open.set_value();
        if (++done == cores + 1)
            allDone.set_value();
    });
    EXPECT_EQ(allDone.get_future().wait_for(kGenerous), std::future_status::ready);
}

using DispatchQueueDeathTest = testing::Test;

TEST_F(DispatchQueueDeathTest, ExceptionInABlockEndsInTheAssertionHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DispatchQueue queue(QStringLiteral("test.throws"));
            queue.async([] { throw std::runtime_error("boom"); });
            queue.sync([] {});
            std::this_thread::sleep_for(5s);
        },
        "Uncaught exception \\(boom\\) in a block on queue \"test.throws\"");
}

TEST_F(DispatchQueueDeathTest, SyncOntoTheRunningQueueIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DispatchQueue queue(QStringLiteral("test.reentrant"));
            queue.sync([&] { queue.sync([] {}); });
        },
        "would deadlock");
}

class DispatchMainQueue : public testing::Test
{
protected:
    int argc = 1;
    char arg0[8] = "tests";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(DispatchMainQueue, BlocksFromOtherThreadsRunInOrderOnTheMainThread)
{
    const DispatchQueue main = DispatchQueue::main();
    EXPECT_TRUE(main.isCurrent());
    EXPECT_EQ(DispatchQueue::currentQueueLabel(), main.label());

    std::vector<int> order;  // touched on the main thread only
    bool allOnMain = true;
    std::thread worker([&] {
        EXPECT_FALSE(main.isCurrent());
        for (int i = 0; i < 200; ++i)
            main.async([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && QThread::currentThread() == app.thread();
            });
        // sync from another thread runs on the main thread, after what came before it
        const bool syncOnMain = main.sync([&] { return QThread::currentThread() == app.thread(); });
        EXPECT_TRUE(syncOnMain);
        main.async([&] { app.quit(); });
    });
    QTimer::singleShot(10000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST_F(DispatchMainQueue, SyncFromTheMainThreadRunsInline)
{
    const DispatchQueue main = DispatchQueue::main();
    int ran = 0;
    main.sync([&] { ran = main.sync([] { return 7; }); });
    EXPECT_EQ(ran, 7);
}

TEST_F(DispatchMainQueue, AfterOnTheMainQueueRunsFromTheEventLoop)
{
    const std::int64_t start = DispatchTime::nowNs();
    std::int64_t firedAt = 0;
    DispatchQueue::main().after(20 * kMs, [&] {
        firedAt = DispatchTime::nowNs();
        app.quit();
    });
    QTimer::singleShot(10000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_GE(firedAt, start + 20 * kMs);
}

// A drain event left in a destroyed application's queue must not leave the main queue stuck.
TEST(DispatchMainQueueLifetime, BlocksLeftByADestroyedApplicationRunInTheNextOne)
{
    int argc = 1;
    char arg0[] = "tests";
    char* argv[] = {arg0, nullptr};
    std::vector<int> order;
    {
        QCoreApplication first(argc, argv);
        DispatchQueue::main().async([&] { order.push_back(1); });
    }
    QCoreApplication second(argc, argv);
    DispatchQueue::main().async([&] {
        order.push_back(2);
        second.quit();
    });
    QTimer::singleShot(10000, &second, [&] { second.exit(1); });
    EXPECT_EQ(second.exec(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Work that reaches the main queue after the application has ended (the timer of an object that outlived it, a
// hand-over while the process exits) is not run and does not end the process; an application made later in the
// same process runs it, in order.
TEST(DispatchMainQueueLifetime, WorkArrivingAfterTheApplicationEndedWaitsUnrun)
{
    int argc = 1;
    char arg0[] = "tests";
    char* argv[] = {arg0, nullptr};
    std::vector<int> order;
    std::latch submitted(1);
    {
        QCoreApplication first(argc, argv);
        DispatchQueue::main().async([&] { order.push_back(1); });
        DispatchQueue::main().after(20 * kMs, [&] { order.push_back(2); });
        DispatchQueue::global().after(40 * kMs, [&] {
            DispatchQueue::main().async([&] { order.push_back(3); });
            submitted.count_down();
        });
    }
    submitted.wait();
    EXPECT_TRUE(order.empty());
    QCoreApplication second(argc, argv);
    DispatchQueue::main().async([&] {
        order.push_back(4);
        second.quit();
    });
    QTimer::singleShot(10000, &second, [&] { second.exit(1); });
    EXPECT_EQ(second.exec(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}
