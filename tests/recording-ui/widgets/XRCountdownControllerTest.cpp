#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XRCountdownView.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "app/store/support/XRHostTime.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>

using recordingui::test::application;

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

// Time that moves only when told; due blocks run in time order, also those scheduled while running.
class FakeClock final : public XRCountdownController::Clock
{
public:
    std::uint64_t now = 1000 * kSecond;

    std::uint64_t hostTimeNow() override { return now; }
    void after(double seconds, QObject* context, std::function<void()> block) override
    {
        m_pending.push_back({now + XRConvertSecondsToHostTime(seconds), m_sequence++, context, std::move(block)});
    }
    void advance(double seconds)
    {
        const std::uint64_t until = now + XRConvertSecondsToHostTime(seconds);
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
                return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
            });
            if (next == m_pending.end() || next->at > until)
                break;
            Pending due = std::move(*next);
            m_pending.erase(next);
            now = due.at;
            if (due.context)
                due.block();
        }
        now = until;
    }

private:
    struct Pending {
        std::uint64_t at;
        int sequence;
        QPointer<QObject> context;
        std::function<void()> block;
    };
    std::vector<Pending> m_pending;
    int m_sequence = 0;
};

// What the sound stream was asked to play; a stop drops what has not begun.
class RecordedSounds final : public XRCountdownSounds
{
public:
    explicit RecordedSounds(FakeClock& clock) : m_clock(clock) {}
    struct Sound {
        bool clapper;
        std::uint64_t hostTime;
    };
    std::vector<Sound>* sounds = nullptr;

    void scheduleTick(std::uint64_t hostTime) override { sounds->push_back({false, hostTime}); }
    void scheduleClapper(std::uint64_t hostTime) override { sounds->push_back({true, hostTime}); }
    void stop() override
    {
        std::erase_if(*sounds, [&](const Sound& s) { return s.hostTime > m_clock.now; });
    }

private:
    FakeClock& m_clock;
};

class XRCountdownControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        application();
        auto clock = std::make_unique<FakeClock>();
        m_clock = clock.get();
        auto sounds = std::make_unique<RecordedSounds>(*clock);
        sounds->sounds = &m_sounds;
        m_controller = std::make_unique<XRCountdownController>(std::move(clock), std::move(sounds));
    }

    // The first screen's display id, as the controller finds screens.
    std::uint32_t firstDisplay() const;

    std::string countShown() const
    {
        const XRCountdownView* view = m_controller->countdownView();
        return view ? view->countText().toStdString() : std::string("(no view)");
    }

    recordingui::test::ScopedDefaults m_defaults;
    FakeClock* m_clock = nullptr;
    std::vector<RecordedSounds::Sound> m_sounds;
    std::unique_ptr<XRCountdownController> m_controller;
};

std::uint32_t XRCountdownControllerTest::firstDisplay() const
{
    return 1;  // the offscreen platform numbers its screens from 1
}

TEST_F(XRCountdownControllerTest, EndsFiveAndAHalfSecondsAfterTheCallWithWindowsGoneBefore)
{
    const std::uint64_t called = m_clock->now;
    std::uint64_t finish = 0;
    int completions = 0;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [&] { ++completions; });
    EXPECT_EQ(finish, called + 5 * kSecond + kSecond / 2);
    EXPECT_TRUE(m_controller->isCountingDown());
    ASSERT_EQ(m_controller->windows().size(), 2u);
    ASSERT_NE(m_controller->countdownView(), nullptr);
    EXPECT_FALSE(m_controller->countdownView()->hasStopHint());

    std::vector<std::string> shown;
    for (int second = 1; second <= 4; ++second) {
        m_clock->advance(1.0);
        shown.push_back(countShown());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"", "3", "2", "1"}));
    m_clock->advance(1.0);  // 5 s: no number, the fade begins
    EXPECT_EQ(countShown(), "");
    m_clock->advance(0.3);
    // The recording's first frame comes at 5.7 s: by 5.3 s nothing of ours is left.
    EXPECT_TRUE(m_controller->windows().empty());
    EXPECT_EQ(completions, 0);
    m_clock->advance(0.19);
    EXPECT_EQ(completions, 0);
    m_clock->advance(0.01);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(m_controller->isCountingDown());
    m_clock->advance(10);
    EXPECT_EQ(completions, 1);

    ASSERT_EQ(m_sounds.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_sounds[std::size_t(i)].clapper, i == 3);
        EXPECT_EQ(m_sounds[std::size_t(i)].hostTime, called + std::uint64_t(i + 2) * kSecond);
    }
}

