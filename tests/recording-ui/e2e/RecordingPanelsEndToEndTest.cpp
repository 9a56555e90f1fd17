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

#include <cstring>
#include <string>

namespace {

constexpr quint8 kSuper = 133, kShift = 50, kTwo = 11, kDown = 116, kReturn = 36, kTab = 23, kFive = 14, kControl = 37, kR = 27;

// How the program stands, for a failure's message: one ended from outside (a signal) is told apart from one that
// runs and stopped answering. The process's state is brought up to date only by a wait: this test runs no event
// loop, so without one a program long gone still counts as running.
std::string programState(QProcess& program)
{
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(100))
        return "the program runs";
    if (program.exitStatus() == QProcess::CrashExit)
        return "the program was ended by signal " + std::to_string(program.exitCode()) + " ("
             + strsignal(program.exitCode()) + ")";
    return "the program exited with status " + std::to_string(program.exitCode());
}

// The title of the window that has the keyboard, or of the nearest window above it that has one.
QString focusedWindowTitle(const QString& display)
{
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    QString title;
    if (!xcb_connection_has_error(c)) {
        const auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : 0;
            std::free(reply);
            return value;
        };
        const xcb_atom_t netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        xcb_window_t window = focus ? focus->focus : XCB_NONE;
        std::free(focus);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (int depth = 0; depth < 4 && window > XCB_INPUT_FOCUS_POINTER_ROOT && window != root && title.isEmpty(); ++depth) {
            xcb_get_property_reply_t* name =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, netName, utf8, 0, 256), nullptr);
            if (name)
                title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                          xcb_get_property_value_length(name));
            std::free(name);
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            window = tree ? tree->parent : XCB_NONE;
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return title;
}

