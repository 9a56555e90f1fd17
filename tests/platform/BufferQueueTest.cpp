#include "platform/BufferQueue.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
