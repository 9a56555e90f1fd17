#include "foundation/GCDCoalescer.h"
#include "foundation/GCDKeyedCoalescer.h"
#include "foundation/MVDispatchHelpers.h"
#include "foundation/MVNotificationQueue.h"
#include "foundation/MVThrottlingDispatcher.h"
#include "foundation/OperationAdditions.h"

#include "platform/DispatchSemaphore.h"
#include "platform/HostTime.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kWaitNs = 10'000'000'000;  // a bound for waits that should end at once

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times at which blocks ran, by tag, in the order they ran.
class RunLog
{
public:
    explicit RunLog(Clock::time_point start) : m_start(start) {}
    platform::DispatchBlock block(int tag, platform::DispatchSemaphore* done = nullptr)
    {
        return [this, tag, done] {
            {
                std::lock_guard lock(m_mutex);
                m_runs.emplace_back(tag, secondsSince(m_start));
            }
            if (done)
                done->signal();
        };
    }
    std::vector<std::pair<int, double>> runs() const
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

private:
    Clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, double>> m_runs;
};

}  // namespace

// MARK: - __AllowOnceEvery

TEST(AllowOnceEvery, RunsOnlyWhenMoreThanTheIntervalPassedSinceTheLastRun)
{
    std::atomic<double> lastRun{0};
    std::vector<double> ran;
    // Times in seconds since the reference date, with an interval of 5 s.
    const std::vector<std::pair<double, bool>> calls{
        {100.0, true},   // the last-run time starts at 0, so the first call runs
        {103.0, false},  // too soon
        {105.0, false},  // exactly the interval: the test is strictly greater
        {105.5, true},
        {108.0, false},  // measured from the last run (105.5), not from the last call
        {110.6, true},
    };
    for (const auto& [now, runs] : calls) {
        bool didRun = false;
        foundation::detail::allowOnceEvery([&] { didRun = true; }, &lastRun, 5.0, now);
        EXPECT_EQ(didRun, runs) << "at " << now;
        if (runs) {
            EXPECT_EQ(lastRun.load(), now);
        }
    }
}