TEST_F(XRCountdownControllerTest, StopAtThreeAndAHalfSecondsShowsTwoButNoOneAndNeverCompletes)
{
    const std::uint64_t called = m_clock->now;
    int completions = 0;
    std::uint64_t finish = 0;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [&] { ++completions; });
    m_clock->advance(3.0);
    EXPECT_EQ(countShown(), "2");
    m_clock->advance(0.5);
    m_controller->stop();
    EXPECT_FALSE(m_controller->isCountingDown());
    QPointer<XRCountdownView> view = m_controller->countdownView();
    m_clock->advance(0.29);
    EXPECT_FALSE(m_controller->windows().empty()) << "the windows fade for 0.3 s";
    m_clock->advance(0.01);
    EXPECT_TRUE(m_controller->windows().empty());
    m_clock->advance(0.6);  // past 4 s, where "1" would have come
    EXPECT_TRUE(!view || view->countText() != "1");
    m_clock->advance(10);
    EXPECT_EQ(completions, 0);
    // The ticks at 2 and 3 s played; the one at 4 s and the clapper were dropped.
    ASSERT_EQ(m_sounds.size(), 2u);
    EXPECT_EQ(m_sounds[1].hostTime, called + 3 * kSecond);
    EXPECT_FALSE(m_sounds[1].clapper);
}

TEST_F(XRCountdownControllerTest, ARestartRunsOnlyItsOwnSteps)
{
    int first = 0, second = 0;
    std::uint64_t finish = 0;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [&] { ++first; });
    m_clock->advance(2.5);
    const std::uint64_t restarted = m_clock->now;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [&] { ++second; });
    EXPECT_EQ(finish, restarted + 5 * kSecond + kSecond / 2);
    m_clock->advance(0.6);  // 3.1 s after the first call: its "2" does not come
    EXPECT_EQ(countShown(), "");
    EXPECT_FALSE(m_controller->countdownView()->isArmVisible());
    m_clock->advance(0.8);  // the new sweep at 1 s
    EXPECT_TRUE(m_controller->countdownView()->isArmVisible());
    m_clock->advance(1.0);
    EXPECT_EQ(countShown(), "3");
    // The first countdown's end at 5 s must not take the new windows away.
    m_clock->advance(0.7);
    EXPECT_FALSE(m_controller->windows().empty());
    m_clock->advance(5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(XRCountdownControllerTest, AnUnknownScreenShowsNothingButKeepsTheTiming)
{
    int completions = 0;
    std::uint64_t finish = 0;
    m_controller->startCountdownOnScreen(0xdead, &finish, [&] { ++completions; });
    EXPECT_EQ(m_controller->countdownView(), nullptr);
    for (XROverlayWindow* window : m_controller->windows())
        EXPECT_FALSE(window->isVisible());
    m_clock->advance(5.5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(m_sounds.size(), 4u);
}

TEST_F(XRCountdownControllerTest, OverlaysNeverTakeTheKeyboardOrClicks)
{
    std::uint64_t finish = 0;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [] {});
    for (XROverlayWindow* window : m_controller->windows()) {
        EXPECT_FALSE(window->canBecomeKeyWindow());
        EXPECT_FALSE(window->canBecomeMainWindow());
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    }
}

TEST_F(XRCountdownControllerTest, TheStopHintNeedsAShortcutToShowAndSaysItInThisDesktopsWords)
{
    m_defaults.store().setValue(QStringLiteral("activationShortcut"),
                                QVariantMap{{QStringLiteral("name"), QStringLiteral("Start/Stop")},
                                            {QStringLiteral("modifiers"), QStringLiteral("Command-Shift")},
                                            {QStringLiteral("keyCode"), 15},
                                            {QStringLiteral("characters"), QStringLiteral("r")}});
    std::uint64_t finish = 0;
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [] {});
    ASSERT_NE(m_controller->countdownView(), nullptr);
    EXPECT_EQ(m_controller->countdownView()->stopHint(), QStringLiteral("Press Super+Shift+R to Stop Recording"));
    m_controller->stop();
    m_clock->advance(1);

    // A dictionary without a key code makes no shortcut.
    m_defaults.store().setValue(QStringLiteral("activationShortcut"),
                                QVariantMap{{QStringLiteral("name"), QStringLiteral("Start/Stop")},
                                            {QStringLiteral("modifiers"), 0x100000},
                                            {QStringLiteral("characters"), QStringLiteral("r")}});
    m_controller->startCountdownOnScreen(firstDisplay(), &finish, [] {});
    ASSERT_NE(m_controller->countdownView(), nullptr);
    EXPECT_FALSE(m_controller->countdownView()->hasStopHint());
}

