#include "app/store/pools/SampleBufferQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

using platform::BufferQueue;
using platform::MediaTime;
using platform::SampleBuffer;

namespace {

std::shared_ptr<SampleBuffer> sample(std::int64_t ptsMs)
{
    return SampleBuffer::create(MediaTime(ptsMs, 1000), MediaTime(10, 1000), 100);
}

// Counts handler runs and lets the test wait for them.
class RunCounter
{
public:
    std::function<void()> handler(std::function<void()> body = {})
    {
        return [this, body] {
            if (body)
                body();
            std::lock_guard lock(m_mutex);
            ++m_runs;
            m_changed.notify_all();
        };
    }
    int runs()
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    bool waitForRuns(int atLeast)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_runs >= atLeast; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_runs = 0;
};

// Every handler run caused so far has ended when this returns.
void settle(SampleBufferQueue& queue)
{
    queue.dispatchQueue().sync([] {});
    queue.dispatchQueue().sync([] {});
}

TEST(SampleBufferQueue, HandlerDrainsOnItsOwnQueueInArrivalOrder)
{
    SampleBufferQueue queue(200);
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::int64_t> received;
    bool sawEnd = false;
    QString label;
    std::thread::id handlerThread;
    queue.setBufferAvailableHandler([&] {
        std::lock_guard lock(mutex);
        label = platform::DispatchQueue::currentQueueLabel();
        handlerThread = std::this_thread::get_id();
        while (auto buffer = queue.dequeue())
            received.push_back(buffer->presentationTimeStamp().value());
        if (queue.isAtEndOfData()) {
            sawEnd = true;
            done.notify_all();
        }
    });

    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(queue.enqueue(sample(i)), BufferQueue::kNoError);
        queue.markEndOfData();
    });
    producer.join();

    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return sawEnd; }));
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], i);
    EXPECT_EQ(label, QStringLiteral("SampleBufferQueue buffer available"));
    EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST(SampleBufferQueue, FullQueueAnswersQueueIsFullAndStillWakesTheHandler)
{
    SampleBufferQueue queue;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(queue.enqueue(sample(i)), BufferQueue::kNoError);
    settle(queue);  // the runs so far met no handler

    RunCounter counter;
    queue.setBufferAvailableHandler(counter.handler());
    settle(queue);
    EXPECT_EQ(counter.runs(), 0) << "setting a handler must not run it by itself";

    EXPECT_EQ(queue.enqueue(sample(30)), -12764);
    EXPECT_TRUE(counter.waitForRuns(1));
    EXPECT_EQ(queue.count(), 30u);
    EXPECT_EQ(queue.totalSize(), 3000u);
    EXPECT_EQ(queue.duration(), MediaTime(300, 1000));
    EXPECT_EQ(queue.firstPTS(), MediaTime(0, 1000));
}

TEST(SampleBufferQueue, EndOfDataHoldsUntilAFlushAndReset)
{
    SampleBufferQueue queue;
    queue.enqueue(sample(0));
    queue.markEndOfData();
    EXPECT_TRUE(queue.containsEndOfData());
    EXPECT_FALSE(queue.isAtEndOfData());
    EXPECT_EQ(queue.enqueue(sample(1)), BufferQueue::kEnqueueAfterEndOfData);
    EXPECT_NE(queue.dequeue(), nullptr);
    EXPECT_TRUE(queue.isAtEndOfData());

    queue.flushAndReset();
    EXPECT_FALSE(queue.containsEndOfData());
    EXPECT_FALSE(queue.isAtEndOfData());
    EXPECT_EQ(queue.enqueue(sample(2)), BufferQueue::kNoError);

    queue.markEndOfData();
    queue.reset();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.containsEndOfData());
}

TEST(SampleBufferQueue, FlushAndResetReturnsAfterTheRunsItCaused)
{
    SampleBufferQueue queue;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    RunCounter counter;
    queue.setBufferAvailableHandler(counter.handler([&] {
        ++started;
        // Slow enough that flushAndReset's signals arrive while this run is under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++finished;
    }));
    queue.enqueue(sample(0));
    queue.enqueue(sample(1));
    while (started.load() == 0)
        std::this_thread::yield();

    queue.flushAndReset();
    // The run under way, and the one the flush's signals merged into, have both ended.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(started.load(), finished.load());
    EXPECT_TRUE(queue.isEmpty());
}

TEST(SampleBufferQueue, NoHandlerMeansNoRuns)
{
    SampleBufferQueue queue;
    RunCounter counter;
    queue.setBufferAvailableHandler(counter.handler());
    queue.enqueue(sample(0));
    ASSERT_TRUE(counter.waitForRuns(1));
    settle(queue);
    const int runs = counter.runs();

    queue.setBufferAvailableHandler({});
    EXPECT_FALSE(queue.bufferAvailableHandler());
    queue.enqueue(sample(1));
    queue.markEndOfData();
    settle(queue);
    EXPECT_EQ(counter.runs(), runs);
}

}  // namespace
