// Tessaro Controls itself on a desktop with two monitors and a window manager, with and without a compositing
// manager, driven by a stand-in for the main application and by XTest.

#include "app/capture/session/XRRecordingStatus.h"
#include "platform/KeyedArchiver.h"
#include "tests/common/AuxiliaryDesktop.h"
#include "tests/common/PulseServer.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace auxtest;

namespace {

bool g_haveDisplay = false;

XRRecordingStatus status(std::int64_t state, double time = 0)
{
    XRRecordingStatus s;
    s.setRecordingState(state);
    s.setRecordingTime(time);
    return s;
}

QVariantMap showInfo(const QRectF& screen, const QRectF& capture, const XRRecordingStatus& s)
{
    return {{"screenFrame", platform::KeyedArchiver::stringFromRect(screen)},
            {"globalCaptureRect", platform::KeyedArchiver::stringFromRect(capture)},
            {"recordingStatus", s.dictionary()}};
}

int countColour(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

class ControlsOnTheDesktop : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay || !desktop.isConnected())
            GTEST_SKIP() << "no X server";
        windowManager = std::make_unique<DesktopHelper>(QStringLiteral("openbox"), QStringList{"--sm-disable"});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !desktop.property32(rootWindow(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); },
            10000));
        if (GetParam()) {
            compositor = std::make_unique<DesktopHelper>(QStringLiteral("xcompmgr"), QStringList{});
            ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.hasSelectionOwner("_NET_WM_CM_S0"); }, 10000));
        }
        ASSERT_TRUE(main.ownsName());
        ASSERT_TRUE(main.start(QStringLiteral(TESSARO_CONTROLS)));
    }
    xcb_window_t rootWindow() const { return xcb_setup_roots_iterator(xcb_get_setup(desktop.connection())).data->root; }
    std::optional<ClientWindow> controlsWindow(int timeoutMs = 10000)
    {
        return desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Controls"), timeoutMs);
    }
    // Shows the controls and waits until the window stands still where it was put.
    std::optional<ClientWindow> show(const QVariantMap& info)
    {
        main.post(QStringLiteral(".controls.show"), info);
        std::optional<ClientWindow> window = controlsWindow();
        QTest::qWait(300);
        window = controlsWindow(window ? 10000 : 0);
        if (!window)
            ADD_FAILURE() << "no controls window; the program's log:\n" << main.log().constData();
        return window;
    }
    void hide()
    {
        main.post(QStringLiteral(".controls.hide"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controlsWindow(0); }, 5000));
    }

    X11Desktop desktop;
    std::unique_ptr<DesktopHelper> windowManager;
    std::unique_ptr<DesktopHelper> compositor;
    FakeMainApplication main;
};

QPointF floored(QPointF p)
{
    return {std::floor(p.x()), std::floor(p.y())};
}

TEST_P(ControlsOnTheDesktop, PlacedByEachBranchOnEitherMonitorAndFloatingWithoutFocus)
{
    std::optional<ClientWindow> window = show({});
    ASSERT_TRUE(window);
    const QStringList states = desktop.netWmState(window->id);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(QString::fromLatin1(state))) << state << " in " << states.join(' ').toStdString();
    // On every desktop: openbox keeps that as the desktop number rather than as the sticky state.
    EXPECT_EQ(desktop.property32(window->id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(desktop.inputHint(window->id), std::optional<bool>(false));
    const double w = window->root.width(), h = window->root.height();
    // An empty show centres on the primary monitor.
    EXPECT_EQ(frameFromRoot(window->root).topLeft(), floored({800 - w / 2, 450 - h / 2}));

    struct Case
    {
        const char* branch;
        QRectF screen, capture;
        QPointF origin;
    };
    const Case cases[] = {
        {"below, second monitor", kSecondFrame, {-1000, 500, 600, 400}, floored({-700 - w / 2, 500 - h - 12})},
        {"corner, primary", kPrimaryFrame, {200, 20, 800, 600}, {1600 - w - 12, 900 - h}},
        {"over, primary", kPrimaryFrame, kPrimaryFrame, floored({800 - w / 2, std::max(450 - h / 2 - 180, 0.0)})},
        {"corner, second monitor", kSecondFrame, {-1280, 76, 600, 30}, {-w - 12, 1100 - h}},
        {"no such screen", {0, 0, 1599, 900}, {100, 100, 100, 100}, floored({800 - w / 2, 450 - h / 2})},
    };
    for (const Case& c : cases) {
        hide();
        window = show(showInfo(c.screen, c.capture, status(1)));
        ASSERT_TRUE(window) << c.branch;
        EXPECT_EQ(frameFromRoot(window->root).topLeft(), c.origin) << c.branch;
    }
}

TEST_P(ControlsOnTheDesktop, ClicksOnRecordAndPausePostCommandsAndLeaveTheFocusWhereItWas)
{
    StripedClient client(QRect(1500, 300, 400, 300));
    client.show();
    client.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&client));
    const xcb_window_t focus = desktop.focus();

    std::optional<ClientWindow> window = show(showInfo(kPrimaryFrame, {100, 300, 600, 400}, status(0)));
    ASSERT_TRUE(window);
    const QPoint record = window->root.topLeft() + QPoint(10 + 12, window->root.height() / 2);
    const QPoint pause = record + QPoint(24 + 6, 0);
    desktop.click(pause);  // idle: no command
    desktop.click(record);
    ASSERT_TRUE(main.waitFor(QStringLiteral(".controls.start")));
    EXPECT_EQ(main.received().size(), 1u);
    EXPECT_TRUE(main.received().front().userInfo.isEmpty());

    main.post(QStringLiteral(".recordingStatus"), {{"recordingStatus", status(3, 1).dictionary()}});
    QTest::qWait(300);
    desktop.click(pause);
    ASSERT_TRUE(main.waitFor(QStringLiteral(".controls.pause")));
    EXPECT_EQ(desktop.focus(), focus);
    EXPECT_TRUE(client.isActiveWindow());
}

