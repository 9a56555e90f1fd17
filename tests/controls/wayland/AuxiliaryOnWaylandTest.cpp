// Both auxiliary programs in a Wayland session (the private headless sway of scripts/with-wayland-session):
// started by the compositor, they map on XWayland, and the screen as the portal gives it shows them.

#include "../../wayland/WaylandSession.h"

#include "app/capture/session/XRRecordingStatus.h"
#include "appkit/Screenshots.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/KeyedArchiver.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kBusName = QStringLiteral("org.tessaro.Tessaro");

QGuiApplication* ensureGuiApplication()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tests_controls_wayland";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
}

int countNear(const QImage& image, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                     std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return count;
}

QString logPath(const char* program)
{
    return QDir::temp().filePath(QFileInfo(QString::fromUtf8(program)).fileName() + QStringLiteral(".log"));
}

// Started by the compositor, so that it gets XWayland's display, without the test's own offscreen platform; its
// log goes to a file of the session.
bool startInSession(const char* program)
{
    return QProcess::execute(QStringLiteral("swaymsg"),
                             {QStringLiteral("exec"), QStringLiteral("env -u QT_QPA_PLATFORM '%1' 2>'%2'").arg(QString::fromUtf8(program),
                                                                                       logPath(program))}) == 0;
}

QByteArray logOf(const char* program)
{
    QFile file(logPath(program));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no log)");
}

TEST(AuxiliaryOnWayland, BothMapOnXWaylandAndTheScreenShowsThem)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureGuiApplication();
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(kBusName));
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(startInSession(TESSARO_CONTROLS));
    ASSERT_TRUE(startInSession(TESSARO_PAINTER));
    // Posts before a program listens are lost: wait for both to say they are up.
    ASSERT_TRUE(QTest::qWaitFor([] { return logOf(TESSARO_CONTROLS).contains("launched"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return logOf(TESSARO_PAINTER).contains("launched"); }, 30000));

    XRRecordingStatus status;
    status.setRecordingState(3);
    status.setIsRecordingSystemAudio(true);
    status.setSystemAudioDecibels(-15);  // six lit squares
    // The portal sends a picture only when the screen changes: the time moves on ten times a second.
    QTimer ticks;
    int tick = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        status.setRecordingTime(++tick);
        center.post(kBusName + QStringLiteral(".recordingStatus"), {{"recordingStatus", status.dictionary()}});
    });
    ticks.start(100);

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Every screenshot is a screen cast of its own, and the portal refuses them after a hundred or so in quick
    // succession: a few a second are enough to see a window come.
    const auto seenWithin = [&](const QColor& colour, int pixels) {
        int found = 0;
        QElapsedTimer sinceShot;
        const bool seen = QTest::qWaitFor(
            [&] {
                if (sinceShot.isValid() && sinceShot.elapsed() < 250)
                    return false;
                sinceShot.start();
                const platform::Image shot = appkit::screenshot(screen);
                found = shot.isNull() ? 0 : countNear(shot.representations().first(), colour, 8);
                return found >= pixels;
            },
            60000);
        return seen ? testing::AssertionSuccess() : testing::AssertionFailure() << found << " pixels";
    };
    // The compositor places both in the middle of the output and stacks the one mapped last in front: the palette
    // first, then the controls over it.
    center.post(kBusName + QStringLiteral(".awakeScreenMarkup"),
                {{"screenPoint", platform::KeyedArchiver::stringFromPoint(QPointF(320, 240))}});
    ASSERT_TRUE(seenWithin(QColor(250, 97, 87), 50)) << "the palette's first colour; its log:\n"
                                                       << logOf(TESSARO_PAINTER).constData();
    center.post(kBusName + QStringLiteral(".controls.show"), {{"recordingStatus", status.dictionary()}});
    EXPECT_TRUE(seenWithin(QColor(77, 255, 0), 6 * 16)) << "the controls' lit meter; its log:\n"
                                                         << logOf(TESSARO_CONTROLS).constData();
    center.post(kBusName + QStringLiteral(".controls.hide"));
    EXPECT_TRUE(seenWithin(QColor(250, 97, 87), 50)) << "the palette again once the controls hid; its log:\n"
                                                       << logOf(TESSARO_PAINTER).constData();
    ticks.stop();
    center.post(kBusName + QStringLiteral(".sleepScreenMarkup"));
    QTest::qWait(200);
}

}  // namespace
