// The real program on a Wayland desktop (headless sway): its window maps on XWayland, an automation start records
// the screen through the portal, and an area drawn with the pointer on an output of scale 2 is recorded through
// the selection and the countdown with exactly the pixels under it and none of ours.

#include "SwayDesktop.h"
#include "WaylandVirtualInput.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "appkit/Screenshots.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PixelBuffer.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kReturnKey = 36;

QImage frameImage(const platform::PixelBuffer& buffer)
{
    return QImage(buffer.baseAddress(), buffer.width(), buffer.height(), int(buffer.bytesPerRow()), QImage::Format_RGB32)
        .copy();
}

// Mean difference of the three channels (0 to 255) of `a` against `b` moved by `offset`, over `a`'s pixels that
// lie inside `b` and outside `skipped`.
double meanDifference(const QImage& a, const QImage& b, QPoint offset = {}, const QRect& skipped = {})
{
    double sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QPoint at(x + offset.x(), y + offset.y());
            if (!b.rect().contains(at) || skipped.contains(x, y))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(at);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    return count ? sum / (3.0 * double(count)) : 255;
}

// The share of 16 × 16 tiles of `a` whose mean difference from the same tile of `b` stays under `limit`.
double shareOfTilesAlike(const QImage& a, const QImage& b, double limit, const QRect& skipped = {})
{
    int alike = 0, tiles = 0;
    for (int ty = 0; ty + 16 <= a.height(); ty += 16)
        for (int tx = 0; tx + 16 <= a.width(); tx += 16) {
            const QRect tile(tx, ty, 16, 16);
            if (skipped.intersects(tile))
                continue;
            ++tiles;
            alike += meanDifference(a.copy(tile), b.copy(tile)) < limit;
        }
    return tiles ? double(alike) / tiles : 0;
}

// The worst mean difference of any 8 × 8 tile: a ring, a dimmed part or a digit of ours shows as tens of levels.
double worstTile(const QImage& a, const QImage& b)
{
    double worst = 0;
    for (int ty = 0; ty + 8 <= a.height(); ty += 8)
        for (int tx = 0; tx + 8 <= a.width(); tx += 8)
            worst = std::max(worst, meanDifference(a.copy(tx, ty, 8, 8), b.copy(tx, ty, 8, 8)));
    return worst;
}

// Under $TESSARO_SCREENSHOT_DIR when set.
void saveForLooking(const QImage& picture, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
    if (!folder.isEmpty() && !picture.isNull())
        picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The output as the portal shows it now, in the output's pixels; null when no picture came.
QImage outputPicture()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char program[] = "tests_recording-ui_wayland";
        static char* argv[] = {program, nullptr};
        new QGuiApplication(argc, argv);
    }
    const platform::Image shot = appkit::screenshot(QGuiApplication::primaryScreen());
    return shot.isNull() ? QImage() : shot.representations().first();
}

// The output as the portal shows it, under $TESSARO_SCREENSHOT_DIR when set: for a person to look at.
void saveTheOutput(const QString& name)
{
    if (!qEnvironmentVariableIsEmpty("TESSARO_SCREENSHOT_DIR"))
        saveForLooking(outputPicture(), name);
}

// Waits until the selection window has faded in and drawn the area it proposes, after which it takes the pointer.
bool selectionDrawn(SwayDesktop& desktop)
{
    if (!desktop.waitFor([&] { return desktop.xWindow(QStringLiteral("Selection Window")).has_value(); }, 15000))
        return false;
    return desktop.waitFor([&] {
        const QImage drawn = desktop.xWindowPicture(QStringLiteral("Selection Window"));
        for (int y = 0; y < drawn.height(); y += 2)
            for (int x = 0; x < drawn.width(); x += 2)
                if (qAlpha(drawn.pixel(x, y)) == 255 && qGray(drawn.pixel(x, y)) > 100)
                    return true;
        return false;
    }, 10000);
}