TEST_P(ControlsOnTheDesktop, TenStatusesASecondShowTheLevelsAndTheTime)
{
    std::optional<ClientWindow> window = show(showInfo(kPrimaryFrame, {100, 300, 600, 400}, status(1)));
    ASSERT_TRUE(window);
    XRRecordingStatus s = status(3, 65);  // 00:01:05: "00:" grey
    s.setIsRecordingSystemAudio(true);
    s.setSystemAudioDecibels(-15);  // six squares
    s.setIsRecordingMicrophoneAudio(true);
    s.setMicrophoneAudioDecibels(-40);  // none
    QTimer ticks;
    int sent = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        s.setRecordingTime(65 + 0.1 * (sent++ % 5));
        main.post(QStringLiteral(".recordingStatus"), {{"recordingStatus", s.dictionary()}});
    });
    ticks.start(100);
    QTest::qWait(1500);
    const QImage image = desktop.grab(window->root);
    ticks.stop();
    EXPECT_EQ(countColour(image, QColor(77, 255, 0)), 6 * 16);
    // Anti-aliased text may add a few pixels of the same grey.
    EXPECT_NEAR(countColour(image, QColor(128, 128, 128)), (5 + 11) * 16, 8);
    int white = 0, grey = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() != c.green() || c.green() != c.blue())
                continue;
            white += c.red() >= 195;
            grey += c.red() >= 150 && c.red() <= 185;
        }
    EXPECT_GT(white, 30);
    EXPECT_GT(grey, 10);
}

TEST_P(ControlsOnTheDesktop, CloseButtonShowsOnlyAfterThePointerRestsForFourTenths)
{
    std::optional<ClientWindow> window = show(showInfo(kPrimaryFrame, {100, 300, 600, 400}, status(0)));
    ASSERT_TRUE(window);
    const QRect closeArea(window->root.topLeft() + QPoint(2, 2), QSize(14, 14));
    const auto closeVisible = [&] {
        const QImage image = desktop.grab(closeArea);
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                light += image.pixelColor(x, y).red() >= 120;
        return light > 20;
    };
    const QPoint inside = window->root.center() + QPoint(40, 0);
    const QPoint outside = window->root.bottomRight() + QPoint(200, 200);
    desktop.moveTo(outside);
    QTest::qWait(300);
    EXPECT_FALSE(closeVisible());

    desktop.moveTo(inside);
    QTest::qWait(200);
    desktop.moveTo(outside);
    QTest::qWait(800);
    EXPECT_FALSE(closeVisible());

    desktop.moveTo(inside);
    QTest::qWait(250);
    EXPECT_FALSE(closeVisible());
    EXPECT_TRUE(QTest::qWaitFor(closeVisible, 2000));
    desktop.click(closeArea.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controlsWindow(0); }, 3000));
}

TEST_P(ControlsOnTheDesktop, TheActionMenuThroughKeysAsksForScreenMarkup)
{
    std::optional<ClientWindow> window = show(showInfo(kPrimaryFrame, {100, 300, 600, 400}, status(3)));
    ASSERT_TRUE(window);
    const std::size_t before = desktop.windowsOfPid(main.pid()).size();
    desktop.click(window->root.topLeft() + QPoint(window->root.width() - 18, window->root.height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.windowsOfPid(main.pid()).size() > before; }, 5000));
    QTest::qWait(200);
    desktop.tap(116);  // Down: the first item that can be chosen
    desktop.tap(36);   // Return
    ASSERT_TRUE(main.waitFor(QStringLiteral(".showScreenMarkup")));
    EXPECT_TRUE(main.received().back().userInfo.isEmpty());
}