TEST(AllowOnceEvery, UsesTheWallClockAndRunsOnceForThreadsArrivingTogether)
{
    const double now = foundation::timeIntervalSinceReferenceDate();
    EXPECT_GT(now, 7.0e8) << "seconds since 2001, not since boot";
    EXPECT_LT(std::abs(now - (QDateTime::currentSecsSinceEpoch() - 978307200.0)), 5.0);

    std::atomic<double> lastRun{0};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { __AllowOnceEvery([&] { ++runs; }, &lastRun, 60.0); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
}

// MARK: - Coalesced blocks

TEST(MVEnqueueCoalescedBlock, ABlockEnqueuedWhileAnotherWaitsReplacesIt)
{
    static const int key = 0;
    const platform::DispatchQueue queue = platform::DispatchQueue::global();
    platform::DispatchSemaphore aStarted(0), releaseA(0), cDone(0);
    std::atomic<bool> bRan{false};
    std::atomic<bool> aRunning{false}, overlapped{false};
    MVEnqueueCoalescedBlock(&key, queue, [&] {
        aRunning = true;
        aStarted.signal();
        releaseA.wait(kWaitNs);
        aRunning = false;
    });
    ASSERT_TRUE(aStarted.wait(kWaitNs));
    MVEnqueueCoalescedBlock(&key, queue, [&] { bRan = true; });
    MVEnqueueCoalescedBlock(&key, queue, [&] {
        overlapped = aRunning.load();
        cDone.signal();
    });
    releaseA.signal();
    ASSERT_TRUE(cDone.wait(kWaitNs));
    EXPECT_FALSE(bRan.load());
    EXPECT_FALSE(overlapped.load()) << "blocks of one key never overlap, even on a concurrent queue";
}

TEST(MVEnqueueCoalescedBlock, CancellingWhileABlockRunsLetsItFinishAndNothingFollows)
{
    static const int key = 0;
    static const int otherKey = 0;
    const platform::DispatchQueue queue(QStringLiteral("coalesced"));
    platform::DispatchSemaphore aStarted(0), releaseA(0);
    std::atomic<bool> aFinished{false}, cRan{false}, otherRan{false};
    MVEnqueueCoalescedBlock(&key, queue, [&] {
        aStarted.signal();
        releaseA.wait(kWaitNs);
        aFinished = true;
    });
    ASSERT_TRUE(aStarted.wait(kWaitNs));
    MVEnqueueCoalescedBlock(&key, queue, [&] { cRan = true; });
    MVCancelEnqueuedBlock(&key);
    MVEnqueueCoalescedBlock(&otherKey, queue, [&] { otherRan = true; });
    releaseA.signal();
    // The first sync waits for A, which would hand a follower to the queue before it ends; the second waits
    // for that follower.
    queue.sync([] {});
    queue.sync([] {});
    EXPECT_TRUE(aFinished.load());
    EXPECT_FALSE(cRan.load());
    EXPECT_TRUE(otherRan.load()) << "other keys are not touched";
}

TEST(MVEnqueueCoalescedBlock, CancellingAllEnqueuedBlocksDropsEveryWaitingBlock)
{
    static const int first = 0, second = 0;
    const platform::DispatchQueue queue(QStringLiteral("coalesced"));
    platform::DispatchSemaphore started(0), release(0);
    std::atomic<int> followers{0};
    queue.async([&] {
        started.signal();
        release.wait(kWaitNs);
    });
    ASSERT_TRUE(started.wait(kWaitNs));
    // Both wait behind the block above on the serial queue: their keys are running, so these wait in the table.
    MVEnqueueCoalescedBlock(&first, queue, [] {});
    MVEnqueueCoalescedBlock(&second, queue, [] {});
    MVEnqueueCoalescedBlock(&first, queue, [&] { ++followers; });
    MVEnqueueCoalescedBlock(&second, queue, [&] { ++followers; });
    MVCancelEnqueuedBlock(MVAllEnqueuedBlocks);
    release.signal();
    queue.sync([] {});
    queue.sync([] {});
    EXPECT_EQ(followers.load(), 0);
}

struct EnqueueMisuse
{
    const char* label;
    bool nullKey, nullQueue, nullBlock;
    const char* reason;
};

class MVEnqueueCoalescedBlockMisuse : public testing::TestWithParam<EnqueueMisuse> {};

TEST_P(MVEnqueueCoalescedBlockMisuse, RaisesAndEnqueuesNothing)
{
    static const int key = 0;
    const EnqueueMisuse& c = GetParam();
    std::atomic<bool> ran{false};
    platform::DispatchBlock block;
    if (!c.nullBlock)
        block = [&] { ran = true; };
    const platform::DispatchQueue queue = c.nullQueue ? platform::DispatchQueue() : platform::DispatchQueue(QStringLiteral("q"));
    try {
        MVEnqueueCoalescedBlock(c.nullKey ? MVAllEnqueuedBlocks : &key, queue, block);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), platform::NSInvalidArgumentException);
        EXPECT_EQ(exception.reason(), QString::fromUtf8(c.reason));
    }
    if (!c.nullQueue)
        queue.sync([] {});
    EXPECT_FALSE(ran.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVEnqueueCoalescedBlockMisuse,
    testing::Values(EnqueueMisuse{"NullKey", true, false, false, "MVEnqueueCoalescedBlock key cannot be MVAllEnqueuedBlocks"},
                    EnqueueMisuse{"NullQueue", false, true, false, "MVEnqueueCoalescedBlock queue cannot be nil"},
                    EnqueueMisuse{"NullBlock", false, false, true, "MVEnqueueCoalescedBlock block cannot be nil"}),
    [](const testing::TestParamInfo<EnqueueMisuse>& info) { return info.param.label; });

// MARK: - Delay coalescers

