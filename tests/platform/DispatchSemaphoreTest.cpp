#include "platform/DispatchGroup.h"
#include "platform/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::DispatchSemaphore;
using platform::DispatchTime;
using namespace std::chrono_literals;

namespace {
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kGenerousNs = 10'000 * kMs;
}  // namespace

TEST(DispatchSemaphore, WaitTimesOutWithoutAUnitAndTakesOneWhenSignalled)
{
    DispatchSemaphore semaphore;
    const std::int64_t start = DispatchTime::nowNs();
    EXPECT_FALSE(semaphore.wait(20 * kMs));
    EXPECT_GE(DispatchTime::nowNs(), start + 20 * kMs);
    EXPECT_FALSE(semaphore.waitUntil(start));
    EXPECT_FALSE(semaphore.signal()) << "nobody was waiting";
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0)) << "one signal, one unit";

    std::thread signaller([semaphore] {
        std::this_thread::sleep_for(10ms);
        semaphore.signal();
    });
    EXPECT_TRUE(semaphore.wait(kGenerousNs));
    signaller.join();
}

TEST(DispatchSemaphore, CountsUnitsAcrossThreads)
{
    constexpr int kSignals = 200;
    DispatchSemaphore semaphore;
    std::vector<std::thread> signallers;
    for (int t = 0; t < 4; ++t)
        signallers.emplace_back([semaphore] {
            for (int i = 0; i < kSignals / 4; ++i)
                semaphore.signal();
        });
    int taken = 0;
    while (taken < kSignals && semaphore.wait(kGenerousNs))
        ++taken;
    for (auto& t : signallers)
        t.join();
    EXPECT_EQ(taken, kSignals);
    EXPECT_FALSE(semaphore.wait(5 * kMs));
}

TEST(DispatchSemaphore, LimitsHowManyBlocksHoldAUnitAtOnce)
{
    DispatchSemaphore permits(3);
    DispatchGroup group;
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 40; ++i)
        group.async(DispatchQueue::global(), [&, permits] {
            permits.wait();
            const int n = ++now;
            for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
            }
            std::this_thread::sleep_for(1ms);
            --now;
            permits.signal();
        });
    ASSERT_TRUE(group.wait(kGenerousNs));
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
}
