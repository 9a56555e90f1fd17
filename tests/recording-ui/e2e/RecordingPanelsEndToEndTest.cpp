// The delay and timer panels in the real program, reached from the selection's record-options menu with the
// pointer and the keyboard: a recording that waits 15 s behind its indicator, and one that stops by itself after
// 5 s. The recordings are read back by ffprobe.

#include "EndToEndSupport.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr quint8 kSuper = 133, kShift = 50, kTwo = 11, kDown = 116, kReturn = 36, kTab = 23, kFive = 14, kControl = 37, kR = 27;

class RecordingPanelsEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        m_movies = m_session.homeDir() + QStringLiteral("/Movies");
        QDir().mkpath(m_movies);
        // A microphone, so that the package holds a track ffprobe reads.
        ASSERT_EQ(m_session.run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                                                          QStringLiteral("source_name=sine_mic"), QStringLiteral("rate=48000")}),
                  0);
        // The proposed area is a stored choice (a launch argument would hold over what the selection stores).
        QDir().mkpath(QFileInfo(m_session.defaultsPath()).absolutePath());
        {
            QFile file(m_session.defaultsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>screenSelectionRect</key><string>{{200, 300}, {640, 480}}</string></dict></plist>\n");
        }
        m_session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0"),
                         QStringLiteral("-recordMicrophoneInput"), QStringLiteral("1"),
                         QStringLiteral("-chosenMicrophoneDevice"), QStringLiteral("sine_mic"),
                         QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"),
                         QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("0"),
                         QStringLiteral("-moviesFolderPath"), m_movies});
        ASSERT_TRUE(m_session.waitFor([&] { return stopReply().contains(QStringLiteral("not recording")); }, 20000));
        ASSERT_TRUE(m_pointer.isConnected());
    }
    QString stopReply() { return m_session.automation(QStringLiteral("tessaro://stopRecording")); }

    // The one recording's length: its microphone track by ffprobe, and the span of its video frames.
    struct Lengths {
        double microphone = -1;
        double video = -1;
        QSize size;
    };
    Lengths recordedLengths()
    {
        Lengths lengths;
        const QStringList packages = e2e::packagesIn(m_movies);
        if (packages.size() != 1) {
            ADD_FAILURE() << "packages: " << qPrintable(packages.join(QLatin1Char(' ')));
            return lengths;
        }
        lengths.microphone = e2e::probeDuration(packages[0] + QStringLiteral("/Microphone Audio.m4a"));
        platform::Error error;
        const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(packages[0], &error);
        std::unique_ptr<XRFrameRetriever> retriever = movie ? XRFrameRetriever::create(movie, &error) : nullptr;
        if (!retriever || retriever->numberOfFrames() < 2) {
            ADD_FAILURE() << "no frames: " << qPrintable(error.description());
            return lengths;
        }
        const std::shared_ptr<XRRawVideoFrame> first = retriever->frameAtIndex(0);
        const std::shared_ptr<XRRawVideoFrame> last = retriever->frameAtIndex(retriever->numberOfFrames() - 1);
        if (first && last && first->pixelBuffer()) {
            lengths.video = last->timestamp() - first->timestamp();
            lengths.size = QSize(first->pixelBuffer()->width(), first->pixelBuffer()->height());
        }
        return lengths;
    }

    // "Start Recording" (Ctrl+R in the main window) brings up the area selection; an item of its record-options
    // menu is chosen with the keyboard once the menu is open.
    void chooseFromTheRecordOptionsMenu(int item)
    {
        std::optional<QRect> window;
        ASSERT_TRUE(m_session.waitFor([&] {
            window = m_session.visibleWindow(QStringLiteral("Tessaro"));
            return window.has_value();
        }, 10000)) << "no main window";
        QThread::msleep(800);
        m_session.typeKeys({kControl, kR});
        // The control window, smaller than the selection's own windows of the same title.
        ASSERT_TRUE(e2e::waitForWindow(m_session, QStringLiteral("Selection Window"))) << "no selection after Start Recording";
        QThread::msleep(700);
        const std::optional<QRect> control = e2e::waitForWindow(m_session, QStringLiteral("Selection Window"));
        ASSERT_TRUE(control && control->width() < 600) << "no control window";
        e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-selection"));
        // The menu arrow of the record button, at the window's bottom right.
        m_pointer.click(QPoint(control->right() - 18, control->bottom() - 12 - 10));
        QThread::msleep(600);
        e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-menu"));
        // The menu opens below the arrow, one line of about 22 pixels per item.
        m_pointer.click(QPoint(control->right() + 20, control->bottom() - 2 + 22 * item));
        QThread::msleep(1500);
        e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-chosen"));
    }

    TessaroSession m_session;
    e2e::Pointer m_pointer{e2e::displayOf(m_session)};
    QString m_movies;
};

