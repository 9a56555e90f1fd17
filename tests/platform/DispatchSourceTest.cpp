#include "platform/DispatchSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using platform::DispatchQueue;
using platform::DispatchSource;
using platform::DispatchTime;
using namespace std::chrono_literals;

namespace {

constexpr auto kGenerous = 10s;
constexpr std::int64_t kMs = 1'000'000;

// What the handler of a source saw, one entry per run.
struct Runs {
    std::mutex mutex;
    std::vector<std::uint64_t> data;
    std::vector<std::int64_t> timesNs;
    std::uint64_t total = 0;

    void record(std::uint64_t d)
    {
        std::lock_guard lock(mutex);
        data.push_back(d);
        timesNs.push_back(DispatchTime::nowNs());
        total += d;
    }
    std::vector<std::uint64_t> snapshot()
    {
        std::lock_guard lock(mutex);
        return data;
    }
    std::uint64_t totalNow()
    {
        std::lock_guard lock(mutex);
        return total;
    }
    bool waitForTotal(std::uint64_t wanted)
    {
        const auto until = std::chrono::steady_clock::now() + kGenerous;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                if (total >= wanted)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

}  // namespace

class DataAddSource : public testing::Test
{
protected:
    DispatchQueue queue{QStringLiteral("test.source")};
    DispatchSource source = DispatchSource::createDataAdd(queue);
    Runs runs;

    void SetUp() override
    {
        source.setEventHandler([this] { runs.record(source.data()); });
    }
    void TearDown() override
    {
        source.cancel();
        queue.sync([] {});  // a run under way when cancelled finishes before the fixture goes
    }
};

TEST_F(DataAddSource, SignalsBeforeTheRunStartsAreSummedIntoOneRun)
{
    source.resume();
    queue.suspend();  // the run waits on the queue while the signals arrive
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([this] {
            for (int i = 1; i <= 100; ++i)
                source.mergeData(i);
        });
    for (auto& t : producers)
        t.join();
    source.mergeData(0);
    queue.resume();
    queue.sync([] {});
    EXPECT_EQ(runs.snapshot(), (std::vector<std::uint64_t>{4 * 5050}));
}

TEST_F(DataAddSource, SignalsDuringARunCauseExactlyOneMoreRun)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    source.setEventHandler([&] {
        runs.record(source.data());
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
        }
    });
    source.resume();
    source.mergeData(1);
    ASSERT_EQ(entered.get_future().wait_for(kGenerous), std::future_status::ready);
    source.mergeData(2);
    source.mergeData(3);
    source.mergeData(4);
    release.set_value();
    ASSERT_TRUE(runs.waitForTotal(10));
    queue.sync([] {});
    EXPECT_EQ(runs.snapshot(), (std::vector<std::uint64_t>{1, 9}));
}

TEST_F(DataAddSource, SuspendedSourceDeliversOnceAfterTheLastResume)
{
    source.mergeData(5);  // a new source is suspended
    source.resume();
    queue.sync([] {});
    source.suspend();
    source.suspend();
    source.mergeData(1);
    source.mergeData(1);
    source.resume();
    queue.sync([] {});
    EXPECT_EQ(runs.snapshot(), (std::vector<std::uint64_t>{5}));
    source.resume();
    queue.sync([] {});
    queue.sync([] {});
    EXPECT_EQ(runs.snapshot(), (std::vector<std::uint64_t>{5, 2}));
}

TEST_F(DataAddSource, ANewHandlerRunsOnlyOnTheNextSignal)
{
    source.resume();
    source.setEventHandler(nullptr);
    source.mergeData(3);
    queue.sync([] {});
    source.setEventHandler([this] { runs.record(source.data()); });
    queue.sync([] {});
    EXPECT_TRUE(runs.snapshot().empty());
    source.mergeData(1);
    queue.sync([] {});
    EXPECT_EQ(runs.snapshot(), (std::vector<std::uint64_t>{1}));
}

TEST_F(DataAddSource, CancelLetsTheRunningHandlerFinishThenRunsTheCancelHandler)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> events;  // touched on the queue only
    source.setEventHandler([&] {
        events.push_back("run " + std::to_string(source.data()));
        if (events.size() == 1) {
            entered.set_value();
            released.wait();
        }
    });
    source.setCancelHandler([&] { events.push_back("cancelled"); });
    source.resume();
    source.mergeData(1);
    ASSERT_EQ(entered.get_future().wait_for(kGenerous), std::future_status::ready);
    source.mergeData(1);  // pending when the cancel comes: never delivered
    source.cancel();
    EXPECT_TRUE(source.isCancelled());
    source.mergeData(1);
    release.set_value();
    queue.sync([] {});
    queue.sync([] {});
    EXPECT_EQ(events, (std::vector<std::string>{"run 1", "cancelled"}));
}