bool notRecording(SwayDesktop& desktop)
{
    return desktop.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
}

QString displayOf(SwayDesktop& desktop)
{
    return desktop.process().processEnvironment().value(QStringLiteral("DISPLAY"));
}

// At output scale 2 XWayland's root counts points; the portal's pictures have the output's pixels, two a point.
constexpr int kScale = 2;

// Each point of the screen in its own colour, which the point's x and y give: a smooth ramp a compressed frame
// keeps, so that a frame taken a point off differs everywhere, and squares that tell the ramps' laps apart.
QRgb patternAt(int x, int y)
{
    const bool odd = ((x / 32) + (y / 32)) % 2;
    return qRgb(40 + (x % 32) * 5, 40 + (y % 32) * 5, odd ? 190 : 70);
}

QImage patternInPixels(QSize points, int scale = kScale)
{
    QImage image(points * scale, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, patternAt(x / scale, y / scale));
    return image;
}

QImage patternInPoints(const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            image.setPixel(x, y, patternAt(area.x() + x, area.y() + y));
    return image;
}

// With the output at scale 2 (set before the desktop is opened), XWayland's root has its 640 × 480 points (the
// output has 1280 × 960 pixels as scripts/with-wayland-session sets it up for this program's tests); the pattern
// shown over it.
constexpr QSize kScaledPoints(640, 480);

void showThePatternOnAScaledOutput(SwayDesktop& desktop)
{
    ASSERT_TRUE(desktop.ready()) << qPrintable(desktop.whyNotReady());
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.rootSize() == kScaledPoints; }))
        << "XWayland's root: " << desktop.rootSize().width() << " × " << desktop.rootSize().height();
    ASSERT_TRUE(desktop.showOnOutput(patternInPixels(kScaledPoints)));
}

// Draws `area` as a person does: the pointer comes from outside it to its corner, presses, and drags in steps to
// the opposite corner. `Pointer` is XTest on XWayland's display or a pointer of the test's own on sway's seat.
template <typename Pointer>
void drawArea(Pointer& pointer, const QRect& area)
{
    pointer.moveTo(area.left() - 40, area.top() - 40);
    QThread::msleep(200);
    pointer.moveTo(area.left(), area.top());
    QThread::msleep(200);
    pointer.press();
    QThread::msleep(100);
    for (int step = 1; step <= 12; ++step) {
        pointer.moveTo(area.left() + area.width() * step / 12, area.top() + area.height() * step / 12);
        QThread::msleep(30);
    }
    pointer.release();
    QThread::msleep(500);
}

// The area the selection stored last, as the program stores it (y up).
QRectF storedArea(const SwayDesktop& desktop)
{
    return platform::KeyedUnarchiver::rectFromString(platform::readPropertyListFile(desktop.defaultsPath(), nullptr, nullptr)
                                                         .toMap()
                                                         .value(QStringLiteral("screenSelectionRect"))
                                                         .toString());
}

// The one recording in the movies folder, once it is there, recorded at `size`, opened for its frames; it holds at
// least 15 of them.
void openTheOnlyRecording(const SwayDesktop& desktop, QSize size, std::unique_ptr<XRFrameRetriever>* retriever)
{
    QString why;
    std::shared_ptr<XRCapturedMovie> movie;
    ASSERT_TRUE(desktop.waitFor([&] { return (movie = desktop.onlyMovie(&why)) != nullptr; })) << qPrintable(why);
    EXPECT_EQ(movie->originalSize().width, size.width());
    EXPECT_EQ(movie->originalSize().height, size.height());
    platform::Error error;
    *retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(*retriever) << qPrintable(error.description());
    ASSERT_GE((*retriever)->numberOfFrames(), 15u);
}

