#include "app/capture/input/XRInputMonitor.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/support/XRHostTime.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"

#include "PasswordPrompt.h"
#include "tests/common/PrivateXServer.h"
#include "tests/common/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kX11KeyA = 38;
constexpr int kX11LeftShift = 50;
constexpr int kX11KeyB = 56;
constexpr int kX11KeyC = 54;
constexpr int kX11Return = 36;
constexpr int kX11F12 = 96;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "tests_capture";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

// Real input through XTest into a real recorder, read back from the package's `Events` file.
class XRInputMonitorRecording : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        ensureApplication();
        ASSERT_TRUE(m_folder.isValid());
        m_savedServices = XREventRecorder::services();
        XREventRecorder::Services services = m_savedServices;
        // The session's clock: recording since the test began, no pauses.
        m_startHostTime = XRCurrentHostTime();
        services.recordingTimeForHostTime = [this](std::uint64_t hostTime) {
            ++m_delivered;
            m_latestDeliveredHostTime = std::max(m_latestDeliveredHostTime, hostTime);
            return XRConvertHostTimeToSeconds(hostTime - m_startHostTime);
        };
        services.isRecordingAtHostTime = [this](std::uint64_t hostTime) { return hostTime >= m_startHostTime; };
        XREventRecorder::setServices(services);
        XRInputMonitor::installEventRecorderServices();
    }
    void TearDown() override
    {
        XRInputMonitor::shared().uninstallMonitorHandler();
        XRInputMonitor::shared().setRecordsKeyCharacters(false);
        if (m_savedServices.installMonitorHandler)
            XREventRecorder::setServices(m_savedServices);
    }
    // Runs the main loop until the recorder has been handed `count` events in all.
    void waitForDelivered(int count)
    {
        testsupport::spinUntil([&] { return m_delivered >= count; });
        ASSERT_EQ(m_delivered, count);
    }
    // Taps F12 and runs the main loop until it reached the recorder: events arrive in order, so everything sent
    // before has been handed over too. The server stamps in whole milliseconds, so the marker goes a few of them
    // after the last input, to stand apart from it.
    void waitForEverythingSent()
    {
        constexpr std::uint64_t kGapNs = 5'000'000;
        const std::uint64_t gapEnd = XRCurrentHostTime() + kGapNs;
        while (XRCurrentHostTime() < gapEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint64_t markerSent = XRCurrentHostTime() - kGapNs / 2;
        m_server.tap(kX11F12);
        testsupport::spinUntil([&] { return m_latestDeliveredHostTime >= markerSent; });
        ASSERT_GE(m_latestDeliveredHostTime, markerSent);
    }
    std::vector<XREvent> readBack()
    {
        const QDir folder(m_folder.path());
        platform::Error error;
        auto reader = XREventStreamer::createForReading(folder.filePath("Events"), folder.filePath("Events.index"),
                                                        &error);
        EXPECT_TRUE(reader) << error.description().toStdString();
        std::vector<XREvent> events;
        if (!reader)
            return events;
        EXPECT_TRUE(reader->eventAvailability() & XREventStreamer::kKeyboardEventsAvailable);
        while (std::optional<XREvent> event = reader->readEvent())
            events.push_back(*event);
        return events;
    }

    PrivateXServer m_server;
    QTemporaryDir m_folder;
    XREventRecorder::Services m_savedServices;
    std::uint64_t m_startHostTime = 0;
    int m_delivered = 0;
    std::uint64_t m_latestDeliveredHostTime = 0;
};

TEST_F(XRInputMonitorRecording, ClicksDragsAndKeysReachTheEventsFile)
{
    for (const bool recordCharacters : {false, true}) {
        SCOPED_TRACE(recordCharacters);
        m_delivered = 0;
        XRInputMonitor::shared().setRecordsKeyCharacters(recordCharacters);
        XREventRecorder recorder(m_folder.path());
        ASSERT_TRUE(recorder.isRecordingKeyboardEvents());
        platform::Error error;
        ASSERT_TRUE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), &error))
            << error.description().toStdString();
        EXPECT_TRUE(XRInputMonitor::shared().isInstalled());

        m_server.moveTo(40, 80);
        m_server.press(1);
        m_server.release(1);
        waitForDelivered(2);
        m_server.press(3);
        waitForDelivered(3);
        m_server.moveTo(60, 100);
        waitForDelivered(4);
        m_server.release(3);
        m_server.press(4);  // scrolling is not recorded
        m_server.release(4);
        m_server.keyDown(kX11LeftShift);
        m_server.tap(kX11KeyA);
        m_server.keyUp(kX11LeftShift);
        waitForDelivered(9);

        ASSERT_TRUE(recorder.stopRecording(&error)) << error.description().toStdString();
        EXPECT_FALSE(XRInputMonitor::shared().isInstalled());

        const std::vector<XREvent> events = readBack();
        struct Expected {
            std::uint64_t type;
            std::uint8_t button;
            QPointF location;
            std::uint16_t keyCode;
            std::uint32_t flags;
        };
        const Expected expected[] = {
            {1, 1, {40, 1000}, 0, 0},
            {2, 1, {40, 1000}, 0, 0},
            {3, 2, {40, 1000}, 0, 0},
            {7, 2, {60, 980}, 0, 0},
            {4, 2, {60, 980}, 0, 0},
            {12, 0, {}, platform::VirtualKey::Shift, 0x20000},
            {10, 0, {}, platform::VirtualKey::A, 0x20000},
            {11, 0, {}, platform::VirtualKey::A, 0x20000},
            {12, 0, {}, platform::VirtualKey::Shift, 0},
        };
        ASSERT_EQ(events.size(), std::size(expected));
        double previousTime = 0.0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            const XREvent& event = events[i];
            EXPECT_EQ(event.type, expected[i].type);
            EXPECT_EQ(event.modifierFlags, expected[i].flags);
            EXPECT_GE(event.timestamp, previousTime);
            previousTime = event.timestamp;
            if (XREvent::isMouseEventType(event.type)) {
                EXPECT_EQ(event.buttonNumber, expected[i].button);
                EXPECT_EQ(event.absoluteLocation, expected[i].location);
            }
            if (XREvent::isKeyEventType(event.type)) {
                EXPECT_EQ(event.keyCode, expected[i].keyCode);
                EXPECT_EQ(event.characters, recordCharacters ? QStringLiteral("A") : QString());
                EXPECT_EQ(event.charactersIgnoringModifiers, recordCharacters ? QStringLiteral("A") : QString());
            }
        }

        // After the stop nothing is read from the server any more.
        m_server.tap(kX11KeyA);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(m_delivered, 9);
    }
}

