// A recording started as a person starts one in the real application: the area selection over a patterned
// desktop, Return, the countdown, then the recording. No recorded frame may hold any of the selection's or the
// countdown's pixels: every frame read back from the package matches the desktop as it was before.

#include "TessaroSession.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "tests/common/RootPicture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

// A desktop of slow gradients in 64-pixel tiles, so a dimmed or drawn-over part stands out anywhere.
QRgb patternAt(int x, int y)
{
    return qRgb((x * 4) & 255, (y * 4) & 255, ((x / 64 + y / 64) * 40) & 255);
}

// Sets the root's background to the pattern; the connection stays open so the pixmap lives on.
xcb_connection_t* paintRoot(const QString& display)
{
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    testsupport::paintRootPicture(c, patternAt);
    return c;
}

// The largest mean difference (0 to 255, over the three channels) of any 16 × 16 tile between the two pictures,
// leaving out the tiles that touch `skipped`.
double worstTileDifference(const QImage& a, const QImage& b, const QRect& skipped = {})
{
    double worst = 0;
    for (int ty = 0; ty + 16 <= a.height(); ty += 16)
        for (int tx = 0; tx + 16 <= a.width(); tx += 16) {
            if (skipped.intersects(QRect(tx, ty, 16, 16)))
                continue;
            double sum = 0;
            for (int y = ty; y < ty + 16; ++y)
                for (int x = tx; x < tx + 16; ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                }
            worst = std::max(worst, sum / (16 * 16 * 3));
        }
    return worst;
}

TEST(RecordingWithoutOverlays, EveryFrameAfterTheSelectionAndTheCountdownHoldsOnlyTheDesktop)
{
    QTemporaryDir movies;
    TessaroSession session;
    // No main window and no floating controls over the desktop (those two are recorded like any window), no
    // loopback sink for the computer's sound, the countdown on, and the area the selection proposes: root
    // (200, 300) 800 × 500 on the 1600 × 1000 screen, y up from its bottom.
    session.start({QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0"),
                   QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"), QStringLiteral("-recordSystemAudio"),
                   QStringLiteral("0"), QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("1"),
                   QStringLiteral("-moviesFolderPath"), movies.path(), QStringLiteral("-screenSelectionRect"),
                   QStringLiteral("{{200, 200}, {800, 500}}")});
    ASSERT_TRUE(session.waitFor([&] {
        return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
    }));
    xcb_connection_t* root = paintRoot(session.environment().value(QStringLiteral("DISPLAY")));
    QThread::msleep(300);
    const QImage desktop = session.screenshot();

    // The desktop's "Start or Stop Recording" action; Return takes the area the selection proposes.
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("--action=record")}), 0);
    QThread::msleep(2000);
    const QImage selecting = session.screenshot();
    EXPECT_GT(worstTileDifference(selecting, desktop), 40) << "the selection dims the desktop";
    session.typeKeys({36});  // Return
    // The countdown, then about three seconds of recording. A small window of the test's own inside the area
    // changes colour every tenth of a second: a screen that never changes gives the capture nothing to record.
    const QRect blinker(210, 310, 16, 16);
    const xcb_window_t blinking = xcb_generate_id(root);
    {
        const std::uint32_t values[] = {0xff0000u, 1u};
        xcb_create_window(root, XCB_COPY_FROM_PARENT, blinking, xcb_setup_roots_iterator(xcb_get_setup(root)).data->root,
                          std::int16_t(blinker.x()), std::int16_t(blinker.y()), 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(root, blinking);
    }
    double countdownShown = 0;
    for (int i = 0; i < 100; ++i) {
        if (i >= 10 && i < 30 && i % 5 == 0)
            countdownShown = std::max(countdownShown, worstTileDifference(session.screenshot(), desktop, blinker));
        const std::uint32_t colour[] = {i % 2 ? 0xff0000u : 0x0000ffu};
        xcb_change_window_attributes(root, blinking, XCB_CW_BACK_PIXEL, colour);
        xcb_clear_area(root, 0, blinking, 0, 0, 0, 0);
        xcb_flush(root);
        QThread::msleep(100);
    }
    EXPECT_GT(countdownShown, 40) << "the countdown was on the screen";
    QString reply;
    ASSERT_TRUE(session.waitFor([&] {
        reply = session.automation(QStringLiteral("tessaro://stopRecording"));
        return reply.contains(QStringLiteral("recordingName")) || reply.contains(QStringLiteral("not recording"));
    })) << qPrintable(reply);
    ASSERT_TRUE(reply.contains(QStringLiteral("recordingName"))) << "no recording ran: " << qPrintable(reply);

    QString package;
    ASSERT_TRUE(session.waitFor([&] {
        const QStringList found = QDir(movies.path()).entryList({QStringLiteral("*.plmovie")}, QDir::Dirs);
        if (found.isEmpty())
            return false;
        package = movies.filePath(found.first());
        platform::Error error;
        return XRCapturedMovie::initWithMovieFolderPath(package, &error) != nullptr;
    }, 20000)) << "the recording's package";
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    const auto retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    ASSERT_GE(retriever->numberOfFrames(), 10u) << "the blinking window changes ten times a second";

    const int screenHeight = desktop.height();
    for (std::uint64_t i = 0; i < retriever->numberOfFrames(); ++i) {
        const auto frame = retriever->frameAtIndex(i);
        ASSERT_TRUE(frame && frame->pixelBuffer()) << "frame " << i;
        const platform::PixelBufferRef& buffer = frame->pixelBuffer();
        const QImage pixels = QImage(buffer->baseAddress(), buffer->width(), buffer->height(), int(buffer->bytesPerRow()),
                                     QImage::Format_RGB32)
                                  .copy();
        // The capture rectangle counts y up from the bottom of the screen.
        const QRectF area = frame->globalCaptureRect();
        const QRect onRoot(int(area.x()), int(screenHeight - area.y() - area.height()), int(area.width()), int(area.height()));
        ASSERT_EQ(pixels.size(), onRoot.size()) << "frame " << i;
        const double difference = worstTileDifference(pixels, desktop.copy(onRoot), blinker.translated(-onRoot.topLeft()));
        EXPECT_LT(difference, 12) << "frame " << i << " at " << frame->timestamp() << " s holds pixels of ours";
        if (difference >= 12) {
            if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
                pixels.save(QString::fromLocal8Bit(folder) + QStringLiteral("/recorded-frame-%1.png").arg(i));
            break;
        }
    }
    xcb_disconnect(root);
}

