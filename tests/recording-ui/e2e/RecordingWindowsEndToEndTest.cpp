// The real program recording an area of the second of two monitors under openbox: the countdown, the frame around
// the area, the pause bezel, and a recording whose every frame holds only the area, none of those windows.

#include "tests/shell/TessaroSession.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/PixelBuffer.h"
#include "tests/common/RootPicture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <cstdlib>
#include <vector>

namespace {

// Root 1600 × 1000: the primary monitor at the left, the second one right of it and lower.
const QRect kMainMonitor(0, 0, 900, 1000);
const QRect kSideMonitor(900, 100, 700, 800);
// The recorded area on the second monitor, in root pixels, and as the screen-coordinate string of the defaults
// (y up from the primary monitor's bottom).
const QRect kArea(1151, 301, 400, 300);
const QString kAreaString = QStringLiteral("{{1151, 399}, {400, 300}}");
const QRgb kOutside = qRgb(70, 110, 90);

constexpr quint8 kSuper = 133, kShift = 50, kTwo = 11;

// Inside the area a gentle gradient an encoder keeps well, outside one flat colour: a frame showing anything else
// (a ring, a bezel, a countdown) or another place differs from it.
QRgb expectedAt(int x, int y)
{
    if (!kArea.contains(x, y))
        return kOutside;
    const int dx = x - kArea.left(), dy = y - kArea.top();
    return qRgb(60 + dx * 120 / kArea.width(), 60 + dy * 120 / kArea.height(), 150);
}

void paintRoot(xcb_connection_t* c)
{
    testsupport::paintRootPicture(c, expectedAt);
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How many pixels of the root's rectangle differ from the painted picture by more than `tolerance`.
int changedPixels(const QImage& screen, const QRect& rect, const QRect& leaveOut = QRect(), int tolerance = 12)
{
    int changed = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            changed += !leaveOut.contains(x, y) && distance(screen.pixel(x, y), expectedAt(x, y)) > tolerance;
    return changed;
}

bool ringShown(const QImage& screen)
{
    // Two pixels out from the area's top edge, along its middle half.
    int dark = 0;
    for (int x = kArea.left() + 100; x < kArea.right() - 100; ++x)
        dark += qGray(screen.pixel(x, kArea.top() - 2)) < 20;
    return dark > 150;
}

// Under $TESSARO_SCREENSHOT_DIR when set.
void saveScreenshot(const QImage& screen, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    screen.save(folder + QLatin1Char('/') + name + QStringLiteral("-") + scale + QStringLiteral(".png"));
}

struct ScaleCase {
    const char* name;
    const char* qtScale;
    bool composited = false;
};

class RecordingWindowsEndToEnd : public testing::TestWithParam<ScaleCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().qtScale)
            qputenv("QT_SCALE_FACTOR", GetParam().qtScale);
        else
            qunsetenv("QT_SCALE_FACTOR");
        m_session = std::make_unique<TessaroSession>();
        ASSERT_EQ(m_session->run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("*MAIN"),
                                                            QStringLiteral("900/238x1000/264+0+0"), QStringLiteral("screen")}), 0);
        ASSERT_EQ(m_session->run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("SIDE"),
                                                            QStringLiteral("700/185x800/211+900+100"), QStringLiteral("none")}), 0);
        m_x = xcb_connect(qPrintable(m_session->environment().value(QStringLiteral("DISPLAY"))), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_x));
        paintRoot(m_x);
        if (GetParam().composited) {
            m_compositor.setProcessEnvironment(m_session->environment());
            m_compositor.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(m_compositor.waitForStarted());
            // Up once it owns the screen's compositing selection, which the program asks about.
            ASSERT_TRUE(m_session->waitFor([&] { return compositingManagerRuns(); }, 15000)) << "xcompmgr did not start";
        }
        m_movies = m_session->homeDir() + QStringLiteral("/Movies");
        QDir().mkpath(m_movies);
    }
    void TearDown() override
    {
        // A program that went away mid-test leaves only its windows' absence behind: say how it ended. Nothing
        // reads its end while the test runs, so it is taken here.
        if (m_session && m_session->process().waitForFinished(200)) {
            QProcess& program = m_session->process();
            ADD_FAILURE() << "the program ended during the test: "
                          << (program.exitStatus() == QProcess::CrashExit ? "killed by signal " : "exit status ")
                          << program.exitCode();
        }
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.kill();
            m_compositor.waitForFinished();
        }
        m_session.reset();
        if (m_x)
            xcb_disconnect(m_x);
        qunsetenv("QT_SCALE_FACTOR");
    }

    void startProgram(const QStringList& extra = {})
    {
        m_session->start(QStringList{QStringLiteral("-recordSystemAudio"), QStringLiteral("0"),
                                     QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0"),
                                     QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"),
                                     QStringLiteral("-showCameraBounds"), QStringLiteral("1"),
                                     QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("1"),
                                     QStringLiteral("-screenSelectionRect"), kAreaString,
                                     QStringLiteral("-moviesFolderPath"), m_movies}
                         + extra);
        // Up once it answers on the bus.
        ASSERT_TRUE(m_session->waitFor([&] { return stopReply().contains(QStringLiteral("not recording")); }));
    }
    QString stopReply() { return m_session->automation(QStringLiteral("tessaro://stopRecording")); }

    bool compositingManagerRuns()
    {
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, atom->atom), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return owned;
    }

    // The countdown's picture on the second monitor comes and goes; the recording runs 0.2 s after it went.
    void waitUntilTheCountdownHasEnded()
    {
        const QRect dial(kSideMonitor.center() - QPoint(150, 150), QSize(300, 300));
        ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), dial) > 5000; }, 15000))
            << "no countdown on the second monitor";
        ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), dial) == 0; }, 15000))
            << "the countdown did not end";
        QThread::msleep(1000);
    }

    void pressPauseHotKey()
    {
        ASSERT_EQ(m_session->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+alt+shift+2")}), 0);
    }

    // Through the automation interface, as a script would: the area given, the countdown and the frame asked for.
    void startRecordingTheArea()
    {
        const QString reply = m_session->automation(
            QStringLiteral("tessaro://startRecording?showCountdown=true&showRecordingArea=true&recordSystemAudio=false"
                           "&screenCaptureArea=") + QString::fromLatin1(QUrl::toPercentEncoding(kAreaString)));
        ASSERT_TRUE(reply.contains(QStringLiteral("<dict/>"))) << qPrintable(reply);
    }

    // Every frame of the one recording in the movies folder shows the area and nothing else.
    void expectEveryFrameShowsOnlyTheArea(int minimumFrames)
    {
        QStringList packages;
        QDirIterator it(m_movies, {QStringLiteral("*.plmovie")}, QDir::Dirs, QDirIterator::Subdirectories);
        while (it.hasNext())
            packages << it.next();
        ASSERT_EQ(packages.size(), 1) << qPrintable(packages.join(QLatin1Char(' ')));
        platform::Error error;
        const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(packages.first(), &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
        ASSERT_TRUE(retriever) << qPrintable(error.description());
        const std::uint64_t frames = retriever->numberOfFrames();
        EXPECT_GE(frames, std::uint64_t(minimumFrames));
        int badFrames = 0;
        for (std::uint64_t index = 0; index < frames; ++index) {
            const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
            ASSERT_TRUE(frame && frame->pixelBuffer());
            const platform::PixelBuffer& buffer = *frame->pixelBuffer();
            ASSERT_EQ(buffer.width(), kArea.width());
            ASSERT_EQ(buffer.height(), kArea.height());
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 0; y < buffer.height(); ++y) {
                const std::uint8_t* row = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow();
                for (int x = 0; x < buffer.width(); ++x) {
                    const QRgb want = expectedAt(kArea.left() + x, kArea.top() + y);
                    const int d = std::max({std::abs(row[4 * x] - qBlue(want)), std::abs(row[4 * x + 1] - qGreen(want)),
                                            std::abs(row[4 * x + 2] - qRed(want))});
                    if (d > worst)
                        worst = d, worstX = x, worstY = y;
                }
            }
            // Compression leaves a few levels; any window of ours would leave tens.
            if (worst > 24 && ++badFrames <= 5)
                 ADD_FAILURE() << "frame " << index << " of " << frames << " at " << frame->timestamp() << " s differs by " << worst << " at (" << worstX << ", " << worstY << ")";
        }
        EXPECT_EQ(badFrames, 0);
    }

    std::unique_ptr<TessaroSession> m_session;
    QProcess m_compositor;
    xcb_connection_t* m_x = nullptr;
    QString m_movies;
};

