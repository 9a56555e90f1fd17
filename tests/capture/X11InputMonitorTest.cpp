#include "platform/KeyCodes.h"
#include "platform/X11InputMonitor.h"
#include "platform/X11Connection.h"

#include "PasswordPrompt.h"
#include "tests/common/PrivateXServer.h"
#include "RandRMonitor.h"

#include <gtest/gtest.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <vector>

using platform::InputEvent;
using platform::X11InputMonitor;
namespace VirtualKey = platform::VirtualKey;

namespace {

// X11 key codes (evdev + 8) of the keys the tests press.
constexpr int kX11KeyA = 38;
constexpr int kX11KeyB = 56;
constexpr int kX11KeyC = 54;
constexpr int kX11KeyD = 40;
constexpr int kX11Return = 36;
constexpr int kX11LeftShift = 50;
constexpr int kX11F12 = 96;

// Gathers what the monitor reports. A tap of F12 closes each step: once its release arrives, every event sent
// before it has been handled, because the monitor reports in the server's order.
class EventLog
{
public:
    void add(const InputEvent& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::vector<InputEvent> takeUntilMarker(PrivateXServer& server)
    {
        server.tap(kX11F12);
        return takeUntil([](const InputEvent& e) {
            return e.type == platform::kInputEventKeyUp && e.keyCode == VirtualKey::F12;
        });
    }
    // Whether an event that matches arrives within the time.
    template <typename Predicate>
    bool waitFor(Predicate matches, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return std::any_of(m_events.begin(), m_events.end(), matches); });
    }
    // Everything so far, once an event that matches has arrived.
    template <typename Predicate>
    std::vector<InputEvent> takeUntil(Predicate matches)
    {
        std::unique_lock lock(m_mutex);
        const bool arrived = m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(m_events.begin(), m_events.end(), matches);
        });
        EXPECT_TRUE(arrived) << "the closing event never arrived";
        std::vector<InputEvent> result;
        for (const InputEvent& e : m_events)
            if (e.keyCode != VirtualKey::F12 || !e.isKeyEvent() || e.type == platform::kInputEventFlagsChanged)
                result.push_back(e);
        m_events.clear();
        return result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<InputEvent> m_events;
};

class X11InputMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        platform::Error error;
        m_monitor = X11InputMonitor::start([this](const InputEvent& e) { m_log.add(e); }, &error);
        ASSERT_TRUE(m_monitor) << error.description().toStdString();
        ASSERT_TRUE(m_monitor->waitUntilListening(10'000));
        // Anything the start itself caused is not part of a test.
        m_log.takeUntilMarker(m_server);
    }

    // Reads what came so far into `into`.
    void settle(std::vector<InputEvent>& into)
    {
        for (const InputEvent& e : m_log.takeUntilMarker(m_server))
            into.push_back(e);
    }

    PrivateXServer m_server;
    EventLog m_log;
    std::unique_ptr<X11InputMonitor> m_monitor;
};

struct ButtonCase {
    const char* name;
    int x11Button;
    std::uint64_t downType, upType, dragType;
    std::uint8_t buttonNumber;
};

class X11InputMonitorButtons : public X11InputMonitorTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(X11InputMonitorButtons, PressDragAndReleaseBecomePlatformEventsAtGlobalPoints)
{
    const ButtonCase& c = GetParam();
    std::vector<InputEvent> events;
    m_server.moveTo(100, 200);
    m_server.press(c.x11Button);
    settle(events);
    m_server.moveTo(130, 260);
    settle(events);
    m_server.release(c.x11Button);
    settle(events);
    // Motion without a button held is no drag.
    m_server.moveTo(300, 300);
    settle(events);

    ASSERT_EQ(events.size(), 3u);
    const std::uint64_t types[] = {c.downType, c.dragType, c.upType};
    // The screen is 1080 high and the whole screen is the primary monitor: y counts up from its bottom.
    const QPointF points[] = {{100, 880}, {130, 820}, {130, 820}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, types[i]);
        EXPECT_EQ(events[i].buttonNumber, c.buttonNumber);
        EXPECT_EQ(events[i].location, points[i]);
        EXPECT_NE(events[i].hostTime, 0u);
    }
    EXPECT_LE(events[0].hostTime, events[2].hostTime);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, X11InputMonitorButtons,
    testing::Values(ButtonCase{"Left", 1, 1, 2, 6, 1}, ButtonCase{"Right", 3, 3, 4, 7, 2},
                    ButtonCase{"Middle", 2, 25, 26, 27, 3}, ButtonCase{"Back", 8, 25, 26, 27, 4},
                    ButtonCase{"Forward", 9, 25, 26, 27, 5}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(X11InputMonitorTest, ScrollButtonsAreDropped)
{
    for (int button = 4; button <= 7; ++button) {
        m_server.press(button);
        m_server.release(button);
    }
    EXPECT_TRUE(m_log.takeUntilMarker(m_server).empty());
}

TEST_F(X11InputMonitorTest, ModifierFlagsTravelWithMouseEvents)
{
    m_server.keyDown(kX11LeftShift);
    m_server.press(1);
    m_server.release(1);
    m_server.keyUp(kX11LeftShift);
    const std::vector<InputEvent> events = m_log.takeUntilMarker(m_server);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].type, platform::kInputEventLeftMouseDown);
    EXPECT_EQ(events[1].modifierFlags, platform::kModifierFlagShift);
    EXPECT_EQ(events[2].modifierFlags, platform::kModifierFlagShift);
}

