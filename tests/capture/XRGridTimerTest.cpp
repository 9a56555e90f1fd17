#include "app/capture/pacer/XRGridTimer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// The ticks a timer ran: when, and whether on the queue.
struct Ticks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> times;
    bool allOnQueue = true;

    std::function<void()> handler(const platform::DispatchQueue& queue)
    {
        return [this, queue] {
            std::lock_guard lock(mutex);
            times.push_back(platform::DispatchTime::nowNs());
            allOnQueue = allOnQueue && queue.isCurrent();
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return times.size() >= count; });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

TEST(XRGridTimer, TicksOnTheQueueAtGridDeadlinesAndFollowsANewGrid)
{
    const platform::DispatchQueue queue(QStringLiteral("test.grid"));
    Ticks ticks;
    XRGridTimer timer("test.grid", queue, ticks.handler(queue));
    // Nothing before the first schedule.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ticks.count(), 0u);

    const std::int64_t interval = 20 * kMs;
    const std::int64_t anchor = platform::DispatchTime::nowNs() + 50 * kMs;
    timer.schedule(anchor, interval);
    ASSERT_TRUE(ticks.waitFor(4));
    {
        std::lock_guard lock(ticks.mutex);
        EXPECT_TRUE(ticks.allOnQueue);
        // Never early; each tick at or after a deadline of the grid, the first at the anchor.
        EXPECT_GE(ticks.times.front(), anchor);
        for (std::size_t i = 1; i < ticks.times.size(); ++i)
            EXPECT_GT(ticks.times[i], ticks.times[i - 1]);
    }

    // A grid anchored later moves the ticks: none before its anchor.
    const std::int64_t later = platform::DispatchTime::nowNs() + 300 * kMs;
    timer.schedule(later, interval);
    const std::size_t before = ticks.count();
    ASSERT_TRUE(ticks.waitFor(before + 1));
    std::lock_guard lock(ticks.mutex);
    EXPECT_GE(ticks.times[before], later);
}

// Whether this process's thread `tid` waits in the kernel (or has ended): a destructor joining a thread sleeps.
bool sleepsOrEnded(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || name + 2 >= line.size() || line.at(name + 2) != 'R';
}

TEST(XRGridTimer, ACancelOnTheQueueStopsEveryLaterTickAndTheDestructorEndsATickWaitingForTheQueue)
{
    const platform::DispatchQueue queue(QStringLiteral("test.grid.cancel"));
    Ticks ticks;
    auto timer = std::make_unique<XRGridTimer>("test.grid", queue, ticks.handler(queue));
    timer->schedule(platform::DispatchTime::nowNs(), 5 * kMs);
    ASSERT_TRUE(ticks.waitFor(2));
    // The queue is held past several deadlines: the timer's thread waits for it, then finds the cancel.
    queue.sync([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        timer->cancel();
    });
    const std::size_t atCancel = ticks.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ticks.count(), atCancel);
    timer->schedule(platform::DispatchTime::nowNs(), 5 * kMs);  // nothing after a cancel
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.count(), atCancel);
    timer.reset();

    // Destroyed while a tick waits for a busy queue: the destructor returns once the queue is free, with no tick.
    Ticks other;
    auto waiting = std::make_unique<XRGridTimer>("test.grid", queue, other.handler(queue));
    std::mutex release;
    std::unique_lock hold(release);
    queue.async([&] { std::lock_guard wait(release); });
    waiting->schedule(platform::DispatchTime::nowNs(), 5 * kMs);
    std::atomic<pid_t> destroyerThread{0};
    std::thread destroyer([&] {
        destroyerThread = pid_t(::gettid());
        waiting.reset();
    });
    // The queue is freed only once the destructor waits: a loaded machine may start its thread late, and a tick
    // run before the destruction began would rightly count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(destroyerThread != 0 && sleepsOrEnded(destroyerThread)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(destroyerThread != 0 && sleepsOrEnded(destroyerThread));
    hold.unlock();
    destroyer.join();
    // The timer may have ended before its thread reached the queue; the held block still needs `release`.
    queue.sync([] {});
    EXPECT_EQ(other.count(), 0u);
}

}  // namespace