TEST_P(RecordingWindowsEndToEnd, CountdownFrameAndBezelShowOnTheScreenAndNeverInTheRecording)
{
    startProgram();
    startRecordingTheArea();

    // The countdown covers the second monitor: three distinct pictures a second apart, then the frame.
    const QRect dial(kSideMonitor.center() - QPoint(150, 150), QSize(300, 300));
    ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), dial) > 5000; }, 10000))
        << "no countdown on the second monitor";
    std::vector<QImage> counts;
    QElapsedTimer clock;
    clock.start();
    bool ring = false;
    QImage last;
    while (clock.elapsed() < 9000 && !ring) {
        last = m_session->screenshot();
        ring = ringShown(last);
        if (!ring && (counts.empty() || changedPixels(last, dial) > 0))
            counts.push_back(last.copy(dial));
        QThread::msleep(250);
    }
    if (!ring)
        saveScreenshot(last, QStringLiteral("e2e-no-ring"));
    ASSERT_TRUE(ring) << "no frame around the area after the countdown";
    EXPECT_GE(counts.size(), 3u) << "fewer pictures than the numbers 3, 2, 1";
    // Nothing of the countdown is left once the frame shows, and nothing covers the area.
    EXPECT_EQ(changedPixels(last, kArea), 0);
    EXPECT_EQ(changedPixels(last, QRect(kSideMonitor.left() + 20, kSideMonitor.top() + 20, 40, 40)), 0);
    saveScreenshot(last, QStringLiteral("e2e-ring"));

    QThread::msleep(1500);
    // Pause: the bezel near the bottom of the second monitor, gone within about two seconds.
    // 210 points square, centred 140 points above the monitor's bottom. It may lie over the area, as the recording
    // is paused while it shows: only its part outside the area and the ring counts.
    const double scale = GetParam().qtScale ? std::atof(GetParam().qtScale) : 1.0;
    const int side = int(210 * scale);
    const QRect bezel = QRect(kSideMonitor.left() + kSideMonitor.width() / 2 - side / 2,
                              kSideMonitor.bottom() + 1 - int(140 * scale) - side, side, side).adjusted(8, 8, -8, -8);
    const QRect areaAndRing = kArea.adjusted(-12, -12, 12, 12);
    const int bezelPixels = bezel.width() * bezel.height() - (bezel & areaAndRing).width() * (bezel & areaAndRing).height();
    pressPauseHotKey();
    QImage paused;
    const bool bezelShown = m_session->waitFor([&] {
        paused = m_session->screenshot();
        return changedPixels(paused, bezel, areaAndRing) > bezelPixels / 2;
    }, 5000);
    saveScreenshot(paused, QStringLiteral("e2e-bezel"));
    ASSERT_TRUE(bezelShown) << "no bezel after the pause hot key";
    ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), bezel, areaAndRing) == 0; }, 5000));
    QThread::msleep(500);
    pressPauseHotKey();
    ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), bezel, areaAndRing) > bezelPixels / 2; }, 5000))
        << "no bezel after the resume";
    ASSERT_TRUE(m_session->waitFor([&] { return changedPixels(m_session->screenshot(), bezel, areaAndRing) == 0; }, 5000));
    QThread::msleep(1500);
    EXPECT_TRUE(ringShown(m_session->screenshot()));

    m_session->typeKeys({kSuper, kShift, kTwo});
    ASSERT_TRUE(m_session->waitFor([&] { return stopReply().contains(QStringLiteral("not recording")); }, 20000));
    EXPECT_FALSE(ringShown(m_session->screenshot())) << "the frame outlived the recording";
    expectEveryFrameShowsOnlyTheArea(30);
}