// Started from the main window, as most recordings are: the window leaves the screen with the selection and
// stays away through the countdown and the recording (it would be recorded like any other window), then comes
// back when the recording ends.
TEST(RecordingWithoutOverlays, TheMainWindowStaysHiddenFromTheSelectionToTheEndOfTheRecording)
{
    QTemporaryDir movies;
    TessaroSession session;
    session.start({QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"), QStringLiteral("-recordSystemAudio"),
                   QStringLiteral("0"), QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("1"),
                   QStringLiteral("-moviesFolderPath"), movies.path(), QStringLiteral("-screenSelectionRect"),
                   QStringLiteral("{{200, 200}, {800, 500}}")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro"), true).has_value(); }));
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("--action=record")}), 0);
    ASSERT_TRUE(session.waitFor([&] { return !session.visibleWindow(QStringLiteral("Tessaro"), true).has_value(); }))
        << "the selection hides the main window";
    QThread::msleep(500);
    session.typeKeys({36});  // Return
    // Through the countdown into the recording.
    for (int i = 0; i < 70; ++i) {
        ASSERT_FALSE(session.visibleWindow(QStringLiteral("Tessaro"), true).has_value())
            << "the main window came back " << i * 100 << " ms after the selection";
        QThread::msleep(100);
    }
    QString reply;
    ASSERT_TRUE(session.waitFor([&] {
        reply = session.automation(QStringLiteral("tessaro://stopRecording"));
        return reply.contains(QStringLiteral("recordingName")) || reply.contains(QStringLiteral("not recording"));
    })) << qPrintable(reply);
    EXPECT_TRUE(reply.contains(QStringLiteral("recordingName"))) << "no recording ran: " << qPrintable(reply);
    EXPECT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro"), true).has_value(); }, 20000))
        << "the window returns after the recording";
}

}  // namespace