TEST(XRCountdownView, ShowsOnlyCountsOneToFiveAndSweepsClockwiseFromTheTop)
{
    application();
    double now = 100;
    XRCountdownView view([&] { return now; }, true);
    view.resize(800, 600);
    for (int count = -1; count <= 7; ++count) {
        view.spinWithCount(count);
        EXPECT_EQ(view.countText(), count >= 1 && count <= 5 ? QString::number(count) : QString()) << count;
    }
    view.spinWithCount(3);
    EXPECT_NEAR(view.armAngle(), M_PI / 2, 1e-9);
    now += 0.25;
    view.sweepTick();
    EXPECT_NEAR(view.armAngle(), 0.0, 1e-9);  // pointing right a quarter second in
    now += 1.0;
    view.sweepTick();
    EXPECT_NEAR(view.armAngle(), M_PI / 2 - 2 * M_PI, 1e-9);
    view.stopSpinning();
    EXPECT_FALSE(view.isArmVisible());
}

}  // namespace

namespace {

// The picture as the screen shows it without a compositing manager: strokes over black, nothing else drawn.
TEST(XRCountdownViewPicture, RingsCrosshairsAndTheCountWhereTheyBelong)
{
    application();
    double now = 10;
    XRCountdownView view([&] { return now; }, false);
    view.resize(1280, 1024);
    view.spinWithCount(2);
    now += 0.5;  // the arm points down
    view.sweepTick();
    QImage picture(view.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    view.render(&picture);
    const QPoint centre(640, 512);
    const auto grey = [&](QPoint p) { return qRed(picture.pixel(p)); };
    const auto onRing = [&](double fraction) {
        const int r = int(std::lround(1024 * fraction / 2 / std::sqrt(2.0)));
        return centre + QPoint(r, -r);
    };
    EXPECT_NEAR(grey(onRing(0.6)), 204, 3);
    EXPECT_NEAR(grey(onRing(0.4)), 204, 3);
    EXPECT_EQ(grey(onRing(0.5)), 0);
    EXPECT_NEAR(grey(centre + QPoint(0, -150)), 102, 2);  // the vertical crosshair, above the centre
    EXPECT_NEAR(grey(centre + QPoint(-400, 0)), 102, 2);
    // Under the crosshair the arm shows through (20 % white beneath 40 %).
    EXPECT_NEAR(grey(centre + QPoint(0, 150)), 133, 3);
    // The digit: white in the middle square, nothing white outside it.
    int white = 0, whiteOutside = 0;
    const int side = int(std::lround(1024 * 0.2));
    const QRect square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (picture.pixel(x, y) == qRgb(255, 255, 255))
                (square.contains(x, y) ? white : whiteOutside)++;
    EXPECT_GT(white, 200);
    EXPECT_EQ(whiteOutside, 0);
}

}  // namespace