// Changes `blinking` ten times a second for `ms` (the portal sends no pictures of a still screen), then stops the
// recording over the bus; the stop names the recording.
void blinkThenStopTheRecording(SwayDesktop& desktop, const QRect& blinking, int ms)
{
    Blinker blinker(displayOf(desktop), blinking);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        blinker.blink();
        QThread::msleep(100);
    }
    QString stopped;
    ASSERT_TRUE(desktop.waitFor([&] {
        stopped = desktop.automation(QStringLiteral("tessaro://stopRecording"));
        return !stopped.isEmpty();
    }, 20000));
    ASSERT_TRUE(stopped.contains(QStringLiteral("recordingName"))) << qPrintable(stopped);
}

// The window maps on XWayland; an automation start records the whole screen at once, the window kept out of the
// way through the recording and back after it.
// The program started with the last area stored as it stores it (y up) and, once it answers, the desktop's "Start
// or Stop Recording" action.
void startAndAskForARecording(SwayDesktop& desktop, const QString& storedArea, const QString& qtPlatform = QString())
{
    platform::Error error;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktop.defaultsPath()).path()));
    ASSERT_TRUE(platform::writePropertyListFile(desktop.defaultsPath(), QVariantMap{{QStringLiteral("screenSelectionRect"), storedArea}},
                                                platform::PropertyListFormat::Xml, &error))
        << qPrintable(error.description());
    desktop.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0"), QStringLiteral("-showMainWindowWhenLaunched"),
                   QStringLiteral("0"), QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"),
                   QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("1")},
                  qtPlatform);
    ASSERT_TRUE(desktop.waitFor([&] { return notRecording(desktop); }, 30000)) << "the program answers on the bus";
    EXPECT_EQ(desktop.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("--action=record")}), 0);
}

TEST(TessaroOnSway, TheWindowMapsOnXWaylandAndAnAutomationStartRecordsTheScreen)
{
    SKIP_WITHOUT_SWAY();
    SwayDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << qPrintable(desktop.whyNotReady());
    const QSize screen = desktop.rootSize();
    ASSERT_TRUE(desktop.showOnOutput(patternInPixels(screen, 1)));
    desktop.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0"),
                   QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0")});
    const auto windowShown = [&] {
        const std::optional<QJsonObject> window = desktop.swayWindow(QStringLiteral("Tessaro"));
        return window && window->value(QStringLiteral("visible")).toBool() &&
               window->value(QStringLiteral("shell")).toString() == QStringLiteral("xwayland");
    };
    ASSERT_TRUE(desktop.waitFor(windowShown, 30000)) << "no Tessaro window of XWayland's in sway's tree";
    const QImage shown = desktop.xWindowPicture(QStringLiteral("Tessaro"));
    ASSERT_FALSE(shown.isNull()) << "the window's own picture";
    EXPECT_LT(shareOfTilesAlike(shown, patternInPixels(shown.size(), 1), 8), 0.5) << "the window drew nothing";
    ASSERT_TRUE(desktop.waitFor([&] { return notRecording(desktop); })) << "the program answers on the bus";

    // The recording starts at once (no countdown), over the whole screen.
    const QString reply = desktop.automation(QStringLiteral(
        "tessaro://startRecording?showCountdown=false&recordSystemAudio=false&screenCaptureArea=main.fullScreen"));
    ASSERT_TRUE(reply.contains(QStringLiteral("<dict/>"))) << qPrintable(reply);
    const QRect blinking(screen.width() - 24, screen.height() - 24, 16, 16);
    ASSERT_NO_FATAL_FAILURE(blinkThenStopTheRecording(desktop, blinking, 4500));
    EXPECT_TRUE(desktop.waitFor(windowShown)) << "the window did not come back after the recording";

    // About two seconds after the 2 s lead the start takes, at ten changes a second at least.
    std::unique_ptr<XRFrameRetriever> retriever;
    ASSERT_NO_FATAL_FAILURE(openTheOnlyRecording(desktop, screen, &retriever));
    // The screen as the portal gives it: the desktop, without the window.
    const QImage desktopPicture = patternInPixels(screen, 1);
    for (const std::uint64_t index : {std::uint64_t(0), retriever->numberOfFrames() - 1}) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        const QImage recorded = frameImage(*frame->pixelBuffer());
        ASSERT_EQ(recorded.size(), screen);
        EXPECT_GT(shareOfTilesAlike(recorded, desktopPicture, 8, blinking), 0.99) << "frame " << index;
        if (shareOfTilesAlike(recorded, desktopPicture, 8, blinking) <= 0.99)
            saveForLooking(recorded, QStringLiteral("sway-full-screen-frame-%1").arg(index));
    }
}

