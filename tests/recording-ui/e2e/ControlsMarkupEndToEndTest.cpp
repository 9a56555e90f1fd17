// A recording started from the floating controls' record button, with markup drawn by the painter while it runs,
// in the real program: the desktop panel's side of the status item (a watcher of the test's own) asks for the
// controls, XTest presses their buttons and draws, and the recorded frames are read back.

#include "EndToEndSupport.h"
#include "tests/common/EventLoop.h"
#include "tests/common/FakeStatusNotifierWatcher.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/PixelBuffer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace {

// The area recorded, in root pixels, and as the defaults' screen rectangle (y up from the screen's bottom).
const QRect kArea(200, 220, 640, 480);
const QString kAreaString = QStringLiteral("{{200, 300}, {640, 480}}");
const QRgb kDesktop = qRgb(70, 110, 90);
// The stroke, well inside the area, and a point beside it.
const QPoint kStrokeFrom(320, 320), kStrokeTo(720, 600);
const QPoint kStrokeMiddle = (kStrokeFrom + kStrokeTo) / 2, kBesideStroke(kStrokeMiddle + QPoint(60, -60));
constexpr quint8 kReturn = 36, kDown = 116, kEscape = 9;


// Clicks the status menu's item whose label starts with `label`, as the panel does for a person; false when the
// menu has no such item.
bool clickStatusMenuItem(QDBusConnection& panel, const QString& item, const QString& label)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QString path =
        panel.call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = panel.call(layout, QDBus::Block, 5000);
    QList<std::pair<int, QString>> entries;
    if (reply.arguments().size() >= 2)
        testsupport::menuLabels(reply.arguments().at(1).value<QDBusArgument>(), &entries);
    for (const auto& [id, text] : entries) {
        if (!text.startsWith(label))
            continue;
        QDBusMessage click = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        click << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << quint32(0);
        panel.call(click, QDBus::Block, 5000);
        return true;
    }
    return false;
}

void paintDesktop(const QString& display)
{
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t values[] = {kDesktop & 0xffffff};
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, values);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

QColor frameColourAt(XRFrameRetriever& retriever, std::uint64_t index, QPoint root)
{
    const std::shared_ptr<XRRawVideoFrame> frame = retriever.frameAtIndex(index);
    if (!frame || !frame->pixelBuffer())
        return {};
    const platform::PixelBuffer& buffer = *frame->pixelBuffer();
    const QPoint p = root - kArea.topLeft();
    const std::uint8_t* pixel = buffer.baseAddress() + std::size_t(p.y()) * buffer.bytesPerRow() + 4 * std::size_t(p.x());
    return QColor(pixel[2], pixel[1], pixel[0]);
}

bool isDesktop(const QColor& c)
{
    return std::abs(c.red() - qRed(kDesktop)) < 24 && std::abs(c.green() - qGreen(kDesktop)) < 24
        && std::abs(c.blue() - qBlue(kDesktop)) < 24;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The program with the floating controls on, no countdown, no window at the start, and the area proposed.
void startWithControls(TessaroSession& session, const QString& movies)
{
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0"), QStringLiteral("-showCountdownBeforeRecording"),
                   QStringLiteral("0"), QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("1"),
                   QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0"), QStringLiteral("-screenSelectionRect"),
                   kAreaString, QStringLiteral("-moviesFolderPath"), movies});
}