TEST(GCDCoalescer, OnlyTheLastOfABurstRunsTheDelayAfterIt)
{
    const Clock::time_point start = Clock::now();
    RunLog log(start);
    platform::DispatchSemaphore done(0);
    const platform::DispatchQueue queue(QStringLiteral("coalescer"));
    double lastCall = 0;
    {
        GCDCoalescer coalescer;
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(50ms);
            lastCall = secondsSince(start);
            coalescer.dispatchOn(queue, 0.3, log.block(i, &done));
        }
        EXPECT_EQ(coalescer.count(), 3u);
    }  // the coalescer may go before its blocks fire
    ASSERT_TRUE(done.wait(kWaitNs));
    std::this_thread::sleep_for(100ms);
    const auto runs = log.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 2);
    EXPECT_GE(runs[0].second - lastCall, 0.29);
}

TEST(GCDKeyedCoalescer, RunsTheLastBlockOfEachKeyAndGrowsItsCountersBySixteen)
{
    RunLog log(Clock::now());
    platform::DispatchSemaphore done(0);
    const platform::DispatchQueue queue(QStringLiteral("keyed"));
    GCDKeyedCoalescer coalescer;
    EXPECT_EQ(coalescer.capacity(), 16u);
    for (int i = 0; i < 4; ++i)
        coalescer.dispatch(i % 2 ? QStringLiteral("b") : QStringLiteral("a"), queue, 0.2, log.block(i, &done));
    ASSERT_TRUE(done.wait(kWaitNs));
    ASSERT_TRUE(done.wait(kWaitNs));
    queue.sync([] {});
    std::vector<int> tags;
    for (const auto& run : log.runs())
        tags.push_back(run.first);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{2, 3}));

    for (int key = 0; key < 15; ++key)
        coalescer.dispatch(key, queue, 0, [] {});
    EXPECT_EQ(coalescer.capacity(), 32u) << "the 17th key grows the array";
    coalescer.dispatch(0, queue, 0, [] {});
    EXPECT_EQ(coalescer.capacity(), 32u) << "a known key takes no new counter";
}

// MARK: - Throttling dispatcher

TEST(MVThrottlingDispatcher, BetweenStartsRunsTheFirstAtOnceAndTheLastOneIntervalLater)
{
    const Clock::time_point start = Clock::now();
    RunLog log(start);
    platform::DispatchSemaphore done(0);
    const platform::DispatchQueue queue(QStringLiteral("execution"));
    // A long interval against short sleeps, so a loaded machine that oversleeps by a few hundred milliseconds
    // still dispatches all three inside one interval.
    MVThrottlingDispatcher dispatcher(queue, 1.0, 0);
    dispatcher.dispatch(log.block(0, &done));
    std::this_thread::sleep_for(60ms);
    dispatcher.dispatch(log.block(1, &done));
    std::this_thread::sleep_for(90ms);
    dispatcher.dispatch(log.block(2, &done));
    ASSERT_TRUE(done.wait(kWaitNs));
    ASSERT_TRUE(done.wait(kWaitNs));
    std::this_thread::sleep_for(1100ms);  // the interval after the last start passes with nothing pending
    const auto runs = log.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_LT(runs[0].second, 0.5);
    EXPECT_EQ(runs[1].first, 2);
    EXPECT_GE(runs[1].second - runs[0].second, 0.99);

    // Quiet again: the next block runs at once.
    const Clock::time_point quiet = Clock::now();
    dispatcher.dispatch([&] { done.signal(); });
    ASSERT_TRUE(done.wait(kWaitNs));
    EXPECT_LT(secondsSince(quiet), 0.5);
}

TEST(MVThrottlingDispatcher, BetweenExecutionsWaitsTheIntervalAfterTheEndOfARun)
{
    const Clock::time_point start = Clock::now();
    RunLog log(start);
    platform::DispatchSemaphore done(0);
    const platform::DispatchQueue queue(QStringLiteral("execution"));
    MVThrottlingDispatcher dispatcher(queue, 0.2, 1);
    dispatcher.dispatch([&] {
        log.block(0)();
        std::this_thread::sleep_for(400ms);
    });
    std::this_thread::sleep_for(100ms);
    dispatcher.dispatch(log.block(1, &done));
    ASSERT_TRUE(done.wait(kWaitNs));
    const auto runs = log.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LT(runs[0].second, 0.1);
    EXPECT_GE(runs[1].second - runs[0].second, 0.59) << "0.4 s of work, then the 0.2 s interval";
}