// The countdown and about three seconds of recording, stopped over the bus. A blinker in the top left corner keeps
// the portal's pictures coming.
void runCountdownAndRecording(SwayDesktop& desktop)
{
    ASSERT_NO_FATAL_FAILURE(blinkThenStopTheRecording(desktop, QRect(8, 8, 16, 16), 9000));
}

// The one recording holds the area's pattern in every frame, at the area's size in points, begun after the
// countdown's three counts.
void expectTheRecordingHoldsExactly(SwayDesktop& desktop, const QRect& area, double secondsToStop)
{
    // The area's size in points, as the selection's resolution field shows it.
    std::unique_ptr<XRFrameRetriever> retriever;
    ASSERT_NO_FATAL_FAILURE(openTheOnlyRecording(desktop, area.size(), &retriever));
    const std::uint64_t frames = retriever->numberOfFrames();
    const QImage expected = patternInPoints(area);
    int bad = 0;
    for (std::uint64_t index = 0; index < frames; ++index) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        const QImage recorded = frameImage(*frame->pixelBuffer());
        ASSERT_EQ(recorded.size(), area.size()) << "frame " << index;
        // Exactly the area: the same picture a point off in any direction differs clearly more.
        const double here = meanDifference(recorded, expected);
        double nearest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    nearest = std::min(nearest, meanDifference(recorded, expected, QPoint(dx, dy)));
        const double worst = worstTile(recorded, expected);
        // The recording's compression leaves about three levels on this picture; a window of ours leaves tens.
        const bool wrong = here >= 0.75 * nearest || here > 5 || worst > 20;
        if (wrong && bad == 0) {
            saveForLooking(recorded, QStringLiteral("sway-recorded-frame-%1").arg(index));
            saveForLooking(expected, QStringLiteral("sway-expected-frame"));
        }
        if (wrong && ++bad <= 5)
            ADD_FAILURE() << "frame " << index << " of " << frames << " at " << frame->timestamp() << " s: mean difference "
                          << here << " (a point off: " << nearest << "), worst tile " << worst;
    }
    EXPECT_EQ(bad, 0);
    // The three counts ran before the recording began.
    const double recorded = retriever->frameAtIndex(frames - 1)->timestamp();
    EXPECT_LE(recorded, secondsToStop - 2.5) << "a recording of " << recorded << " s in " << secondsToStop << " s";
}

