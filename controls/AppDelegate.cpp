#include "controls/AppDelegate.h"

#include "appkit/WindowAdditions.h"
#include "controls/ControlsGeometry.h"
#include "controls/XRRecordingControlsWindow.h"
#include "foundation/ScreenAdditions.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/X11Screens.h"

#include <QApplication>
#include <QScreen>

#include <cmath>

namespace controls {
namespace {

constexpr const char* kLogIdent = "Tessaro Controls";

bool isString(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isDictionary(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

void log(const QString& line)
{
    appkit::auxiliaryLog(kLogIdent, line);
}

}  // namespace

AppDelegate::AppDelegate()
    : m_tessaro(kLogIdent), m_controlsWindowController(std::make_unique<XRRecordingControlsWindowController>())
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kWatchIntervalMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, this, &AppDelegate::checkForTessaro);
    m_timer->start();
    m_tessaro.observe(QStringLiteral(".recordingStatus"),
                      [this](const platform::DistributedNotification& n) { updateRecordingStatus(n.userInfo); });
    m_tessaro.observe(QStringLiteral(".controls.show"),
                      [this](const platform::DistributedNotification& n) { showControls(n.userInfo); });
    m_tessaro.observe(QStringLiteral(".controls.hide"),
                      [this](const platform::DistributedNotification& n) { hideControls(n.userInfo); });
    log(QStringLiteral("Tessaro Controls launched"));
}

void AppDelegate::checkForTessaro()
{
    if (!m_tessaro.isFound() && !m_tessaro.find()) {
        log(QStringLiteral("Tessaro Controls terminating because Tessaro does not exist"));
        m_timer->stop();
        QCoreApplication::quit();
        return;
    }
    if (m_tessaro.hasTerminated()) {
        log(QStringLiteral("Tessaro Controls terminating because Tessaro isTerminated"));
        m_timer->stop();
        QCoreApplication::quit();
    }
}

void AppDelegate::showControls(const QVariantMap& userInfo)
{
    log(QStringLiteral("Tessaro Controls: showControls"));
    XRRecordingControlsWindow* window = m_controlsWindowController->window();
    window->adjustSize();
    // Already shown: it stays where the user may have moved it, and never comes in front by force.
    if (window->isVisible())
        return;
    const QVariant frameValue = userInfo.value(QStringLiteral("screenFrame"));
    const QVariant captureValue = userInfo.value(QStringLiteral("globalCaptureRect"));
    QScreen* screen = nullptr;
    QRectF capture;
    if (isString(frameValue) && isString(captureValue)) {
        screen = screenWithFrame(platform::KeyedUnarchiver::rectFromString(frameValue.toString()));
        capture = platform::KeyedUnarchiver::rectFromString(captureValue.toString());
    }
    const QSizeF size = window->size();
    // Everything here is in points, y up, as visibleFrame() gives a screen's free area: the window's size and Qt's
    // geometry are points, while the capture and screen frames travel in pixels. Mixed, the controls landed past
    // the screen's corner at a scale of 2.
    const QScreen* primary = appkit::screenWithMenubar();
    const QRect primaryGeometry = primary ? primary->geometry() : QRect();
    // Whole points: an odd width puts a centred origin on a half point, which X11 windows cannot take.
    const auto place = [&](QPointF origin) {
        const QRectF frame(QPointF(std::floor(origin.x()), std::floor(origin.y())), size);
        window->move(platform::X11Screens::x11RectFromGlobal(frame, primaryGeometry).topLeft().toPoint());
    };
    if (screen) {
        const QRectF pointFrame = platform::X11Screens::globalRectFromX11(QRectF(screen->geometry()), primaryGeometry);
        const QRectF points = pointsFromPixels(capture, appkit::screenFrame(screen), pointFrame);
        place(controlsWindowOrigin(size, points, appkit::visibleFrame(screen)));
    } else if (primary) {
        place(centeredIn(QRectF(QPointF(), size), appkit::visibleFrame(primary)).topLeft());
    }
    const QVariant status = userInfo.value(QStringLiteral("recordingStatus"));
    if (isDictionary(status))
        m_controlsWindowController->setRecordingStatus(XRRecordingStatus(status.toMap()));
    m_controlsWindowController->showWindow();
}

void AppDelegate::hideControls(const QVariantMap&)
{
    m_controlsWindowController->hideControls();
}

void AppDelegate::updateRecordingStatus(const QVariantMap& userInfo)
{
    const QVariant status = userInfo.value(QStringLiteral("recordingStatus"));
    if (isDictionary(status))
        m_controlsWindowController->setRecordingStatus(XRRecordingStatus(status.toMap()));
}

}  // namespace controls