TEST_P(ControlsOnTheDesktop, WhileRecordingTheMenuOffersTheRealOutputsButOurLoopback)
{
    // Our loopback sink is left out of the outputs; the two others are listed, the monitored one checked.
    PulseServer pulse({QStringLiteral("module-null-sink sink_name=speakers"),
                       QStringLiteral("module-null-sink sink_name=headphones"),
                       QStringLiteral("module-null-sink sink_name=org.tessaro.Tessaro.loopback")});
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("50%")});
    // A program of its own, pointed at this server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    environment.insert(QStringLiteral("PULSE_COOKIE"), pulse.cookie());
    FakeMainApplication withAudio(false);
    ASSERT_TRUE(withAudio.start(QStringLiteral(TESSARO_CONTROLS), environment));
    XRRecordingStatus s = status(3, 10);
    s.setSystemAudioMonitorDeviceUID(QStringLiteral("speakers"));
    withAudio.post(QStringLiteral(".controls.show"), showInfo(kPrimaryFrame, {100, 300, 600, 400}, s));
    std::optional<ClientWindow> window =
        desktop.windowTitled(withAudio.pid(), QStringLiteral("Tessaro Controls"), 10000);
    // The main application's notifications reach the first program too, which would put a second window there.
    main.program().kill();
    ASSERT_TRUE(window);
    QTest::qWait(300);
    const QPoint menuButton = window->root.topLeft() + QPoint(window->root.width() - 18, window->root.height() / 2);
    const auto openMenu = [&] {
        const std::size_t before = desktop.windowsOfPid(withAudio.pid()).size();
        desktop.click(menuButton);
        return QTest::qWaitFor([&] { return desktop.windowsOfPid(withAudio.pid()).size() > before; }, 5000);
    };

    ASSERT_TRUE(openMenu());
    QTest::qWait(200);
    desktop.tap(111);  // Up: from the bottom, the last output
    desktop.tap(36);
    ASSERT_TRUE(withAudio.waitFor(QStringLiteral(".changeSystemAudioMonitorDevice")));
    EXPECT_EQ(withAudio.received().back().userInfo.value("deviceUID").toString(), QStringLiteral("headphones"));

    desktop.tap(9);
}

TEST_P(ControlsOnTheDesktop, TheMenusVolumeSliderDraggedWithThePointerPostsRisingVolumes)
{
    PulseServer pulse({QStringLiteral("module-null-sink sink_name=speakers")});
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("20%")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    environment.insert(QStringLiteral("PULSE_COOKIE"), pulse.cookie());
    FakeMainApplication withAudio(false);
    ASSERT_TRUE(withAudio.start(QStringLiteral(TESSARO_CONTROLS), environment));
    XRRecordingStatus s = status(3, 10);
    s.setSystemAudioMonitorDeviceUID(QStringLiteral("speakers"));
    withAudio.post(QStringLiteral(".controls.show"), showInfo(kPrimaryFrame, {100, 300, 600, 400}, s));
    std::optional<ClientWindow> window = desktop.windowTitled(withAudio.pid(), QStringLiteral("Tessaro Controls"), 10000);
    main.program().kill();
    ASSERT_TRUE(window);
    QTest::qWait(300);
    const std::vector<ClientWindow> before = desktop.windowsOfPid(withAudio.pid());
    desktop.click(window->root.topLeft() + QPoint(window->root.width() - 18, window->root.height() / 2));
    std::optional<ClientWindow> menu;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const ClientWindow& w : desktop.windowsOfPid(withAudio.pid()))
            if (std::none_of(before.begin(), before.end(), [&](const ClientWindow& b) { return b.id == w.id; }))
                menu = w;
        return menu.has_value();
    }, 5000));
    QTest::qWait(300);

    // The slider's groove: the row of the menu with the longest run of one colour that is not the menu's own.
    const QImage picture = desktop.grab(menu->root);
    if (const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
        picture.save(folder + QStringLiteral("/controls-menu.png"));
    const QRgb background = picture.pixel(picture.width() - 3, picture.height() / 2);
    int grooveY = -1, grooveLeft = 0, grooveRight = 0, longest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        int runStart = 0;
        for (int x = 1; x <= picture.width(); ++x) {
            const bool ends = x == picture.width() || picture.pixel(x, y) != picture.pixel(runStart, y);
            if (!ends)
                continue;
            if (x - runStart > longest && picture.pixel(runStart, y) != background && x - runStart < picture.width() - 20) {
                longest = x - runStart;
                grooveY = y;
                grooveLeft = runStart;
                grooveRight = x;
            }
            runStart = x;
        }
    }
    ASSERT_GT(longest, 60) << "no slider groove found in the menu";
    // The groove runs on past the handle to the last pixel of the row that is not the menu's.
    for (int x = picture.width() - 1; x > grooveRight; --x)
        if (picture.pixel(x, grooveY) != background) {
            grooveRight = x;
            break;
        }

    // The handle: the lightest pixels on the groove's row.
    int handleX = grooveLeft, lightest = -1;
    for (int x = 0; x < picture.width(); ++x)
        if (const int grey = qGray(picture.pixel(x, grooveY)); grey > lightest) {
            lightest = grey;
            handleX = x;
        }
    // Press on the handle and drag it right along the groove: the posted volumes rise and stay within [0, 1].
    const QPoint from = menu->root.topLeft() + QPoint(handleX + 2, grooveY);
    const QPoint to = menu->root.topLeft() + QPoint(grooveRight - 4, grooveY);
    const std::size_t posted = withAudio.received().size();
    desktop.moveTo(from);
    QTest::qWait(50);
    desktop.press();
    for (int i = 1; i <= 12; ++i) {
        desktop.moveTo(from + (to - from) * i / 12);
        QTest::qWait(60);
    }
    desktop.release();
    QTest::qWait(500);
    std::vector<float> volumes;
    for (std::size_t i = posted; i < withAudio.received().size(); ++i)
        if (withAudio.received()[i].name.endsWith(QStringLiteral(".changeSystemAudioMonitorVolume")))
            volumes.push_back(withAudio.received()[i].userInfo.value("volume").toFloat());
    ASSERT_GE(volumes.size(), 3u) << "the drag posted the volumes it passed";
    EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end()));
    EXPECT_GE(volumes.front(), 0.0f);
    EXPECT_LE(volumes.back(), 1.0f);
    EXPECT_GT(volumes.back(), 0.8f) << "dragged to the right end";
    desktop.tap(9);
}