TEST(TessaroOnSway, AnAreaDrawnOnAScaledOutputIsRecordedThroughTheCountdownWithExactlyItsPixels)
{
    SKIP_WITHOUT_SWAY();
    ASSERT_TRUE(SwayDesktop::setOutputScale(kScale));
    SwayDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(showThePatternOnAScaledOutput(desktop));

    // The last area, root (500, 380) 100 × 80 (y up), stored as the program stores it: a press outside it draws a
    // new one, and what the selection stores then is what is recorded (an argument would hold the old one).
    // The desktop's "Start or Stop Recording" action brings up the selection over the live screen.
    ASSERT_NO_FATAL_FAILURE(startAndAskForARecording(desktop, QStringLiteral("{{500, 20}, {100, 80}}")));
    ASSERT_TRUE(selectionDrawn(desktop)) << "no selection window, or it drew nothing";
    QThread::msleep(500);
    const QRect area(150, 110, 240, 160);
    drawArea(desktop, area);
    saveForLooking(desktop.xWindowPicture(QStringLiteral("Selection Window")), QStringLiteral("sway-selection"));
    saveTheOutput(QStringLiteral("sway-selection-on-the-output"));
    desktop.tap(kReturnKey);
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    ASSERT_TRUE(desktop.waitFor([&] { return !desktop.xWindow(QStringLiteral("Selection Window")).has_value(); }, 10000))
        << "Return did not end the selection";

    // The countdown, then about three seconds of recording; the blinker, outside the area, keeps pictures coming.
    ASSERT_NO_FATAL_FAILURE(runCountdownAndRecording(desktop));
    const double secondsToStop = sinceReturn.elapsed() / 1000.0;
    EXPECT_EQ(storedArea(desktop), QRectF(150, 210, 240, 160));
    expectTheRecordingHoldsExactly(desktop, area, secondsToStop);
}

// The selection's control window: of the two viewable windows of that title, the smaller (the other is the
// selection window over the output).
std::optional<SwayDesktop::XWindow> controlWindow(const SwayDesktop& desktop)
{
    std::vector<SwayDesktop::XWindow> windows;
    for (const SwayDesktop::XWindow& window : desktop.xWindows())
        if (window.title == QStringLiteral("Selection Window"))
            windows.push_back(window);
    if (windows.size() != 2)
        return std::nullopt;
    const auto area = [](const SwayDesktop::XWindow& w) { return w.geometry.width() * w.geometry.height(); };
    return area(windows[0]) < area(windows[1]) ? windows[0] : windows[1];
}

// The output's picture over `points`, each point the mean of its kScale × kScale pixels.
QImage pointsOf(const QImage& pixels, const QRect& points)
{
    if (pixels.isNull())
        return QImage();
    QImage image(points.size(), QImage::Format_RGB32);
    for (int y = 0; y < points.height(); ++y)
        for (int x = 0; x < points.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < kScale; ++dy)
                for (int dx = 0; dx < kScale; ++dx) {
                    const QRgb p = pixels.pixel(std::min(pixels.width() - 1, (points.x() + x) * kScale + dx),
                                                std::min(pixels.height() - 1, (points.y() + y) * kScale + dy));
                    r += qRed(p), g += qGreen(p), b += qBlue(p);
                }
            const int n = kScale * kScale;
            image.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    return image;
}

