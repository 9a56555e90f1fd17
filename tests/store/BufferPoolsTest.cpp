#include "app/store/pools/MVCapacityQueue.h"
#include "app/store/pools/MVThreadSafePool.h"
#include "app/store/pools/PLBufferPool.h"
#include "app/store/pools/XRBufferPool.h"
#include "platform/HostTime.h"

#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::HostTime;

namespace {

using storetest::caseName;

constexpr std::uint64_t kSecond = 1'000'000'000;

// Long enough that a borrower that should block has certainly reached its wait.
constexpr auto kSettle = 100ms;

TEST(PLBufferPool, RoundsNewBuffersToPagesAndReusesThem)
{
    auto pool = PLBufferPool::create(5.0);
    PLBuffer* first = nullptr;
    {
        std::shared_ptr<PLBuffer> buffer = pool->makeBufferOfSize(5000);
        EXPECT_EQ(buffer->bufferSize(), 8192u);
        EXPECT_TRUE(buffer->inUse());
        EXPECT_EQ(buffer->pool(), pool);
        EXPECT_EQ(buffer->buffer()[8191], 0);
        first = buffer.get();
        std::shared_ptr<PLBuffer> second = buffer;  // a second holder: releasing one gives nothing back
        buffer.reset();
        EXPECT_EQ(pool->usedBufferCount(), 1u);
    }
    EXPECT_EQ(pool->usedBufferCount(), 0u);
    EXPECT_EQ(pool->availableBufferCount(), 1u);

    std::shared_ptr<PLBuffer> again = pool->makeBufferOfSize(8000);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(pool->availableBufferCount(), 0u);
}

TEST(PLBufferPool, BestFitTakesTheLaterOfEquallySmallBuffers)
{
    auto pool = PLBufferPool::create(5.0);
    auto a = pool->makeBufferOfSize(12288);
    auto b = pool->makeBufferOfSize(20480);
    auto c = pool->makeBufferOfSize(12288);
    PLBuffer* later = c.get();
    a.reset(), b.reset(), c.reset();
    ASSERT_EQ(pool->availableBufferSizes(), (std::vector<std::size_t>{12288, 20480, 12288}));

    auto picked = pool->makeBufferOfSize(9000);
    EXPECT_EQ(picked.get(), later);
    EXPECT_EQ(pool->availableBufferSizes(), (std::vector<std::size_t>{12288, 20480}));
}

struct EvictionCase {
    const char* name;
    std::uint64_t elapsedNs;          // from the give-back to the next request
    std::size_t requested;            // bytes of that request
    std::vector<std::size_t> expected;  // available sizes after it
};

class PLBufferPoolEviction : public testing::TestWithParam<EvictionCase> {};

// Two buffers, 4096 and 8192 bytes, given back at the same time; maximum age 5 s.
TEST_P(PLBufferPoolEviction, DropsStaleBuffersOnlyWhenOthersRemain)
{
    const EvictionCase& c = GetParam();
    HostTime::ScopedTestClock clock({1, 1}, 100 * kSecond);
    auto pool = PLBufferPool::create(5.0);
    pool->makeBufferOfSize(4096);
    pool->makeBufferOfSize(8192);
    ASSERT_EQ(pool->availableBufferCount(), 2u);

    HostTime::advanceTestNow(c.elapsedNs);
    auto buffer = pool->makeBufferOfSize(c.requested);
    EXPECT_EQ(pool->availableBufferSizes(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ages, PLBufferPoolEviction,
    testing::Values(EvictionCase{"older than the maximum, another remains", 10 * kSecond, 8000, {}},
                    EvictionCase{"exactly the maximum age stays", 5 * kSecond, 8000, {4096}},
                    EvictionCase{"young buffers stay", 1 * kSecond, 8000, {4096}},
                    EvictionCase{"nothing fits: every stale buffer goes", 10 * kSecond, 100000, {}},
                    EvictionCase{"nothing fits, buffers young", 1 * kSecond, 100000, {4096, 8192}}),
    caseName<EvictionCase>);

TEST(PLBufferPool, LoneStaleBufferIsReusedNotDropped)
{
    HostTime::ScopedTestClock clock({1, 1}, 100 * kSecond);
    auto pool = PLBufferPool::create(5.0);
    PLBuffer* only = pool->makeBufferOfSize(4096).get();
    HostTime::advanceTestNow(60 * kSecond);
    EXPECT_EQ(pool->makeBufferOfSize(100).get(), only);
}

TEST(PLBufferPool, BufferKeepsItsPoolAliveAndReturnsFromAnyThread)
{
    std::shared_ptr<PLBuffer> held;
    std::weak_ptr<PLBufferPool> weakPool;
    {
        auto pool = PLBufferPool::create(5.0);
        weakPool = pool;
        held = pool->makeBufferOfSize(10);
    }
    ASSERT_FALSE(weakPool.expired());
    std::thread([&held] { held.reset(); }).join();
    EXPECT_TRUE(weakPool.expired());  // given back, the buffer no longer keeps the pool
}

TEST(PLBufferPool, ConcurrentBorrowersNeverShareABuffer)
{
    auto pool = PLBufferPool::create(5.0);
    std::vector<std::thread> threads;
    std::atomic<int> overlaps = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                auto buffer = pool->makeBufferOfSize(std::size_t(1000 * (1 + (i + t) % 5)));
                std::uint8_t* bytes = buffer->buffer();
                bytes[0] = std::uint8_t(t + 1);
                std::this_thread::yield();
                if (bytes[0] != std::uint8_t(t + 1))
                    ++overlaps;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(pool->usedBufferCount(), 0u);
}

TEST(XRBufferPool, KeepsAtMostFourUnusedBuffers)
{
    auto pool = XRBufferPool::create(1024);
    std::vector<std::shared_ptr<XRBuffer>> buffers;
    for (int i = 0; i < 5; ++i)
        buffers.push_back(pool->createBuffer());
    EXPECT_EQ(pool->usedBufferCount(), 5u);
    buffers.clear();
    EXPECT_EQ(pool->usedBufferCount(), 0u);
    EXPECT_EQ(pool->unusedBufferCount(), 4u);
}

TEST(XRBufferPool, ReusedBufferKeepsItsGrowthAndStartsEmpty)
{
    auto pool = XRBufferPool::create(1024);
    XRBuffer* first = nullptr;
    {
        auto buffer = pool->createBuffer();
        EXPECT_EQ(buffer->size(), 1024u);
        EXPECT_TRUE(buffer->inUse());
        buffer->setSize(5000);
        buffer->setUsedSize(4321);
        EXPECT_EQ(buffer->bytes()[4999], 0);
        EXPECT_TRUE(buffer->description().endsWith(QStringLiteral("{ 4321 of 5000 }")));
        first = buffer.get();
    }
    auto again = pool->createBuffer();
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->size(), 5000u);
    EXPECT_EQ(again->usedSize(), 0u);
}

TEST(XRBufferPool, BufferOutlivesItsPool)
{
    auto pool = XRBufferPool::create(64);
    auto buffer = pool->createBuffer();
    pool.reset();
    EXPECT_EQ(buffer->pool(), nullptr);
    buffer->setSize(100);
    buffer->bytes()[99] = 7;
    buffer.reset();  // freed, not given back (ASan sees any use after free)
}

TEST(MVThreadSafePool, LendsTheLastObjectGivenBack)
{
    MVThreadSafePool<int> pool;
    pool.addObjects({std::make_shared<int>(1), std::make_shared<int>(2)});
    EXPECT_EQ(pool.numberOfObjects(), 2u);
    auto two = pool.borrowObject();
    EXPECT_EQ(*two, 2);
    auto one = pool.borrowObject();
    pool.returnObject(two);
    pool.returnObject(one);
    EXPECT_EQ(*pool.borrowObject(), 1);
}

TEST(MVThreadSafePool, BorrowerWithoutMakerWaitsForAReturn)
{
    MVThreadSafePool<int> pool;
    auto borrowed = std::async(std::launch::async, [&pool] { return pool.borrowObject(); });
    EXPECT_EQ(borrowed.wait_for(kSettle), std::future_status::timeout);
    pool.returnObject(std::make_shared<int>(42));
    EXPECT_EQ(*borrowed.get(), 42);

    auto added = std::async(std::launch::async, [&pool] { return pool.borrowObject(); });
    EXPECT_EQ(added.wait_for(kSettle), std::future_status::timeout);
    pool.addObjects({std::make_shared<int>(7)});
    EXPECT_EQ(*added.get(), 7);
}

TEST(MVThreadSafePool, HandlerMakesObjectsUpToTheLimitThenBorrowersWait)
{
    MVThreadSafePool<int> pool;
    std::atomic<int> made = 0;
    pool.setMaximumNumberOfObjects(10);
    pool.setNewObjectHandler([&made](MVThreadSafePool<int>&) {
        std::this_thread::sleep_for(5ms);  // widens the window in which borrowers race for the last places
        return std::make_shared<int>(++made);
    });

    std::vector<std::future<std::shared_ptr<int>>> borrowers;
    for (int i = 0; i < 10; ++i)
        borrowers.push_back(std::async(std::launch::async, [&pool] { return pool.borrowObject(); }));
    std::vector<std::shared_ptr<int>> objects;
    for (auto& b : borrowers)
        objects.push_back(b.get());
    EXPECT_EQ(made, 10);

    auto eleventh = std::async(std::launch::async, [&pool] { return pool.borrowObject(); });
    EXPECT_EQ(eleventh.wait_for(kSettle), std::future_status::timeout);
    pool.returnObject(objects[3]);
    EXPECT_EQ(eleventh.get(), objects[3]);
    EXPECT_EQ(made, 10);
}

class NullThenCountingDelegate : public MVThreadSafePool<int>::Delegate
{
public:
    std::shared_ptr<int> threadsafePoolRequestedNewObject(MVThreadSafePool<int>&) override
    {
        return ++calls == 1 ? nullptr : std::make_shared<int>(calls);
    }
    int calls = 0;
};

TEST(MVThreadSafePool, DelegateWinsOverHandlerAndNoneIsNotCounted)
{
    MVThreadSafePool<int> pool;
    auto delegate = std::make_shared<NullThenCountingDelegate>();
    pool.setDelegate(delegate);
    pool.setNewObjectHandler([](MVThreadSafePool<int>&) { return std::make_shared<int>(-1); });
    EXPECT_EQ(*pool.borrowObject(), 2);
    EXPECT_EQ(pool.numberOfObjects(), 1u);

    delegate.reset();  // not kept: the handler takes over
    EXPECT_EQ(pool.delegate(), nullptr);
    EXPECT_EQ(*pool.borrowObject(), -1);
}

TEST(MVCapacityQueue, DequeueWaitsWhenEmptyAndEnqueueWhenFull)
{
    MVCapacityQueue<int> queue(2);
    auto first = std::async(std::launch::async, [&queue] { return queue.dequeueObject(); });
    EXPECT_EQ(first.wait_for(kSettle), std::future_status::timeout);
    queue.enqueueObject(1);
    EXPECT_EQ(first.get(), 1);

    queue.enqueueObject(2);
    queue.enqueueObject(3);
    auto third = std::async(std::launch::async, [&queue] { queue.enqueueObject(4); });
    EXPECT_EQ(third.wait_for(kSettle), std::future_status::timeout);
    EXPECT_EQ(queue.dequeueObject(), 2);
    third.get();
    EXPECT_EQ(queue.dequeueObject(), 3);
    EXPECT_EQ(queue.dequeueObject(), 4);
}

}  // namespace