INSTANTIATE_TEST_SUITE_P(Compositing, ControlsOnTheDesktop, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithCompositor" : "WithoutCompositor";
                         });

class ControlsLifetime : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay || !desktop.isConnected())
            GTEST_SKIP() << "no X server";
    }
    X11Desktop desktop;
};

TEST_F(ControlsLifetime, WithoutAMainApplicationItEndsAfterItsFirstWatch)
{
    FakeMainApplication nobody(false);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(nobody.start(QStringLiteral(TESSARO_CONTROLS)));
    ASSERT_TRUE(nobody.program().waitForFinished(5000));
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LE(timer.elapsed(), 3000);
    EXPECT_TRUE(nobody.log().contains("Tessaro Controls terminating because Tessaro does not exist"));
}

TEST_F(ControlsLifetime, EndsWithinTwoSecondsOfTheMainApplicationsEnd)
{
    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-name")});
    ASSERT_TRUE(owner.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine() || owner.waitForReadyRead(50); }, 10000));
    FakeMainApplication watcher(false);
    ASSERT_TRUE(watcher.start(QStringLiteral(TESSARO_CONTROLS)));
    QTest::qWait(1500);  // past the first watch, which finds the owner
    ASSERT_EQ(watcher.program().state(), QProcess::Running);
    QElapsedTimer timer;
    timer.start();
    owner.kill();
    owner.waitForFinished(3000);
    ASSERT_TRUE(watcher.program().waitForFinished(5000));
    EXPECT_LE(timer.elapsed(), 2000);
    EXPECT_TRUE(watcher.log().contains("Tessaro Controls terminating because Tessaro isTerminated"));
}

TEST_F(ControlsLifetime, AStrangersShowIsIgnoredWithALogLine)
{
    FakeMainApplication main;
    ASSERT_TRUE(main.start(QStringLiteral(TESSARO_CONTROLS)));
    QProcess stranger;
    stranger.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--post"), QStringLiteral(".controls.show")});
    ASSERT_TRUE(stranger.waitForFinished(10000));
    ASSERT_TRUE(main.waitForLog("ignoring", 3000));
    EXPECT_FALSE(desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Controls"), 1000));
    // A flood adds no more than one line per ten seconds.
    QProcess flood;
    flood.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--flood"), QStringLiteral(".controls.show"), QStringLiteral("200")});
    ASSERT_TRUE(flood.waitForFinished(10000));
    QTest::qWait(500);
    EXPECT_EQ(main.log().count("ignoring"), 1);
    // The main application's own show still works.
    main.post(QStringLiteral(".controls.show"));
    EXPECT_TRUE(desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Controls"), 5000));
}

}  // namespace

int main(int argc, char** argv)
{
    if (isRole(argc, argv))
        return runRole(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!g_haveDisplay)
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