TEST_F(X11InputMonitorTest, KeysGiveVirtualCodesFlagChangesAndCharactersOnlyWhenAsked)
{
    for (const bool include : {false, true}) {
        SCOPED_TRACE(include);
        m_monitor->setIncludesKeyCharacters(include);
        m_server.keyDown(kX11LeftShift);
        m_server.tap(kX11KeyA);
        m_server.keyUp(kX11LeftShift);
        const std::vector<InputEvent> events = m_log.takeUntilMarker(m_server);
        ASSERT_EQ(events.size(), 4u);

        EXPECT_EQ(events[0].type, platform::kInputEventFlagsChanged);
        EXPECT_EQ(events[0].keyCode, VirtualKey::Shift);
        EXPECT_EQ(events[0].modifierFlags, platform::kModifierFlagShift);
        EXPECT_TRUE(events[0].characters.isEmpty());

        EXPECT_EQ(events[1].type, platform::kInputEventKeyDown);
        EXPECT_EQ(events[2].type, platform::kInputEventKeyUp);
        for (const InputEvent& key : {events[1], events[2]}) {
            EXPECT_EQ(key.keyCode, VirtualKey::A);
            EXPECT_EQ(key.modifierFlags, platform::kModifierFlagShift);
            EXPECT_EQ(key.characters, include ? QStringLiteral("A") : QString());
            EXPECT_EQ(key.charactersIgnoringModifiers, include ? QStringLiteral("A") : QString());
        }

        EXPECT_EQ(events[3].type, platform::kInputEventFlagsChanged);
        EXPECT_EQ(events[3].modifierFlags, 0u);
    }
}

struct PromptCase {
    const char* name;
    PromptKind kind;
};

class X11InputMonitorPrompts : public X11InputMonitorTest, public testing::WithParamInterface<PromptCase> {};