struct FallbackCase {
    const char* name;
    bool withPointerSource;
    const char* reason;  // in the error's failure reason
};

class XRInputMonitorWithoutFeed : public testing::TestWithParam<FallbackCase> {};

// No X server and no input device this user may read (a Wayland session, or this test machine): the feed is not
// installed and says why, leaving the recording session to record without events (it logs that one line); the
// event files stay valid and empty, and the feed itself logs nothing.
TEST_P(XRInputMonitorWithoutFeed, FailsWithTheReasonAndLeavesValidEmptyEventFiles)
{
    ensureApplication();
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QTemporaryDir folder, devices, logs;
    ASSERT_TRUE(folder.isValid() && devices.isValid() && logs.isValid());
    XRInputMonitor::setInputDeviceFolder(devices.path());
    if (GetParam().withPointerSource)
        XRInputMonitor::setPointerLocationSource([](std::uint64_t) { return std::optional<QPointF>(QPointF(1, 1)); });
    const XREventRecorder::Services saved = XREventRecorder::services();
    XREventRecorder::Services services = saved;
    services.recordingTimeForHostTime = [](std::uint64_t) { return 0.0; };
    services.isRecordingAtHostTime = [](std::uint64_t) { return true; };
    XREventRecorder::setServices(services);
    XRInputMonitor::installEventRecorderServices();
    const QString logPath = QDir(logs.path()).filePath("log");
    ASSERT_TRUE(MVLogStartWritingToFile(logPath, 6, kMVLogFileDurable));

    EXPECT_FALSE(XRInputMonitor::hasPermissionToMonitorEvents());
    {
        XREventRecorder recorder(folder.path());
        EXPECT_FALSE(recorder.isRecordingKeyboardEvents());
        platform::Error error;
        EXPECT_FALSE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), &error));
        EXPECT_EQ(error.code(), 0);
        EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromUtf8(GetParam().reason)))
            << error.localizedFailureReason().toStdString();
        EXPECT_FALSE(XRInputMonitor::shared().isInstalled());
        recorder.stopRecording(nullptr);
    }
    MVLogStopWritingToFile(logPath);
    XREventRecorder::setServices(saved);
    XRInputMonitor::setPointerLocationSource(nullptr);
    XRInputMonitor::setInputDeviceFolder(QStringLiteral("/dev/input"));
    if (!display.isEmpty())
        qputenv("DISPLAY", display);

    const QDir package(folder.path());
    EXPECT_EQ(QFileInfo(package.filePath("Events")).size(), 32);
    EXPECT_EQ(QFileInfo(package.filePath("Events.index")).size(), 32);
    platform::Error error;
    auto reader = XREventStreamer::createForReading(package.filePath("Events"), package.filePath("Events.index"),
                                                    &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    EXPECT_EQ(reader->numberOfRecords(), 0u);
    EXPECT_FALSE(reader->eventAvailability() & XREventStreamer::kKeyboardEventsAvailable);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("XRInputMonitor"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, XRInputMonitorWithoutFeed,
                         testing::Values(FallbackCase{"NoPointerPosition", false, "nothing tells where the pointer is"},
                                         FallbackCase{"NoReadableDevice", true, "may be read"}),
                         [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

struct SpeedCase {
    const char* name;
    int stepUs;  // between two inputs
};

class XRInputMonitorClickPlaces : public XRInputMonitorRecording, public testing::WithParamInterface<SpeedCase> {};

// A press followed at once by a drag, a release followed at once by a move away: each stored press and release is
// where the pointer was when it was sent, at the time it was sent, however fast the hand and however late the
// main thread reads them (here only after the whole gesture).
TEST_P(XRInputMonitorClickPlaces, EveryStoredPressAndReleaseIsWhereAndWhenItWasSent)
{
    constexpr double kFrameSeconds = 1.0 / 60;
    constexpr double kMaxDistance = 2.0;
    XREventRecorder recorder(m_folder.path());
    platform::Error error;
    ASSERT_TRUE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), &error)) << error.description().toStdString();

    struct Sent {
        std::uint64_t type;
        QPointF location;
        std::uint64_t beforeHostTime, afterHostTime;
    };
    std::vector<Sent> sent;
    auto next = std::chrono::steady_clock::now();
    auto pace = [&] {
        next += std::chrono::microseconds(GetParam().stepUs);
        std::this_thread::sleep_until(next);
    };
    // The screen is 1080 high and the whole screen is the primary monitor.
    auto global = [](int x, int y) { return QPointF(x, 1080 - y); };
    for (int i = 0; i < 8; ++i) {
        const bool right = i % 2 == 1;
        int x = 100 + 150 * i, y = 200 + 60 * i;
        m_server.moveTo(x, y);
        pace();
        std::uint64_t before = XRCurrentHostTime();
        m_server.press(right ? 3 : 1);
        sent.push_back({right ? 3u : 1u, global(x, y), before, XRCurrentHostTime()});
        pace();
        for (int k = 1; k <= 4; ++k) {
            x += 7, y += 5;
            m_server.moveTo(x, y);
            pace();
        }
        before = XRCurrentHostTime();
        m_server.release(right ? 3 : 1);
        sent.push_back({right ? 4u : 2u, global(x, y), before, XRCurrentHostTime()});
        pace();
        m_server.moveTo(x + 200, y + 100);
        pace();
    }
    waitForEverythingSent();
    ASSERT_TRUE(recorder.stopRecording(&error)) << error.description().toStdString();

    std::vector<XREvent> stored;
    for (const XREvent& event : readBack())
        if (event.type >= 1 && event.type <= 4)
            stored.push_back(event);
    ASSERT_EQ(stored.size(), sent.size());
    double worstDistance = 0, worstLateMs = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].type, sent[i].type);
        const QPointF off = stored[i].absoluteLocation - sent[i].location;
        const double distance = std::hypot(off.x(), off.y());
        EXPECT_LE(distance, kMaxDistance);
        const double sentFrom = XRConvertHostTimeToSeconds(sent[i].beforeHostTime - m_startHostTime);
        const double sentUntil = XRConvertHostTimeToSeconds(sent[i].afterHostTime - m_startHostTime);
        EXPECT_GE(stored[i].timestamp, sentFrom - kFrameSeconds);
        EXPECT_LE(stored[i].timestamp, sentUntil + kFrameSeconds);
        worstDistance = std::max(worstDistance, distance);
        worstLateMs = std::max(worstLateMs, std::abs(stored[i].timestamp - sentFrom) * 1000);
    }
    std::printf("[ accuracy ] %s: %zu presses and releases, farthest %.1f px, furthest %.2f ms from the send\n",
                GetParam().name, sent.size(), worstDistance, worstLateMs);
}

