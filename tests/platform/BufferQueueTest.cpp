#include "platform/BufferQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using platform::BufferQueue;
using platform::MediaTime;
using platform::SampleBuffer;

namespace {

std::shared_ptr<SampleBuffer> sample(std::int64_t ptsMs, std::int64_t durationMs = 10, std::size_t bytes = 100)
{
    return SampleBuffer::create(MediaTime(ptsMs, 1000), MediaTime(durationMs, 1000), bytes);
}

TEST(SampleBuffer, PayloadAnswersOnlyItsOwnType)
{
    struct Frame {
        int number;
    };
    const auto buffer = SampleBuffer::create(MediaTime(1, 30), MediaTime(1, 30), 64, std::make_shared<Frame>(Frame{7}));
    ASSERT_TRUE(buffer->hasPayload());
    ASSERT_NE(buffer->payload<Frame>(), nullptr);
    EXPECT_EQ(buffer->payload<Frame>()->number, 7);
    EXPECT_EQ(buffer->payload<int>(), nullptr);
    EXPECT_EQ(buffer->totalSampleSize(), 64u);
    EXPECT_EQ(buffer->presentationTimeStamp(), MediaTime(1, 30));
    EXPECT_FALSE(sample(0)->hasPayload());
}

TEST(BufferQueue, KeepsArrivalOrderAndAnswersTotals)
{
    BufferQueue queue(8);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.duration(), MediaTime::zero());
    EXPECT_FALSE(queue.firstPresentationTimeStamp().isValid());

    // Unsorted: arrival order, while the first presentation time is the earliest of all.
    for (const std::int64_t pts : {30, 10, 20})
        ASSERT_EQ(queue.enqueue(sample(pts, 10, std::size_t(pts))), BufferQueue::kNoError);
    EXPECT_EQ(queue.count(), 3u);
    EXPECT_EQ(queue.totalSize(), 60u);
    EXPECT_EQ(queue.duration(), MediaTime(30, 1000));
    EXPECT_EQ(queue.firstPresentationTimeStamp(), MediaTime(10, 1000));

    EXPECT_EQ(queue.dequeue()->presentationTimeStamp(), MediaTime(30, 1000));
    EXPECT_EQ(queue.totalSize(), 30u);
    EXPECT_EQ(queue.dequeue()->presentationTimeStamp(), MediaTime(10, 1000));
    EXPECT_EQ(queue.dequeue()->presentationTimeStamp(), MediaTime(20, 1000));
    EXPECT_EQ(queue.dequeue(), nullptr);
    EXPECT_EQ(queue.totalSize(), 0u);
}

TEST(BufferQueue, RefusesWithThePlatformStatuses)
{
    BufferQueue queue(2);
    EXPECT_EQ(queue.enqueue(nullptr), BufferQueue::kRequiredParameterMissing);
    EXPECT_EQ(queue.enqueue(sample(0)), BufferQueue::kNoError);
    EXPECT_EQ(queue.enqueue(sample(1)), BufferQueue::kNoError);
    EXPECT_EQ(queue.enqueue(sample(2)), -12764);
    EXPECT_EQ(queue.count(), 2u);

    queue.markEndOfData();
    EXPECT_TRUE(queue.containsEndOfData());
    EXPECT_FALSE(queue.isAtEndOfData());
    queue.dequeue();
    EXPECT_EQ(queue.enqueue(sample(3)), BufferQueue::kEnqueueAfterEndOfData);
    queue.dequeue();
    EXPECT_TRUE(queue.isAtEndOfData());

    queue.reset();
    EXPECT_FALSE(queue.containsEndOfData());
    EXPECT_FALSE(queue.isAtEndOfData());
    EXPECT_EQ(queue.enqueue(sample(4)), BufferQueue::kNoError);
}

TEST(BufferQueue, DataReadyTriggerFiresWhenTheQueueStopsBeingEmpty)
{
    BufferQueue queue(0);
    int fired = 0;
    const auto token = queue.installTrigger(BufferQueue::TriggerCondition::WhenDataBecomesReady, [&] {
        ++fired;
        EXPECT_EQ(queue.count(), 1u);  // the callback may call back into the queue
    });
    queue.enqueue(sample(0));
    queue.enqueue(sample(1));
    EXPECT_EQ(fired, 1);
    queue.dequeue();
    queue.dequeue();
    queue.enqueue(sample(2));
    EXPECT_EQ(fired, 2);

    queue.reset();
    EXPECT_EQ(queue.removeTrigger(token), BufferQueue::kNoError);
    EXPECT_EQ(queue.removeTrigger(token), BufferQueue::kInvalidTriggerToken);
    queue.enqueue(sample(3));
    EXPECT_EQ(fired, 2);
}

