#include "app/capture/input/XRInputMonitor.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/support/XRHostTime.h"
#include "platform/KeyCodes.h"

#include "PrivateXServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kX11KeyA = 38;
constexpr int kX11LeftShift = 50;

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
        QDeadlineTimer deadline(10'000);
        while (m_delivered < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(m_delivered, count);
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

}  // namespace
