#include "platform/EvdevInputMonitor.h"
#include "tests/common/EvdevRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <linux/input.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using platform::EvdevInputMonitor;
using platform::InputEvent;

namespace {

using testsupport::evdevRecord;

// A device stand-in: the monitor reads real `struct input_event` records from the read end of a pipe.
class EvdevInputMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        platform::Error error;
        m_monitor = EvdevInputMonitor::start(
            {m_pipe[0]},
            [this](const InputEvent& e) {
                std::lock_guard lock(m_mutex);
                m_events.push_back(e);
                m_changed.notify_all();
            },
            [](std::uint64_t hostTime) -> std::optional<QPointF> {
                // The pointer moves 1 pt a millisecond; nothing is known before 1 s.
                if (hostTime < 1'000'000'000)
                    return std::nullopt;
                return QPointF(double(hostTime / 1'000'000), 500);
            },
            &error);
        ASSERT_TRUE(m_monitor) << error.description().toStdString();
    }
    void TearDown() override
    {
        m_monitor.reset();
        ::close(m_pipe[1]);
    }
    void send(const std::vector<input_event>& records)
    {
        ASSERT_EQ(::write(m_pipe[1], records.data(), records.size() * sizeof(input_event)),
                  ssize_t(records.size() * sizeof(input_event)));
    }
    // Every event reported, once the left button's last release (at 9.9 s, the test's closing mark) came.
    std::vector<InputEvent> takeUntilMark()
    {
        send({evdevRecord(9'900'000, EV_KEY, BTN_LEFT, 1), evdevRecord(9'900'000, EV_SYN, SYN_REPORT, 0),
              evdevRecord(9'900'000, EV_KEY, BTN_LEFT, 0), evdevRecord(9'900'000, EV_SYN, SYN_REPORT, 0)});
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return !m_events.empty() && m_events.back().hostTime == 9'900'000'000u &&
                   m_events.back().type == platform::kInputEventLeftMouseUp;
        }));
        std::vector<InputEvent> events(m_events.begin(), m_events.end() - std::min<std::size_t>(2, m_events.size()));
        m_events.clear();
        return events;
    }

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<EvdevInputMonitor> m_monitor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<InputEvent> m_events;
};

TEST_F(EvdevInputMonitorTest, ButtonsAndDragsAtTheirOwnTimesWhereThePointerWas)
{
    send({
        evdevRecord(2'000'000, EV_KEY, BTN_RIGHT, 1),
        evdevRecord(2'000'000, EV_SYN, SYN_REPORT, 0),
        // Two motions in one report are one drag.
        evdevRecord(2'010'000, EV_REL, REL_X, 3),
        evdevRecord(2'010'000, EV_REL, REL_Y, -1),
        evdevRecord(2'010'000, EV_SYN, SYN_REPORT, 0),
        evdevRecord(2'020'000, EV_KEY, BTN_RIGHT, 0),
        evdevRecord(2'020'000, EV_SYN, SYN_REPORT, 0),
        // Side buttons; a motion with no button held is no drag.
        evdevRecord(3'000'000, EV_KEY, BTN_SIDE, 1),
        evdevRecord(3'001'000, EV_KEY, BTN_SIDE, 0),
        evdevRecord(3'002'000, EV_REL, REL_X, 1),
        evdevRecord(3'002'000, EV_SYN, SYN_REPORT, 0),
        evdevRecord(4'000'000, EV_KEY, BTN_MIDDLE, 1),
        evdevRecord(4'000'500, EV_ABS, ABS_X, 10),
        evdevRecord(4'000'500, EV_SYN, SYN_REPORT, 0),
        evdevRecord(4'001'000, EV_KEY, BTN_MIDDLE, 0),
    });
    const std::vector<InputEvent> events = takeUntilMark();
    struct Expected {
        std::uint64_t type;
        std::uint8_t button;
        std::uint64_t hostTimeMs;
    };
    const Expected expected[] = {{3, 2, 2000}, {7, 2, 2010}, {4, 2, 2020}, {25, 4, 3000},
                                 {26, 4, 3001}, {25, 3, 4000}, {27, 3, 4000}, {26, 3, 4001}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i].type);
        EXPECT_EQ(events[i].buttonNumber, expected[i].button);
        EXPECT_EQ(events[i].hostTime / 1'000'000, expected[i].hostTimeMs);
        EXPECT_EQ(events[i].location, QPointF(double(expected[i].hostTimeMs), 500));
        EXPECT_FALSE(events[i].isKeyEvent());
    }
}

TEST_F(EvdevInputMonitorTest, KeysRepeatsUnplaceableClicksAndLostButtonsAreNotReported)
{
    send({
        // Keys never: nothing says when they go to a password prompt.
        evdevRecord(2'000'000, EV_KEY, KEY_A, 1),
        evdevRecord(2'000'000, EV_KEY, KEY_A, 2),
        evdevRecord(2'001'000, EV_KEY, KEY_A, 0),
        evdevRecord(2'001'000, EV_KEY, KEY_ENTER, 1),
        evdevRecord(2'001'000, EV_KEY, KEY_ENTER, 0),
        // A touch is no click; a click before the pointer's place is known is dropped, not placed anywhere.
        evdevRecord(2'002'000, EV_KEY, BTN_TOUCH, 1),
        evdevRecord(2'002'000, EV_KEY, BTN_TOUCH, 0),
        evdevRecord(500'000, EV_KEY, BTN_LEFT, 1),
        evdevRecord(500'000, EV_KEY, BTN_LEFT, 0),
        evdevRecord(2'003'000, EV_MSC, MSC_SCAN, 90001),
        evdevRecord(2'003'000, EV_KEY, BTN_LEFT, 0),  // a release with no press
        // A press whose release was lost in an overflow holds nothing afterwards: no drag.
        evdevRecord(2'004'000, EV_KEY, BTN_RIGHT, 1),
        evdevRecord(2'004'000, EV_SYN, SYN_REPORT, 0),
        evdevRecord(2'005'000, EV_SYN, SYN_DROPPED, 0),
        evdevRecord(2'006'000, EV_REL, REL_X, 4),
        evdevRecord(2'006'000, EV_SYN, SYN_REPORT, 0),
    });
    const std::vector<InputEvent> events = takeUntilMark();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, platform::kInputEventRightMouseDown);
}

TEST(EvdevInputMonitor, FindsNoDeviceWhereNoneMayBeRead)
{
    // Files named like devices that answer no device question, and a folder that does not exist.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"event0", "event7", "mouse0"}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(EvdevInputMonitor::openPointerDevices(folder.path().toLocal8Bit().constData()).empty());
    EXPECT_TRUE(EvdevInputMonitor::openPointerDevices("/nonexistent/input").empty());
    platform::Error error;
    EXPECT_FALSE(EvdevInputMonitor::start({}, [](const InputEvent&) {}, nullptr, &error));
}

TEST(EvdevInputMonitor, MapsKernelButtonsToPlatformNumbers)
{
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {{BTN_LEFT, 1}, {BTN_RIGHT, 2},  {BTN_MIDDLE, 3},
                                                            {BTN_SIDE, 4}, {BTN_EXTRA, 5}, {BTN_BACK, 4},
                                                            {BTN_FORWARD, 5}, {BTN_TOUCH, 0}, {KEY_A, 0}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(EvdevInputMonitor::buttonNumberFromEvdevButton(code), expected) << code;
}

}  // namespace