TEST(ControlsMarkupEndToEnd, TheControlsRecordButtonRecordsTheMarkupDrawnDuringTheRecording)
{
    e2e::application();
    TessaroSession session;
    const QString display = e2e::displayOf(session);
    paintDesktop(display);
    QDBusConnection panel = QDBusConnection::connectToBus(session.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                                                          QStringLiteral("panel"));
    testsupport::FakeWatcher watcher;
    ASSERT_TRUE(panel.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    const QString movies = session.homeDir() + QStringLiteral("/Movies");
    QDir().mkpath(movies);
    startWithControls(session, movies);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !watcher.items.isEmpty(); }, 20000)) << "the status item never registered";
    // The controls are started with the status item and may not listen yet: the person clicks again.
    std::optional<QRect> controls;
    for (int attempt = 0; attempt < 5 && !controls; ++attempt) {
        ASSERT_TRUE(testsupport::spinUntil([&] { return clickStatusMenuItem(panel, watcher.items.first(), QStringLiteral("Show Recording Controls")); }, 10000));
        controls = e2e::waitForWindow(session, QStringLiteral("Tessaro Controls"), 3000);
    }
    ASSERT_TRUE(controls) << "no controls after Show Recording Controls";
    e2e::Pointer pointer(display);
    ASSERT_TRUE(pointer.isConnected());
    // The controls, centred where the painter's palette comes too, are dragged by their top edge to the top of
    // the screen, as a person arranges them.
    QThread::msleep(500);
    controls = e2e::waitForWindow(session, QStringLiteral("Tessaro Controls"));
    ASSERT_TRUE(controls);
    // A drag the loaded controls missed (their window not yet taking the press) is made again, as a person would.
    for (int attempt = 0; attempt < 3 && controls && controls->top() >= 100; ++attempt) {
        pointer.drag(QPoint(controls->center().x(), controls->top() + 2), QPoint(controls->center().x(), 40));
        QThread::msleep(500);
        controls = e2e::waitForWindow(session, QStringLiteral("Tessaro Controls"));
    }
    ASSERT_TRUE(controls);
    EXPECT_LT(controls->top(), 100) << "the controls did not move";
    e2e::saveScreenshot(session.screenshot(), QStringLiteral("controls-idle"));
    // The record button at the controls' left, then the proposed area confirmed with Return.
    const QPoint record = controls->topLeft() + QPoint(10 + 12, controls->height() / 2);
    pointer.click(record);
    ASSERT_TRUE(e2e::waitForWindow(session, QStringLiteral("Selection Window"))) << "no selection after the record button";
    QThread::msleep(800);
    session.typeKeys({kReturn});
    // The lead before the start, and a moment of the bare area.
    QThread::msleep(3500);

    // "Show Screen Markup" from the controls' menu, the brush chosen in the painter's palette, a stroke drawn.
    controls = e2e::waitForWindow(session, QStringLiteral("Tessaro Controls"));
    ASSERT_TRUE(controls) << "the controls went with the start";
    pointer.click(controls->topLeft() + QPoint(controls->width() - 18, controls->height() / 2));
    QThread::msleep(600);
    session.typeKeys({kDown});
    session.typeKeys({kReturn});
    const std::optional<QRect> palette = e2e::waitForWindow(session, QStringLiteral("Tessaro Painter"));
    ASSERT_TRUE(palette) << "no painter after Show Screen Markup";
    QThread::msleep(600);
    pointer.click(QPoint(palette->left() + 12 + 26 + 2 + 13, palette->center().y()));
    QThread::msleep(300);
    pointer.drag(kStrokeFrom, kStrokeTo, 40);
    QThread::msleep(300);
    const QImage drawn = session.screenshot();
    e2e::saveScreenshot(drawn, QStringLiteral("controls-markup"));
    const QColor strokeOnScreen = drawn.pixelColor(kStrokeMiddle);
    EXPECT_FALSE(isDesktop(strokeOnScreen)) << "no stroke on the screen: " << qPrintable(describe(strokeOnScreen));
    QThread::msleep(1500);

    // Escape leaves drawing mode (which holds the pointer), then the record button again stops; the controls
    // leave with the recording.
    session.typeKeys({kEscape});
    QThread::msleep(400);
    pointer.click(record);
    EXPECT_TRUE(session.waitFor([&] { return e2e::visibleWindows(display, QStringLiteral("Tessaro Controls")).empty(); }, 15000))
        << "the controls stayed after their stop";
    EXPECT_TRUE(session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")));

    const QStringList packages = e2e::packagesIn(movies);
    ASSERT_EQ(packages.size(), 1);
    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(packages[0], &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    const std::uint64_t frames = retriever->numberOfFrames();
    ASSERT_GE(frames, 20u);
    const QColor before = frameColourAt(*retriever, 0, kStrokeMiddle);
    const QColor after = frameColourAt(*retriever, frames - 1, kStrokeMiddle);
    const QColor beside = frameColourAt(*retriever, frames - 1, kBesideStroke);
    EXPECT_TRUE(isDesktop(before)) << qPrintable(describe(before));
    // The stroke as the screen showed it, within what compression leaves.
    EXPECT_LE(std::abs(after.red() - strokeOnScreen.red()) + std::abs(after.green() - strokeOnScreen.green())
                  + std::abs(after.blue() - strokeOnScreen.blue()), 60)
        << qPrintable(describe(after)) << " against " << qPrintable(describe(strokeOnScreen));
    EXPECT_TRUE(isDesktop(beside)) << qPrintable(describe(beside));
}

// Whether the controls program is on the session's bus, where it hears the main program: it joins it once its
// observers are in place, and a show posted before then goes unheard, as for any latecomer.
bool controlsOnTheBus(QDBusConnection& bus)
{
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    for (const QString& name : names->registeredServiceNames().value()) {
        const uint pid = names->servicePid(name).value();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid && comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Tessaro Control"))
            return true;
    }
    return false;
}

// Nothing can leave a window out of an X11 capture, so the controls that come with a recording stand outside the
// recorded area: below it where there is room, whole on its screen.
TEST(ControlsMarkupEndToEnd, TheControlsThatComeWithARecordingStandOutsideTheRecordedArea)
{
    e2e::application();
    TessaroSession session;
    const QString display = e2e::displayOf(session);
    paintDesktop(display);
    const QString movies = session.homeDir() + QStringLiteral("/Movies");
    QDir().mkpath(movies);
    startWithControls(session, movies);
    ASSERT_TRUE(session.waitFor([&] { return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")); }, 20000));
    QDBusConnection bus = QDBusConnection::connectToBus(session.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                                                        QStringLiteral("observer"));
    ASSERT_TRUE(session.waitFor([&] { return controlsOnTheBus(bus); }, 20000)) << "the controls program never joined the bus";
    // The area through the automation link, as a script starts a recording.
    const QString reply = session.automation(QStringLiteral("tessaro://startRecording?showCountdown=false&recordSystemAudio=false"
                                                            "&screenCaptureArea=") + QString::fromLatin1(QUrl::toPercentEncoding(kAreaString)));
    ASSERT_TRUE(reply.contains(QStringLiteral("<dict/>"))) << qPrintable(reply);
    const std::optional<QRect> controls = e2e::waitForWindow(session, QStringLiteral("Tessaro Controls"), 20000);
    ASSERT_TRUE(controls) << "no controls with the recording";
    e2e::saveScreenshot(session.screenshot(), QStringLiteral("controls-with-recording"));
    EXPECT_FALSE(controls->intersects(kArea)) << controls->x() << ", " << controls->y() << " " << controls->width() << " × "
                                              << controls->height();
    EXPECT_GT(controls->top(), kArea.bottom()) << "below the area";
    const QRect screen(QPoint(0, 0), session.screenshot().size());
    EXPECT_TRUE(screen.contains(*controls));
    session.automation(QStringLiteral("tessaro://stopRecording"));
    EXPECT_TRUE(session.waitFor([&] { return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")); }, 20000));
}

}  // namespace