INSTANTIATE_TEST_SUITE_P(Speeds, XRInputMonitorClickPlaces,
                         testing::Values(SpeedCase{"AtOnce", 0}, SpeedCase{"Quick", 1'000},
                                         SpeedCase{"Hand", 8'000}, SpeedCase{"Slow", 40'000}),
                         [](const testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(XRInputMonitorRecording, KeysTypedIntoAPromptThatHoldsTheServerStayOutOfTheEventsFile)
{
    XRInputMonitor::shared().setRecordsKeyCharacters(true);
    XREventRecorder recorder(m_folder.path());
    platform::Error error;
    ASSERT_TRUE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), &error)) << error.description().toStdString();

    m_server.tap(kX11KeyA);
    Prompt prompt(m_server.display(), PromptKind::ServerAndKeyboardGrab);
    prompt.grab();
    for (const int key : {kX11KeyB, kX11LeftShift, kX11KeyC, kX11Return})
        prompt.fake(XCB_KEY_PRESS, key);
    for (const int key : {kX11KeyB, kX11LeftShift, kX11KeyC})
        prompt.fake(XCB_KEY_RELEASE, key);
    prompt.letGo();
    prompt.fake(XCB_KEY_RELEASE, kX11Return);
    prompt.sync();
    m_server.tap(kX11KeyC);
    waitForEverythingSent();
    ASSERT_TRUE(recorder.stopRecording(&error)) << error.description().toStdString();

    std::vector<std::pair<std::uint64_t, QString>> keys;
    for (const XREvent& event : readBack())
        if (event.type >= 10 && event.type <= 12 && event.keyCode != platform::VirtualKey::F12)
            keys.emplace_back(event.type, event.characters);
    const std::vector<std::pair<std::uint64_t, QString>> expected = {{10, "a"}, {11, "a"}, {10, "c"}, {11, "c"}};
    EXPECT_EQ(keys, expected);
}

}  // namespace