// The viewable top-level windows that bypass the window manager (menus, pop-ups), in root coordinates.
std::vector<QRect> overrideRedirectWindows(const QString& display)
{
    std::vector<QRect> found;
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const xcb_window_t* list = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, list[i]), nullptr);
            const bool popup = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!popup)
                continue;
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, list[i]), nullptr);
            if (geometry)
                found.emplace_back(geometry->x, geometry->y, geometry->width, geometry->height);
            std::free(geometry);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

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
    // menu is clicked once the menu is open. Each step waits for what the previous one shows, however long a busy
    // machine takes to show it.
    void chooseFromTheRecordOptionsMenu(int item)
    {
        const QString display = e2e::displayOf(m_session);
        ASSERT_TRUE(m_session.waitFor([&] {
            const std::optional<QRect> window = m_session.visibleWindow(QStringLiteral("Tessaro"), true);
            return window && window->width() >= 600 && focusedWindowTitle(display) == QStringLiteral("Tessaro");
        }, 20000)) << "the main window never had the keyboard; " << programState(m_session.process());
        m_session.typeKeys({kControl, kR});
        // The control window, smaller than the selection's own windows of the same title.
        std::optional<QRect> control;
        ASSERT_TRUE(m_session.waitFor([&] {
            for (const QRect& window : e2e::visibleWindows(display, QStringLiteral("Selection Window")))
                if (window.width() < 600)
                    control = window;
            return control.has_value();
        }, 20000)) << "no selection after Start Recording; " << programState(m_session.process());
        e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-selection"));
        // The menu arrow of the record button, at the window's bottom right; the menu opens below it, one line of
        // about 22 pixels per item.
        const QPoint choice(control->right() + 20, control->bottom() - 2 + 22 * item);
        const std::vector<QRect> popupsBefore = overrideRedirectWindows(display);
        m_pointer.click(QPoint(control->right() - 18, control->bottom() - 12 - 10));
        std::optional<QRect> menu;
        ASSERT_TRUE(m_session.waitFor([&] {
            for (const QRect& popup : overrideRedirectWindows(display))
                if (std::find(popupsBefore.begin(), popupsBefore.end(), popup) == popupsBefore.end() && popup.contains(choice))
                    menu = popup;
            return menu.has_value();
        }, 20000)) << "no record-options menu under the click; " << programState(m_session.process());
        e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-menu"));
        m_pointer.click(choice);
    }

    // The panel titled `title` once it is shown and has the keyboard.
    std::optional<QRect> waitForPanel(const QString& title)
    {
        std::optional<QRect> panel;
        m_session.waitFor([&] {
            panel = m_session.visibleWindow(title, true);
            return panel && focusedWindowTitle(e2e::displayOf(m_session)) == title;
        }, 20000);
        if (panel && focusedWindowTitle(e2e::displayOf(m_session)) == title)
            return panel;
        return std::nullopt;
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
    ASSERT_NO_FATAL_FAILURE(chooseFromTheRecordOptionsMenu(1));
    ASSERT_TRUE(waitForPanel(QStringLiteral("Record After a Delay")))
        << "no delay panel with the keyboard; " << programState(m_session.process());
    // The delay pop-up has the focus: Down moves from "Now" to "In 15 Seconds", Return is OK.
    m_session.typeKeys({kDown});
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-delay"));
    m_session.typeKeys({kReturn});
    QElapsedTimer sinceOk;
    sinceOk.start();
    EXPECT_TRUE(m_session.waitFor([&] { return indicatorShown(m_session); }, 5000))
        << "no indicator during the delay; " << programState(m_session.process());
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-delay-indicator"));
    // Still waiting near the end of the delay, and the indicator gone once the recording runs.
    QThread::msleep(std::max<qint64>(0, 12000 - sinceOk.elapsed()));
    EXPECT_TRUE(indicatorShown(m_session))
        << "the indicator left before the delay was over; " << programState(m_session.process());
    EXPECT_TRUE(m_session.waitFor([&] { return !indicatorShown(m_session); }, 8000))
        << "the indicator outlived the delay; " << programState(m_session.process());
    QThread::msleep(std::max<qint64>(0, 24000 - sinceOk.elapsed()));
    m_session.typeKeys({kSuper, kShift, kTwo});
    const qint64 stoppedAt = sinceOk.elapsed();
    ASSERT_TRUE(m_session.waitFor([&] { return stopReply().contains(QStringLiteral("not recording")); }, 20000))
        << "no answer to the stop; " << programState(m_session.process());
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
    ASSERT_NO_FATAL_FAILURE(chooseFromTheRecordOptionsMenu(0));
    const std::optional<QRect> panel = waitForPanel(QStringLiteral("Record With a Timer"));
    ASSERT_TRUE(panel) << "no timer panel with the keyboard; " << programState(m_session.process());
    // "Stop recording after:" right of the panel's 64-point picture, then Tab to the seconds (hours, minutes,
    // seconds), 5, and Return for the default button.
    // The click reaches the server before the keys: the pointer waits for the server after each event.
    m_pointer.click(QPoint(panel->left() + 87, panel->top() + 59));
    m_session.typeKeys({kTab});
    m_session.typeKeys({kTab});
    m_session.typeKeys({kTab});
    m_session.typeKeys({kFive});
    e2e::saveScreenshot(m_session.screenshot(), QStringLiteral("panels-timer"));
    m_session.typeKeys({kReturn});
    QElapsedTimer sinceOk;
    sinceOk.start();
    // Over by itself well before a stop: the lead before the start, the 5 s, and time to spare.
    QThread::msleep(14000);
    EXPECT_TRUE(stopReply().contains(QStringLiteral("not recording"))) << programState(m_session.process());
    const Lengths lengths = recordedLengths();
    EXPECT_NEAR(lengths.video, 5.0, 0.3);
    // The encoder's priming and padding make the track a little longer.
    EXPECT_NEAR(lengths.microphone, 5.0, 0.5);
    EXPECT_EQ(lengths.size, QSize(640, 480));
}

}  // namespace
