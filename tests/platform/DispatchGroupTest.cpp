#include "platform/DispatchGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::DispatchTime;
using namespace std::chrono_literals;

namespace {
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kGenerousNs = 10'000 * kMs;
}  // namespace

TEST(DispatchGroup, NotifyRunsOnceAfterAllWorkAndAtOnceWhenEmpty)
{
    DispatchGroup group;
    DispatchQueue results(QStringLiteral("test.group.results"));
    std::atomic<int> done{0};
    std::promise<int> seenByNotify;
    for (int i = 0; i < 50; ++i)
        group.async(DispatchQueue::global(), [&] {
            std::this_thread::sleep_for(1ms);
            ++done;
        });
    group.notify(results, [&] { seenByNotify.set_value(done.load()); });
    auto seen = seenByNotify.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), 50);
    EXPECT_TRUE(group.wait(0));

    std::promise<void> emptyNotify;
    group.notify(results, [&] { emptyNotify.set_value(); });
    EXPECT_EQ(emptyNotify.get_future().wait_for(10s), std::future_status::ready);
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding)
{
    DispatchGroup group;
    group.enter();
    const std::int64_t start = DispatchTime::nowNs();
    EXPECT_FALSE(group.wait(20 * kMs));
    EXPECT_GE(DispatchTime::nowNs(), start + 20 * kMs);
    EXPECT_FALSE(group.waitUntil(start));  // a deadline already passed does not wait
    std::thread leaver([group] {
        std::this_thread::sleep_for(10ms);
        group.leave();
    });
    EXPECT_TRUE(group.wait(kGenerousNs));
    leaver.join();
}

// Every global thread waits on the group for a block queued behind them.
TEST(DispatchGroup, GlobalThreadsWaitingOnTheGroupDoNotDeadlockThePool)
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    DispatchGroup last;
    DispatchGroup waiters;
    last.enter();
    std::atomic<int> woke{0};
    for (int i = 0; i < cores; ++i)
        waiters.async(DispatchQueue::global(), [&] {
            if (last.wait(kGenerousNs))
                ++woke;
        });
    DispatchQueue::global().async([last] { last.leave(); });
    EXPECT_TRUE(waiters.wait(kGenerousNs));
    EXPECT_EQ(woke.load(), cores);
}

TEST(DispatchGroupDeathTest, LeavingMoreOftenThanEnteringIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DispatchGroup group;
            group.enter();
            group.leave();
            group.leave();
        },
        "left more often than entered");
}