TEST(MVThrottlingDispatcher, OtherModesRunNothingAndDestructionDropsAWaitingBlock)
{
    const platform::DispatchQueue queue(QStringLiteral("execution"));
    std::atomic<int> runs{0};
    {
        MVThrottlingDispatcher other(queue, 0.05, 2);
        other.dispatch([&] { ++runs; });
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_EQ(runs.load(), 0);

    platform::DispatchSemaphore first(0);
    {
        MVThrottlingDispatcher dispatcher(queue, 10.0, 0);
        dispatcher.dispatch([&] { first.signal(); });
        ASSERT_TRUE(first.wait(kWaitNs));
        dispatcher.dispatch([&] { ++runs; });  // waits 10 s for its turn
    }
    std::this_thread::sleep_for(100ms);
    queue.sync([] {});
    EXPECT_EQ(runs.load(), 0);
}

// MARK: - Notification queue

struct QueuedNotification
{
    const char* name;
    int object;  // 0: none; otherwise an identity
    int tag;
};

struct CoalesceCase
{
    const char* label;
    unsigned mask;
    std::vector<QueuedNotification> enqueued;
    std::vector<int> postedTags;
};

class MVNotificationQueueCoalescing : public testing::TestWithParam<CoalesceCase> {};

TEST_P(MVNotificationQueueCoalescing, PostsTheBatchInOrder)
{
    static const int objects[3] = {};
    platform::NotificationCenter center;
    platform::OperationQueue postingQueue;
    std::vector<int> posted;  // the posting operations run one batch at a time
    center.addObserver(QString(), nullptr, [&](const platform::Notification& notification) {
        posted.push_back(notification.userInfo().value(QStringLiteral("tag")).toInt());
    });
    MVNotificationQueue queue(center, postingQueue);
    postingQueue.setSuspended(true);  // everything is enqueued before the posting operation runs
    for (const QueuedNotification& n : GetParam().enqueued)
        queue.enqueueNotificationName(QString::fromUtf8(n.name), n.object ? &objects[n.object] : nullptr,
                                      {{QStringLiteral("tag"), n.tag}}, GetParam().mask);
    EXPECT_EQ(postingQueue.operationCount(), 1u) << "one posting operation per batch";
    EXPECT_NE(queue.operation(), nullptr);
    postingQueue.setSuspended(false);
    postingQueue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(posted, GetParam().postedTags);
    EXPECT_EQ(queue.operation(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVNotificationQueueCoalescing,
    testing::Values(
        CoalesceCase{"OnName", 1, {{"a", 1, 1}, {"b", 1, 2}, {"a", 2, 3}}, {3, 2}},
        CoalesceCase{"None", 0, {{"a", 1, 1}, {"b", 1, 2}, {"a", 2, 3}}, {1, 2, 3}},
        CoalesceCase{"OnSender", 2, {{"a", 1, 1}, {"b", 2, 2}, {"c", 1, 3}}, {3, 2}},
        CoalesceCase{"OnBoth", 3, {{"a", 1, 1}, {"a", 2, 2}, {"a", 1, 3}, {"b", 1, 4}}, {3, 2, 4}},
        CoalesceCase{"UnknownMaskAppends", 7, {{"a", 1, 1}, {"a", 1, 2}}, {1, 2}}),
    [](const testing::TestParamInfo<CoalesceCase>& info) { return info.param.label; });

TEST(MVNotificationQueue, NotificationsEnqueuedWhileABatchPostsGoIntoTheNext)
{
    platform::NotificationCenter center;
    platform::OperationQueue postingQueue;
    std::vector<QString> posted;  // one batch at a time
    platform::DispatchSemaphore secondPosted(0);
    MVNotificationQueue queue(center, postingQueue);
    center.addObserver(QString(), nullptr, [&](const platform::Notification& notification) {
        posted.push_back(notification.name());
        if (notification.name() == QLatin1String("first"))
            queue.enqueueNotificationName(QStringLiteral("second"), nullptr, {}, 0);
        else
            secondPosted.signal();
    });
    queue.enqueueNotificationName(QStringLiteral("first"), nullptr, {}, 0);
    ASSERT_TRUE(secondPosted.wait(kWaitNs));
    postingQueue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(posted, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
}

// MARK: - Generate and process

TEST(MVGenerateAndProcess, ProcessesEveryItemInOrderAndCallsTheGeneratorOnceMore)
{
    for (const int count : {0, 3, 50}) {
        std::atomic<int> generated{0};
        std::vector<int> processed;  // the processor runs once at a time
        MVGenerateAndProcess(
            [&]() -> QVariant {
                const int n = generated++;
                return n < count ? QVariant(n + 1) : QVariant();
            },
            [&](const QVariant& item) { processed.push_back(item.toInt()); });
        EXPECT_EQ(generated.load(), count + 1);
        ASSERT_EQ(processed.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(processed[size_t(i)], i + 1);
    }
}

TEST(MVGenerateAndProcess, GeneratesTheNextItemWhileTheLastIsProcessed)
{
    std::atomic<bool> processing{false};
    std::atomic<int> overlaps{0};
    int n = 0;
    MVGenerateAndProcess(
        [&]() -> QVariant {
            std::this_thread::sleep_for(5ms);
            if (processing)
                ++overlaps;
            return ++n <= 5 ? QVariant(n) : QVariant();
        },
        [&](const QVariant&) {
            processing = true;
            std::this_thread::sleep_for(30ms);
            processing = false;
        });
    EXPECT_GE(overlaps.load(), 3);
}

// MARK: - Operation and notification additions

TEST(OperationAdditions, BlockOperationsWaitForTheirDependenciesAndCarryACost)
{
    platform::OperationQueue& queue = foundation::defaultOperationQueue();
    EXPECT_EQ(&queue, &foundation::defaultOperationQueue());

    std::mutex mutex;
    std::vector<int> order;
    auto first = platform::Operation::create([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    auto second = foundation::addOperationWithBlock(queue, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
    }, {first});
    queue.addOperation(first);
    second->waitUntilFinished();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    EXPECT_EQ(foundation::cost(first), 0);
    foundation::setCost(first, 42);
    foundation::setCost(second, -3);
    EXPECT_EQ(foundation::cost(first), 42);
    EXPECT_EQ(foundation::cost(second), -3);
    first.reset();
    EXPECT_EQ(foundation::cost(platform::Operation::create([] {})), 0) << "a new operation has no cost";
}

class PostOnMainThread : public testing::Test
{
protected:
    int argc = 1;
    char arg0[8] = "tests";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(PostOnMainThread, PostsOnTheMainThreadAndReturnsAfterwards)
{
    platform::NotificationCenter center;
    const int sender = 0;
    std::vector<bool> onMain;
    QVariantMap received;
    center.addObserver(QStringLiteral("n"), &sender, [&](const platform::Notification& notification) {
        onMain.push_back(QThread::currentThread() == app.thread());
        received = notification.userInfo();
    });
    foundation::postNotificationOnMainThreadName(center, QStringLiteral("n"), &sender, {{QStringLiteral("k"), 1}});
    ASSERT_EQ(onMain.size(), 1u) << "on the main thread it posts at once";

    std::thread worker([&] {
        foundation::postNotificationOnMainThreadName(center, QStringLiteral("n"), &sender, {{QStringLiteral("k"), 2}});
        EXPECT_EQ(received.value(QStringLiteral("k")), QVariant(2)) << "returns once posted";
        QMetaObject::invokeMethod(&app, [this] { app.quit(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(10000, &app, [this] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST(OnceEvery, FollowsTheHostClockAndLetsTheFirstCallThrough)
{
    // One second is 24,000,000 ticks of this timebase.
    platform::HostTime::ScopedTestClock clock({125, 3}, 1'000'000);
    foundation::OnceEvery throttle(500);
    EXPECT_TRUE(throttle.allow());
    EXPECT_FALSE(throttle.allow());
    platform::HostTime::advanceTestNow(12'000'000);  // exactly the interval: not more than it
    EXPECT_FALSE(throttle.allow());
    platform::HostTime::advanceTestNow(1);
    EXPECT_TRUE(throttle.allow());
    EXPECT_FALSE(throttle.allow());
}
