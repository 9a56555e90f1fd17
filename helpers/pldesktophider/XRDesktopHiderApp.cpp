#include "helpers/pldesktophider/XRDesktopHiderApp.h"

#include "foundation/ScreenAdditions.h"
#include "helpers/pldesktophider/XRDesktopHider.h"
#include "platform/DistributedNotificationCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>

namespace {

const QString kApplicationBusName = QStringLiteral("org.tessaro.Tessaro");

void logLine(const QString& message)
{
    std::fprintf(stderr, "pldesktophider: %s\n", qUtf8Printable(message));
}

std::optional<int> number(const QStringList& arguments, int index)
{
    bool ok = false;
    const int value = arguments.value(index).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The pid of the bus name's owner; 0 when it has none.
uint applicationPid()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    const QDBusReply<uint> pid = bus.interface()->servicePid(kApplicationBusName);
    return pid.isValid() ? pid.value() : 0;
}

}  // namespace

std::optional<XRDesktopHiderApp::Arguments> XRDesktopHiderApp::parseArguments(const QStringList& arguments)
{
    // arguments[0] is the application's process id, which nothing uses.
    Arguments parsed;
    const auto x = number(arguments, 1), y = number(arguments, 2), mode = number(arguments, 3);
    if (arguments.size() < 4 || !number(arguments, 0) || !x || !y || !mode)
        return std::nullopt;
    parsed.x = *x, parsed.y = *y, parsed.mode = *mode;
    if (parsed.mode == 1) {
        const auto r = number(arguments, 4), g = number(arguments, 5), b = number(arguments, 6);
        for (const auto& part : {r, g, b}) {
            if (!part || *part < 0 || *part > 255)
                return std::nullopt;
        }
        parsed.red = *r, parsed.green = *g, parsed.blue = *b;
    } else if (parsed.mode == 0) {
        if (arguments.size() < 5)
            return std::nullopt;
        parsed.imagePath = arguments[4];
    }
    return parsed;
}

XRDesktopHiderApp& XRDesktopHiderApp::sharedInstance()
{
    static XRDesktopHiderApp app;
    return app;
}

std::optional<int> XRDesktopHiderApp::applicationDidFinishLaunching(const Arguments& arguments)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &XRDesktopHiderApp::checkApplication);
    m_timer.start();

    QScreen* screen = appkit::screenWithPoint(QPointF(arguments.x, arguments.y));
    if (!screen) {
        logLine(QStringLiteral("no screen holds (%1, %2)").arg(arguments.x).arg(arguments.y));
        return kNoScreenStatus;
    }
    XRDesktopHider& hider = XRDesktopHider::sharedInstance();
    switch (arguments.mode) {
    case 2:
        hider.hideDesktopOnScreen(screen);
        break;
    case 1:
        hider.hideDesktopOnScreen(screen, QColor(arguments.red, arguments.green, arguments.blue));
        break;
    case 0: {
        // Only a regular file is read: a FIFO or a device put at the path would block or never end.
        QImage image;
        if (QFileInfo(arguments.imagePath).isFile())
            image = QImageReader(arguments.imagePath).read();
        if (image.isNull()) {
            logLine(QStringLiteral("'%1' is not an image; the desktop picture covers instead").arg(arguments.imagePath));
            hider.hideDesktopOnScreen(screen);
        } else {
            hider.hideDesktopOnScreen(screen, image);
        }
        break;
    }
    default:
        break;
    }

    m_unhideObserver = platform::DistributedNotificationCenter::defaultCenter().addObserver(
        kApplicationBusName + QStringLiteral(".desktophider.unhide"), QString(),
        [this](const platform::DistributedNotification& notification) {
            // Any program on the bus can post the name; only the application may end the cover.
            const uint owner = applicationPid();
            if (owner == 0 || notification.senderPid != qint64(owner)) {
                logLine(QStringLiteral("an unhide request from process %1 is ignored (the application is %2)")
                            .arg(notification.senderPid)
                            .arg(owner));
                return;
            }
            unhideDesktop();
        });
    return std::nullopt;
}

void XRDesktopHiderApp::unhideDesktop()
{
    XRDesktopHider::sharedInstance().unhideDesktop();
}

void XRDesktopHiderApp::checkApplication()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(kApplicationBusName))
        return;
    m_timer.stop();
    QCoreApplication::quit();
}