TEST_P(X11InputMonitorPrompts, NoKeyOfTheGrabbedPhaseIsReportedAndClicksStillAre)
{
    m_monitor->setIncludesKeyCharacters(true);
    Prompt prompt(m_server.display(), GetParam().kind);
    // Before the grab: "a" typed, "d" pressed and held.
    m_server.tap(kX11KeyA);
    m_server.keyDown(kX11KeyD);
    prompt.grab();
    // Into the prompt: "d" let go, "b", "B", a click, and Return pressed just before the prompt lets go and
    // released just after, in one burst.
    prompt.fake(XCB_KEY_RELEASE, kX11KeyD);
    for (const int key : {kX11KeyB, kX11LeftShift, kX11KeyB})
        prompt.fake(XCB_KEY_PRESS, key);
    for (const int key : {kX11KeyB, kX11LeftShift, kX11KeyB})
        prompt.fake(XCB_KEY_RELEASE, key);
    prompt.fake(XCB_BUTTON_PRESS, 1);
    prompt.fake(XCB_BUTTON_RELEASE, 1);
    prompt.fake(XCB_KEY_PRESS, kX11Return);
    prompt.letGo();
    if (prompt.exits())
        m_server.keyUp(kX11Return);
    else
        prompt.fake(XCB_KEY_RELEASE, kX11Return);
    prompt.sync();

    // After the grab keys count again: at once where the stream shows its end, after the server's answer to
    // the monitor's question where it ended unseen.
    const auto cReleased = [](const InputEvent& e) {
        return e.type == platform::kInputEventKeyUp && e.keyCode == VirtualKey::C;
    };
    bool seen = false;
    for (int attempt = 0; attempt < 40 && !seen; ++attempt) {
        m_server.tap(kX11KeyC);
        seen = m_log.waitFor(cReleased, std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(seen);
    const std::vector<InputEvent> events = m_log.takeUntilMarker(m_server);

    std::vector<std::pair<std::uint64_t, std::uint16_t>> got;
    for (const InputEvent& e : events)
        got.emplace_back(e.type, e.isKeyEvent() ? e.keyCode : e.buttonNumber);
    // Every "c" that made it comes whole: a press and its release.
    ASSERT_GE(got.size(), 7u);
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> expectedStart = {
        {platform::kInputEventKeyDown, VirtualKey::A}, {platform::kInputEventKeyUp, VirtualKey::A},
        {platform::kInputEventKeyDown, VirtualKey::D}, {platform::kInputEventLeftMouseDown, 1},
        {platform::kInputEventLeftMouseUp, 1}};
    EXPECT_EQ(std::vector(got.begin(), got.begin() + 5), expectedStart);
    for (std::size_t i = 5; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].first, (i - 5) % 2 == 0 ? platform::kInputEventKeyDown : platform::kInputEventKeyUp);
        EXPECT_EQ(got[i].second, VirtualKey::C);
    }
    EXPECT_EQ((got.size() - 5) % 2, 0u);
    // Where the prompt's own ungrab ends the grab, the first "c" already counts. (A prompt that exits ends it when
    // the server notices, which may come after the next key.)
    if (GetParam().kind != PromptKind::WindowGoesAway && GetParam().kind != PromptKind::PromptExits) {
        EXPECT_EQ(got.size(), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, X11InputMonitorPrompts,
    testing::Values(PromptCase{"KeyboardGrab", PromptKind::KeyboardGrab},
                    PromptCase{"ServerAndKeyboardGrab", PromptKind::ServerAndKeyboardGrab},
                    PromptCase{"XInput2Grab", PromptKind::XInput2Grab},
                    PromptCase{"WindowGoesAway", PromptKind::WindowGoesAway},
                    PromptCase{"PromptExits", PromptKind::PromptExits}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST_F(X11InputMonitorTest, KeysWaitForTheServersAnswerWhenAGrabWasHeldBeforeTheStart)
{
    m_monitor.reset();
    Prompt prompt(m_server.display(), PromptKind::KeyboardGrab);
    prompt.grab();
    platform::Error error;
    m_monitor = X11InputMonitor::start([this](const InputEvent& e) { m_log.add(e); }, &error);
    ASSERT_TRUE(m_monitor);
    // The grab started before anything was recorded: the monitor cannot know it from the stream.
    EXPECT_FALSE(m_monitor->waitUntilListening(300));
    prompt.fake(XCB_KEY_PRESS, kX11KeyB);
    prompt.fake(XCB_KEY_RELEASE, kX11KeyB);
    prompt.letGo();
    prompt.sync();
    // The ungrab of a grab it never saw begin does not end the doubt; the server's answer does.
    bool seen = false;
    for (int attempt = 0; attempt < 40 && !seen; ++attempt) {
        m_server.tap(kX11KeyC);
        seen = m_log.waitFor([](const InputEvent& e) { return e.keyCode == VirtualKey::C; },
                             std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(seen);
    EXPECT_TRUE(m_monitor->waitUntilListening(0));
    for (const InputEvent& e : m_log.takeUntilMarker(m_server))
        EXPECT_EQ(e.keyCode, VirtualKey::C);
}

TEST_F(X11InputMonitorTest, ProbingForAGrabNeverTakesTheKeyboard)
{
    // Each key makes the monitor probe; if a probe ever held the keyboard, this client's grab would fail.
    xcb_connection_t* other = platform::connectToDisplay(m_server.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    for (int i = 0; i < 20; ++i) {
        m_server.tap(kX11KeyA);
        EXPECT_EQ(m_log.takeUntilMarker(m_server).size(), 2u);
        auto grab = std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)>(
            xcb_grab_keyboard_reply(other,
                                    xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        ASSERT_TRUE(grab);
        EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    }
    xcb_disconnect(other);
}

TEST_F(X11InputMonitorTest, LocationsCountFromThePrimaryMonitorWhereverItSits)
{
    // A primary monitor that starts at x 600 and 100 rows down, beside the server's own whole-screen one.
    ASSERT_TRUE(addPrimaryRandRMonitor(m_server.connection(), m_server.root(), QRect(600, 100, 1024, 768)));

    // A fresh monitor reads the new layout at its start; a running one follows the change.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        if (restart) {
            m_monitor.reset();
            m_monitor = X11InputMonitor::start([this](const InputEvent& e) { m_log.add(e); }, nullptr);
            ASSERT_TRUE(m_monitor);
            ASSERT_TRUE(m_monitor->waitUntilListening(10'000));
        }
        std::vector<InputEvent> events;
        m_server.moveTo(700, 150);
        m_server.press(1);
        m_server.release(1);
        settle(events);
        m_server.moveTo(10, 10);
        m_server.press(1);
        m_server.release(1);
        settle(events);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].location, QPointF(100, 718));
        // Left of and above the primary monitor: negative x, y above its top.
        EXPECT_EQ(events[2].location, QPointF(-590, 858));
    }
}

TEST(X11InputMonitorButtonMap, MapsX11ButtonsToPlatformNumbers)
{
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{1, 1}, {2, 3}, {3, 2}, {4, 0}, {5, 0}, {6, 0},
                                                            {7, 0}, {8, 4}, {9, 5}, {10, 6}, {0, 0}};
    for (const auto& [x11, expected] : cases)
        EXPECT_EQ(X11InputMonitor::buttonNumberFromX11Button(x11), expected) << x11;
}

}  // namespace