TEST(DispatchSourceCancel, SuspendedSourceStillRunsItsCancelHandler)
{
    DispatchQueue queue(QStringLiteral("test.cancel"));
    auto source = DispatchSource::createDataAdd(queue);
    std::promise<void> cancelled;
    source.setCancelHandler([&] { cancelled.set_value(); });
    source.cancel();
    EXPECT_EQ(cancelled.get_future().wait_for(kGenerous), std::future_status::ready);
}

class TimerSource : public testing::Test
{
protected:
    DispatchQueue queue{QStringLiteral("test.timer")};
    DispatchSource timer = DispatchSource::createTimer(queue);
    Runs runs;

    void SetUp() override
    {
        timer.setEventHandler([this] { runs.record(timer.data()); });
    }
    void TearDown() override
    {
        timer.cancel();
        queue.sync([] {});
    }
};

// Tick n is due at start + n * interval; a run never comes before its last counted tick was due, and ticks
// stay on the grid (no drift) however late the runs are.
TEST_F(TimerSource, RepeatingTicksFollowTheGridAndAreNeverEarly)
{
    const std::int64_t interval = 5 * kMs;
    const std::int64_t leeway = 1 * kMs;
    const std::int64_t start = DispatchTime::nowNs() + 10 * kMs;
    timer.setTimer(start, interval, leeway);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(20));
    timer.suspend();
    queue.sync([] {});

    std::lock_guard lock(runs.mutex);
    std::uint64_t ticks = 0;
    for (std::size_t i = 0; i < runs.data.size(); ++i) {
        ticks += runs.data[i];
        const std::int64_t lastDue = start + static_cast<std::int64_t>(ticks - 1) * interval;
        EXPECT_GE(runs.timesNs[i], lastDue) << "run " << i;
        // Generous: a loaded machine may run late, but not by whole seconds.
        EXPECT_LT(runs.timesNs[i], lastDue + interval + 500 * kMs) << "run " << i;
    }
}

TEST_F(TimerSource, OneShotFiresOnceWithinItsLeeway)
{
    const std::int64_t leeway = 20 * kMs;
    const std::int64_t deadline = DispatchTime::nowNs() + 30 * kMs;
    timer.setTimer(deadline, 0, leeway);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(1));
    std::this_thread::sleep_for(50ms);
    queue.sync([] {});
    std::lock_guard lock(runs.mutex);
    EXPECT_EQ(runs.data, (std::vector<std::uint64_t>{1}));
    EXPECT_GE(runs.timesNs[0], deadline);
    EXPECT_LT(runs.timesNs[0], deadline + leeway + 500 * kMs);
}

TEST_F(TimerSource, TicksMissedWhileTheQueueIsBusyAreCountedInOneRun)
{
    const std::int64_t interval = 5 * kMs;
    timer.setTimer(0, interval, 0);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(1));
    std::size_t before = 0;
    queue.async([&] {
        std::this_thread::sleep_for(60ms);
        before = runs.snapshot().size();  // the handler cannot run while this block does
    });
    queue.sync([] {});
    ASSERT_TRUE(runs.waitForTotal(runs.totalNow() + 1));
    const auto data = runs.snapshot();
    ASSERT_GT(data.size(), before);
    // About 12 ticks passed during the busy block; all of them arrive in the first run after it.
    EXPECT_GE(data[before], 5u) << testing::PrintToString(data) << " before " << before;
}

TEST_F(TimerSource, SuspendedTimerDeliversMissedTicksOnResume)
{
    timer.setTimer(0, 5 * kMs, 0);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(1));
    timer.suspend();
    queue.sync([] {});
    const std::size_t before = runs.snapshot().size();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(runs.snapshot().size(), before);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(runs.totalNow() + 1));
    EXPECT_GE(runs.snapshot()[before], 5u);
}

TEST_F(TimerSource, ResettingToForeverStopsTheTimer)
{
    timer.setTimer(0, 2 * kMs, 0);
    timer.resume();
    ASSERT_TRUE(runs.waitForTotal(1));
    timer.setTimer(DispatchTime::kForever, 0, 0);
    queue.sync([] {});
    const std::size_t before = runs.snapshot().size();
    std::this_thread::sleep_for(30ms);
    queue.sync([] {});
    EXPECT_LE(runs.snapshot().size(), before + 1);  // a fire already on its way may still land
}