TEST(BufferQueue, ProducersAndConsumersOnTheirOwnThreadsLoseNothing)
{
    BufferQueue queue(16);
    constexpr int kPerProducer = 2000;
    std::atomic<int> consumed{0};
    std::atomic<std::size_t> bytes{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i) {
                while (queue.enqueue(sample(i, 1, 3)) == BufferQueue::kQueueIsFull)
                    std::this_thread::yield();
            }
        });
    }
    std::thread consumer([&] {
        while (producing.load() || !queue.isEmpty()) {
            if (auto buffer = queue.dequeue()) {
                ++consumed;
                bytes += buffer->totalSampleSize();
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (auto& producer : producers)
        producer.join();
    producing = false;
    consumer.join();
    EXPECT_EQ(consumed.load(), 3 * kPerProducer);
    EXPECT_EQ(bytes.load(), std::size_t(3 * kPerProducer * 3));
    EXPECT_EQ(queue.totalSize(), 0u);
}

// The waiting forms end as soon as what they wait for happens on another thread, long before their time-out,
// or when the queue ends their wait without it.
struct WaitCase {
    const char* name;
    bool startFull;                            // capacity 1 holding one buffer, else empty
    int wait;                                  // 0: dequeueWaitingForBuffer, 1: enqueueWaitingForRoom, 2: waitForChangeSince
    void (*act)(BufferQueue& queue);           // done on this thread while the wait runs, as often as it takes
    bool expectBuffer;                         // dequeue: a buffer came; enqueue: it went in
    BufferQueue::Status expectStatus;          // enqueue only
};

class BufferQueueWait : public testing::TestWithParam<WaitCase>
{
};

TEST_P(BufferQueueWait, EndsWhenTheQueueChangesNotAtTheTimeOut)
{
    const WaitCase& c = GetParam();
    constexpr auto kTimeout = std::chrono::seconds(20);
    BufferQueue queue(1);
    if (c.startFull)
        ASSERT_EQ(queue.enqueue(sample(0)), BufferQueue::kNoError);
    const std::uint64_t seen = queue.changes();
    std::promise<void> waiting;
    auto result = std::async(std::launch::async, [&] {
        waiting.set_value();
        const auto start = std::chrono::steady_clock::now();
        BufferQueue::Status status = BufferQueue::kNoError;
        bool buffer = false;
        if (c.wait == 0)
            buffer = queue.dequeueWaitingForBuffer(kTimeout) != nullptr;
        else if (c.wait == 1)
            buffer = (status = queue.enqueueWaitingForRoom(sample(1), kTimeout)) == BufferQueue::kNoError;
        else
            queue.waitForChangeSince(seen, kTimeout);
        return std::make_tuple(buffer, status, std::chrono::steady_clock::now() - start);
    });
    waiting.get_future().wait();
    // Acted on again until the waiter returns: an act that came before the waiter began to wait is not lost.
    do
        c.act(queue);
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    const auto [buffer, status, elapsed] = result.get();
    EXPECT_LT(elapsed, kTimeout / 2);
    EXPECT_EQ(buffer, c.expectBuffer);
    if (c.wait == 1)
        EXPECT_EQ(status, c.expectStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BufferQueueWait,
    testing::Values(
        WaitCase{"BufferArrives", false, 0, [](BufferQueue& q) { q.enqueue(sample(5)); }, true, 0},
        WaitCase{"EndOfDataWhileEmpty", false, 0, [](BufferQueue& q) { q.markEndOfData(); }, false, 0},
        WaitCase{"WokenWhileEmpty", false, 0, [](BufferQueue& q) { q.wakeWaiters(); }, false, 0},
        WaitCase{"RoomComes", true, 1, [](BufferQueue& q) { q.dequeue(); }, true, BufferQueue::kNoError},
        WaitCase{"EndOfDataWhileFull", true, 1, [](BufferQueue& q) { q.markEndOfData(); }, false,
                 BufferQueue::kEnqueueAfterEndOfData},
        WaitCase{"ResetWhileFull", true, 1, [](BufferQueue& q) { q.reset(); }, true, BufferQueue::kNoError},
        WaitCase{"WokenWhileFull", true, 1, [](BufferQueue& q) { q.wakeWaiters(); }, false, BufferQueue::kQueueIsFull},
        WaitCase{"ChangeByDequeue", true, 2, [](BufferQueue& q) { q.dequeue(); }, false, 0},
        WaitCase{"ChangeByEnqueue", false, 2, [](BufferQueue& q) { q.enqueue(sample(5)); }, false, 0}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Nothing happening: each wait gives up after its time-out with nothing done.
TEST(BufferQueue, WaitsGiveUpAtTheirTimeOut)
{
    constexpr auto kTimeout = std::chrono::milliseconds(30);
    BufferQueue empty(1);
    EXPECT_EQ(empty.dequeueWaitingForBuffer(kTimeout), nullptr);
    BufferQueue full(1);
    ASSERT_EQ(full.enqueue(sample(0)), BufferQueue::kNoError);
    EXPECT_EQ(full.enqueueWaitingForRoom(sample(1), kTimeout), BufferQueue::kQueueIsFull);
    EXPECT_EQ(full.count(), 1u);
}

}  // namespace