// The delayed-start indicator: a small dark window under the program's name (the main window shares the name).
bool indicatorShown(TessaroSession& session)
{
    const QImage screen = session.screenshot();
    for (const QRect& window : e2e::visibleWindows(e2e::displayOf(session), QStringLiteral("Tessaro"))) {
        if (window.width() >= 600)
            continue;
        const QColor middle = screen.pixelColor(window.center().x(), window.top() + 4);
        if (middle.red() < 60 && middle.green() < 60 && middle.blue() < 60)
            return true;
    }
    return false;
}

TEST_F(RecordingPanelsEndToEnd, AFifteenSecondDelayShowsTheIndicatorAndStartsTheRecordingAfterIt)
{
    chooseFromTheRecordOptionsMenu(1);
    ASSERT_TRUE(e2e::waitForWindow(m_session, QStringLiteral("Record After a Delay"))) << "no delay panel";
    QThread::msleep(500);
    // The delay pop-up has the focus: Down moves from "Now" to "In 15 Seconds", Return is OK.
    m_session.typeKeys({kDown});
    QThread::msleep(300);
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-delay"));
    m_session.typeKeys({kReturn});
    QElapsedTimer sinceOk;
    sinceOk.start();
    EXPECT_TRUE(m_session.waitFor([&] { return indicatorShown(m_session); }, 5000)) << "no indicator during the delay";
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-delay-indicator"));
    // Still waiting near the end of the delay, and the indicator gone once the recording runs.
    QThread::msleep(std::max<qint64>(0, 12000 - sinceOk.elapsed()));
    EXPECT_TRUE(indicatorShown(m_session)) << "the indicator left before the delay was over";
    EXPECT_TRUE(m_session.waitFor([&] { return !indicatorShown(m_session); }, 8000)) << "the indicator outlived the delay";
    QThread::msleep(std::max<qint64>(0, 24000 - sinceOk.elapsed()));
    m_session.typeKeys({kSuper, kShift, kTwo});
    const qint64 stoppedAt = sinceOk.elapsed();
    ASSERT_TRUE(m_session.waitFor([&] { return stopReply().contains(QStringLiteral("not recording")); }, 20000))
        << (m_session.process().state() == QProcess::NotRunning
                ? "the program ended with status " + std::to_string(m_session.process().exitCode()) + " ("
                      + (m_session.process().exitStatus() == QProcess::CrashExit ? "crashed" : "exited") + ")"
                : std::string("the program no longer answers"));
    // Stopped 24 s after OK: a recording that began after the 15 s (and the lead the controller takes before
    // any start) is about 7 s long; without the delay it would be about 22.
    const Lengths lengths = recordedLengths();
    const double sinceTheDelay = double(stoppedAt) / 1000 - 15;
    EXPECT_LE(lengths.video, sinceTheDelay);
    EXPECT_GE(lengths.video, sinceTheDelay - 5);
    EXPECT_NEAR(lengths.microphone, lengths.video, 0.75);
    // The whole screen, not the proposed area.
    EXPECT_EQ(lengths.size, m_session.screenSize());
}

TEST_F(RecordingPanelsEndToEnd, AFiveSecondStopAfterEndsTheRecordingByItself)
{
    chooseFromTheRecordOptionsMenu(0);
    const std::optional<QRect> panel = e2e::waitForWindow(m_session, QStringLiteral("Record With a Timer"));
    ASSERT_TRUE(panel) << "no timer panel";
    QThread::msleep(500);
    // "Stop recording after:" right of the panel's 64-point picture, then Tab to the seconds (hours, minutes,
    // seconds), 5, and Return for the default button.
    m_pointer.click(QPoint(panel->left() + 87, panel->top() + 59));
    QThread::msleep(200);
    m_session.typeKeys({kTab});
    m_session.typeKeys({kTab});
    m_session.typeKeys({kTab});
    m_session.typeKeys({kFive});
    QThread::msleep(300);
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-timer"));
    m_session.typeKeys({kReturn});
    QElapsedTimer sinceOk;
    sinceOk.start();
    // Over by itself well before a stop: the lead before the start, the 5 s, and time to spare.
    QThread::msleep(14000);
    EXPECT_TRUE(stopReply().contains(QStringLiteral("not recording")));
    const Lengths lengths = recordedLengths();
    EXPECT_NEAR(lengths.video, 5.0, 0.3);
    // The encoder's priming and padding make the track a little longer.
    EXPECT_NEAR(lengths.microphone, 5.0, 0.5);
    EXPECT_EQ(lengths.size, QSize(640, 480));
}

}  // namespace
