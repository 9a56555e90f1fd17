#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

namespace {

int objectA = 0;
int objectB = 0;

struct FilterCase
{
    const char* label;
    QString observedName;  // empty: any
    const void* observedObject;
    QString postedName;
    const void* postedObject;
    bool delivered;
};

class NotificationCenterFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(NotificationCenterFilter, DeliversOnlyMatchingNotifications)
{
    const FilterCase& c = GetParam();
    NotificationCenter center;
    int calls = 0;
    Notification received;
    center.addObserver(c.observedName, c.observedObject, [&](const Notification& n) {
        ++calls;
        received = n;
    });
    center.post(c.postedName, c.postedObject, {{"k", 1}});
    EXPECT_EQ(calls, c.delivered ? 1 : 0);
    if (c.delivered) {
        EXPECT_EQ(received.name(), c.postedName);
        EXPECT_EQ(received.object(), c.postedObject);
        EXPECT_EQ(received.userInfo().value("k").toInt(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationCenterFilter,
    testing::Values(FilterCase{"nameMatches", "N", nullptr, "N", nullptr, true},
                    FilterCase{"nameDiffers", "N", nullptr, "M", nullptr, false},
                    FilterCase{"nameIsCaseSensitive", "N", nullptr, "n", nullptr, false},
                    FilterCase{"anyObjectTakesObject", "N", nullptr, "N", &objectA, true},
                    FilterCase{"objectMatches", "N", &objectA, "N", &objectA, true},
                    FilterCase{"objectDiffers", "N", &objectA, "N", &objectB, false},
                    FilterCase{"objectButNoneposted", "N", &objectA, "N", nullptr, false},
                    FilterCase{"anyNameForObject", "", &objectA, "X", &objectA, true},
                    FilterCase{"anyNameOtherObject", "", &objectA, "X", &objectB, false},
                    FilterCase{"everything", "", nullptr, "X", &objectB, true}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.label); });

TEST(NotificationCenter, CallsObserversInRegistrationOrderAndStopsAfterRemoval)
{
    NotificationCenter center;
    QStringList calls;
    const ObserverToken first = center.addObserver("N", nullptr, [&](const Notification&) { calls << "first"; });
    center.addObserver("N", nullptr, [&](const Notification&) { calls << "second"; });
    center.post("N");
    center.removeObserver(first);
    center.removeObserver(first);  // a second removal is harmless
    center.removeObserver(ObserverToken());
    center.post("N");
    EXPECT_EQ(calls, QStringList({"first", "second", "second"}));
}

TEST(NotificationCenter, SharedObjectStaysAliveWhileANotificationHoldsIt)
{
    NotificationCenter center;
    auto object = std::make_shared<QString>("movie");
    std::weak_ptr<QString> weak = object;
    Notification kept;
    center.addObserver("N", object.get(), [&](const Notification& n) { kept = n; });
    center.post(Notification("N", std::move(object)));
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(*kept.objectAs<QString>(), "movie");
    kept = Notification();
    EXPECT_TRUE(weak.expired());
}

// Removing (itself or another observer) and registering from inside a callback, the way an observer that
// deletes its owner does.
TEST(NotificationCenter, ObserversMayChangeRegistrationsDuringDelivery)
{
    NotificationCenter center;
    QStringList calls;
    ObserverToken self, later, added;
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        calls << "self";
        center.removeObserver(self);
        center.removeObserver(later);
        if (!added.isValid())
            added = center.addObserver("N", nullptr, [&](const Notification&) { calls << "added"; });
    });
    later = center.addObserver("N", nullptr, [&](const Notification&) { calls << "later"; });
    center.post("N");
    center.post("N");
    EXPECT_EQ(calls, QStringList({"self", "added"}));
}

TEST(NotificationCenter, ObserverMayPostFromItsCallback)
{
    NotificationCenter center;
    QStringList calls;
    center.addObserver("outer", nullptr, [&](const Notification&) {
        calls << "outer";
        center.post("inner");
    });
    center.addObserver("inner", nullptr, [&](const Notification&) { calls << "inner"; });
    center.post("outer");
    EXPECT_EQ(calls, QStringList({"outer", "inner"}));
}

TEST(NotificationCenter, ThrowingObserverLeavesCenterUsable)
{
    NotificationCenter center;
    const ObserverToken token =
        center.addObserver("N", nullptr, [](const Notification&) { throw std::runtime_error("observer"); });
    EXPECT_THROW(center.post("N"), std::runtime_error);
    center.removeObserver(token);  // would wait forever if the failed call still counted as running
    EXPECT_NO_THROW(center.post("N"));
}

// An observer removed on one thread while another thread is inside its callback: removal returns only after the
// callback has, so the owner may free what the callback uses.
TEST(NotificationCenter, RemovalFromAnotherThreadWaitsForRunningCallback)
{
    NotificationCenter center;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> step{0};
    int callbackFinishedAt = 0;
    const ObserverToken token = center.addObserver("N", nullptr, [&](const Notification&) {
        entered.set_value();
        released.wait();
        callbackFinishedAt = ++step;
    });
    std::thread poster([&] { center.post("N"); });
    entered.get_future().wait();

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        center.removeObserver(token);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());
    const int releasedAt = ++step;
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(removed.load());
    EXPECT_GT(callbackFinishedAt, releasedAt);
}

TEST(NotificationCenter, ConcurrentRegistrationPostingAndRemoval)
{
    NotificationCenter center;
    std::atomic<int> delivered{0};
    const ObserverToken permanent =
        center.addObserver("N", nullptr, [&](const Notification&) { delivered.fetch_add(1); });
    std::vector<std::thread> threads;
    constexpr int kThreads = 6;
    constexpr int kRounds = 400;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto payload = std::make_shared<int>(i);
                const ObserverToken token = center.addObserver(
                    t % 2 ? "N" : "", nullptr, [payload](const Notification&) { (void)*payload; });
                center.post("N", nullptr, {{"t", t}});
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    center.removeObserver(permanent);
    EXPECT_EQ(delivered.load(), kThreads * kRounds);
}

TEST(NotificationCenter, DefaultCenterIsShared)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        "NotificationCenterTest.shared", nullptr, [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("NotificationCenterTest.shared");
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(calls, 1);
}

}  // namespace