// A recording that follows the mouse: its hot key pauses, the chooser comes up centred on the area with the
// keyboard, and OK resumes in the chosen mode.
TEST_P(RecordingWindowsEndToEnd, TheCameraModeHotKeyShowsTheChooserOverTheAreaAndOkResumes)
{
    if (GetParam().qtScale || GetParam().composited)
        GTEST_SKIP() << "the chooser's place is the same at every scale and on every desktop";
    startProgram({QStringLiteral("-cameraMode"), QStringLiteral("3")});
    // The pointer in the middle of the area: the camera that follows it near the edges stays on the area.
    ASSERT_EQ(m_session->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(kArea.center().x()),
                                                         QString::number(kArea.center().y())}), 0);
    startRecordingTheArea();
    ASSERT_TRUE(m_session->waitFor([&] { return m_session->visibleWindow(QStringLiteral("Tessaro")).has_value(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(waitUntilTheCountdownHasEnded());
    ASSERT_EQ(m_session->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+ctrl+shift+2")}), 0);
    std::optional<QRect> chooser;
    ASSERT_TRUE(m_session->waitFor([&] {
        chooser = m_session->visibleWindow(QStringLiteral("Camera Mode"));
        return chooser.has_value();
    }, 5000)) << "no chooser after the camera-mode hot key";
    QThread::msleep(500);
    saveScreenshot(m_session->screenshot(), QStringLiteral("e2e-camera-chooser"));
    chooser = m_session->visibleWindow(QStringLiteral("Camera Mode"));
    ASSERT_TRUE(chooser.has_value());
    EXPECT_LE((chooser->center() - kArea.center()).manhattanLength(), 4)
        << chooser->x() << ", " << chooser->y() << " " << chooser->width() << " × " << chooser->height();
    m_session->typeKeys({36});  // Return: OK
    ASSERT_TRUE(m_session->waitFor([&] { return !m_session->visibleWindow(QStringLiteral("Camera Mode")).has_value(); }, 5000));
    // Resumed: the resume bezel, then a recording that stops with its movie.
    QThread::msleep(4000);
    const QString stopped = stopReply();
    EXPECT_TRUE(stopped.contains(QStringLiteral("recordingName"))) << qPrintable(stopped);
}

INSTANTIATE_TEST_SUITE_P(Scales, RecordingWindowsEndToEnd,
                         testing::Values(ScaleCase{"Scale1", nullptr}, ScaleCase{"Scale1_25", "1.25"},
                                         ScaleCase{"Scale2", "2"}, ScaleCase{"Scale1Composited", nullptr, true}),
                         [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

}  // namespace
