#include "app/capture/input/XRPointerTrack.h"

#include "platform/EvdevInputMonitor.h"
#include "tests/common/EvdevRecords.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr double kMainDisplayHeight = 1080;
constexpr std::uint64_t kMs = 1'000'000;

struct LocationCase {
    const char* name;
    std::uint64_t hostTime;
    std::optional<QPointF> expected;  // global, y up
};

class XRPointerTrackLocation : public testing::TestWithParam<LocationCase>
{
protected:
    void SetUp() override
    {
        m_track.setMainDisplayHeight(kMainDisplayHeight);
        // The pointer at (100, 50) at 10 ms, (200, 80) at 20 ms, (300, 1080) at 30 ms, display points (y down);
        // an update older than the newest is dropped.
        m_track.record(10 * kMs, QPointF(100, 50));
        m_track.record(20 * kMs, QPointF(200, 80));
        m_track.record(30 * kMs, QPointF(300, 1080));
        m_track.record(25 * kMs, QPointF(999, 999));
    }
    XRPointerTrack m_track = {};
};

TEST_P(XRPointerTrackLocation, IsTheLatestPositionAtOrBeforeTheTimeFlippedToGlobal)
{
    EXPECT_EQ(m_track.globalLocationAt(GetParam().hostTime), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Times, XRPointerTrackLocation,
    testing::Values(LocationCase{"BeforeTheFirst", 1 * kMs, QPointF(100, 1030)},
                    LocationCase{"AtTheFirst", 10 * kMs, QPointF(100, 1030)},
                    LocationCase{"Between", 19 * kMs, QPointF(100, 1030)},
                    LocationCase{"AtTheSecond", 20 * kMs, QPointF(200, 1000)},
                    LocationCase{"AnOlderUpdateIsIgnored", 27 * kMs, QPointF(200, 1000)},
                    LocationCase{"AtTheBottomEdge", 30 * kMs, QPointF(300, 0)},
                    LocationCase{"LongAfter", 9'000 * kMs, QPointF(300, 0)}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(XRPointerTrack, KnowsNothingBeforeTheFirstPositionOrAfterAReset)
{
    XRPointerTrack track;
    EXPECT_EQ(track.globalLocationAt(5 * kMs), std::nullopt);
    track.record(1 * kMs, QPointF(1, 1));
    EXPECT_TRUE(track.globalLocationAt(5 * kMs));
    track.reset();
    EXPECT_EQ(track.globalLocationAt(5 * kMs), std::nullopt);
}

TEST(XRPointerTrack, KeepsTheNewestPositionsWhenFull)
{
    XRPointerTrack track;
    track.setMainDisplayHeight(0);
    for (std::uint64_t i = 0; i < 5000; ++i)
        track.record(i * kMs, QPointF(double(i), 0));
    EXPECT_EQ(track.globalLocationAt(4999 * kMs), QPointF(4999, 0));
    EXPECT_EQ(track.globalLocationAt(4700 * kMs), QPointF(4700, 0));
    // Older than what is kept: the oldest kept position.
    EXPECT_EQ(track.globalLocationAt(10 * kMs), QPointF(5000 - 512, 0));
}

using testsupport::evdevRecord;

// The input devices' clicks (a pipe of real `struct input_event` records stands in for a device) are placed where
// the shared track, which the screen stream feeds, says the pointer was: the input feed's source on Wayland.
TEST(XRPointerTrack, PlacesTheInputDevicesClicks)
{
    XRPointerTrack& track = XRPointerTrack::shared();
    track.reset();
    track.setMainDisplayHeight(kMainDisplayHeight);
    track.record(1'000 * kMs, QPointF(640, 400));
    track.record(2'000 * kMs, QPointF(10, 1000));

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::InputEvent> events;
    platform::Error error;
    auto monitor = platform::EvdevInputMonitor::start(
        {pipe[0]},
        [&](const platform::InputEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            changed.notify_all();
        },
        XRPointerTrack::locationSource(), &error);
    ASSERT_TRUE(monitor) << error.description().toStdString();
    const input_event records[] = {
        evdevRecord(1'500'000, EV_KEY, BTN_LEFT, 1), evdevRecord(1'500'000, EV_SYN, SYN_REPORT, 0),
        evdevRecord(2'500'000, EV_KEY, BTN_LEFT, 0), evdevRecord(2'500'000, EV_SYN, SYN_REPORT, 0),
    };
    ASSERT_EQ(::write(pipe[1], records, sizeof records), ssize_t(sizeof records));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= 2; }));
    }
    monitor.reset();
    ::close(pipe[1]);
    track.reset();

    EXPECT_EQ(events[0].type, platform::kInputEventLeftMouseDown);
    EXPECT_EQ(events[0].location, QPointF(640, 680));
    EXPECT_EQ(events[1].type, platform::kInputEventLeftMouseUp);
    EXPECT_EQ(events[1].location, QPointF(10, 80));
}

}  // namespace