// On XWayland the selection's windows are override-redirect, which sway draws above every window it manages: the
// control window shows over its overlay, whose frame and handle cross it, and a person's pointer and keyboard on
// sway's seat reach it: a click opens its sizing pop-up, Escape closes it, a width typed into its field and Return
// then start the recording of that width.
TEST(TessaroOnSway, TheSelectionsControlWindowShowsOverItsOverlayAndTakesThePointerAndTheKeyboard)
{
    SKIP_WITHOUT_SWAY();
    ASSERT_TRUE(SwayDesktop::setOutputScale(kScale));
    SwayDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(showThePatternOnAScaledOutput(desktop));
    WaylandVirtualInput input(kScaledPoints);
    ASSERT_TRUE(input.ready()) << "sway's virtual pointer and keyboard";
    // Root (60, 60) 340 × 360, y down: its right edge, and the handle in that edge's middle, run through the control
    // window, which lies just right of the screen's centre.
    const QRect area(60, 60, 340, 360);
    ASSERT_NO_FATAL_FAILURE(startAndAskForARecording(desktop, QStringLiteral("{{60, 60}, {340, 360}}")));
    ASSERT_TRUE(selectionDrawn(desktop)) << "no selection window, or it drew nothing";
    std::optional<SwayDesktop::XWindow> control;
    ASSERT_TRUE(desktop.waitFor([&] { return (control = controlWindow(desktop)).has_value(); })) << "no control window";
    const QRect panel = control->geometry;
    ASSERT_TRUE(panel.left() < area.right() && area.right() < panel.right() && panel.top() < area.center().y() &&
                area.center().y() < panel.bottom())
        << "the area's right edge misses the control window at " << panel.x() << ", " << panel.y() << " "
        << panel.width() << " × " << panel.height();

    // Where the control window lies the output shows its own picture: the fields, not the frame, its handle or the
    // dimming outside the area.
    QImage own, shown;
    double worst = 255;
    const bool fieldsShow = desktop.waitFor([&] {
        own = desktop.xPicture(control->id);
        shown = pointsOf(outputPicture(), panel);
        worst = own.isNull() || shown.size() != own.size() ? 255 : worstTile(shown, own);
        return worst < 24;
    }, 20000);
    saveTheOutput(QStringLiteral("sway-control-window-on-the-output"));
    if (!fieldsShow) {
        saveForLooking(shown, QStringLiteral("sway-control-window-shown"));
        saveForLooking(own, QStringLiteral("sway-control-window-own"));
    }
    EXPECT_TRUE(fieldsShow) << "over the control window the output differs from its picture by " << worst
                            << " in its worst 8 × 8 tile";

    // Its sizing pop-up, below the two rows of fields on the left, opens under sway's pointer.
    const auto popupShown = [&] {
        for (const SwayDesktop::XWindow& window : desktop.xWindows())
            if (window.id != control->id && window.title != QStringLiteral("Selection Window") &&
                window.geometry.intersects(panel) && window.geometry.width() < kScaledPoints.width())
                return true;
        return false;
    };
    const QPoint sizing = panel.topLeft() + QPoint(60, 75);
    input.moveTo(sizing.x(), sizing.y());
    input.press();
    input.release();
    ASSERT_TRUE(desktop.waitFor(popupShown, 10000)) << "a click on the sizing pop-up opened nothing";
    input.tap(1);  // KEY_ESC
    ASSERT_TRUE(desktop.waitFor([&] { return !popupShown(); }, 10000)) << "Escape left the pop-up open";
    // The pop-up's grab of the keyboard ended with it; the control window took the keyboard back: a width typed
    // into its field (the digits double-clicked to select them, Tab to end the edit) and Return reach it.
    const QPoint widthField = panel.topLeft() + QPoint(87, 46);
    input.moveTo(widthField.x(), widthField.y());
    for (int i = 0; i < 2; ++i) {
        input.press();
        input.release();
    }
    for (const std::uint32_t key : {4u, 11u, 11u, 15u})  // KEY_3, KEY_0, KEY_0, KEY_TAB
        input.tap(key);
    input.tap(28);  // KEY_ENTER
    EXPECT_TRUE(desktop.waitFor([&] { return !desktop.xWindow(QStringLiteral("Selection Window")).has_value(); }, 10000))
        << "Return after the pop-up closed did not end the selection";
    QRectF stored;
    EXPECT_TRUE(desktop.waitFor([&] {
        stored = storedArea(desktop);
        return stored.width() == 300;
    }, 10000)) << "the area stored is " << stored.width() << " × " << stored.height() << " points";
}

// With Qt on Wayland itself (XWayland still there for the recorder): the countdown floats over the recorded output,
// and the recording holds the area's pixels and none of the countdown's.
TEST(TessaroOnSway, OnNativeWaylandTheCountdownCoversTheOutputAndTheRecordingHoldsOnlyTheArea)
{
    SKIP_WITHOUT_SWAY();
    ASSERT_TRUE(SwayDesktop::setOutputScale(kScale));
    SwayDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(showThePatternOnAScaledOutput(desktop));
    desktop.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0"), QStringLiteral("-showMainWindowWhenLaunched"),
                   QStringLiteral("0"), QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0")},
                  QStringLiteral("wayland"));
    ASSERT_TRUE(desktop.waitFor([&] { return notRecording(desktop); }, 30000)) << "the program answers on the bus";

    // Root (150, 110) 240 × 160 in points, y up from the bottom as the link gives it.
    const QRect area(150, 110, 240, 160);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString reply = desktop.automation(
        QStringLiteral("tessaro://startRecording?showCountdown=true&recordSystemAudio=false&screenCaptureArea=%7B%7B150%2C%20210%7D%2C%20%7B240%2C%20160%7D%7D"));
    ASSERT_TRUE(reply.contains(QStringLiteral("<dict/>"))) << qPrintable(reply);
    // A window of Wayland's own over the whole output, floating above the others.
    ASSERT_TRUE(desktop.waitFor([&] {
        for (const QJsonObject& window : desktop.swayWindows()) {
            const QJsonObject rect = window.value(QStringLiteral("rect")).toObject();
            if (window.value(QStringLiteral("type")).toString() == QStringLiteral("floating_con") &&
                window.value(QStringLiteral("shell")).toString() == QStringLiteral("xdg_shell") &&
                window.value(QStringLiteral("visible")).toBool() && rect.value(QStringLiteral("width")).toInt() == kScaledPoints.width() &&
                rect.value(QStringLiteral("height")).toInt() == kScaledPoints.height())
                return true;
        }
        return false;
    }, 10000)) << "no countdown over the output";
    QThread::msleep(1500);
    saveTheOutput(QStringLiteral("sway-native-countdown-on-the-output"));
    ASSERT_NO_FATAL_FAILURE(runCountdownAndRecording(desktop));
    expectTheRecordingHoldsExactly(desktop, area, sinceStart.elapsed() / 1000.0);
}

// The same on Qt's Wayland platform: the selection is a full-screen window of the output, drawn on with a pointer
// of the test's own, Return on a keyboard of its own.
TEST(TessaroOnSway, OnNativeWaylandAnAreaDrawnWithThePointerIsRecordedThroughTheCountdown)
{
    SKIP_WITHOUT_SWAY();
    ASSERT_TRUE(SwayDesktop::setOutputScale(kScale));
    SwayDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(showThePatternOnAScaledOutput(desktop));
    WaylandVirtualInput input(kScaledPoints);
    ASSERT_TRUE(input.ready()) << "sway's virtual pointer and keyboard";
    ASSERT_NO_FATAL_FAILURE(startAndAskForARecording(desktop, QStringLiteral("{{500, 20}, {100, 80}}"), QStringLiteral("wayland")));
    const auto selectionShown = [&] {
        for (const QJsonObject& window : desktop.swayWindows())
            if (window.value(QStringLiteral("name")).toString() == QStringLiteral("Selection Window") &&
                window.value(QStringLiteral("fullscreen_mode")).toInt() != 0 && window.value(QStringLiteral("visible")).toBool())
                return true;
        return false;
    };
    ASSERT_TRUE(desktop.waitFor(selectionShown, 15000)) << "no full-screen selection window";
    QThread::msleep(1000);
    const QRect area(150, 110, 240, 160);
    drawArea(input, area);
    saveTheOutput(QStringLiteral("sway-native-selection-on-the-output"));
    input.tap(28);  // KEY_ENTER
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    ASSERT_TRUE(desktop.waitFor([&] { return !selectionShown(); }, 10000)) << "Return did not end the selection";
    // The control window goes with it.
    EXPECT_TRUE(desktop.waitFor([&] { return !desktop.swayWindow(QStringLiteral("Selection Window")).has_value(); }, 2000))
        << "the selection's control window stayed";
    ASSERT_NO_FATAL_FAILURE(runCountdownAndRecording(desktop));
    const double secondsToStop = sinceReturn.elapsed() / 1000.0;
    EXPECT_EQ(storedArea(desktop), QRectF(150, 210, 240, 160));
    expectTheRecordingHoldsExactly(desktop, area, secondsToStop);
}

}  // namespace
