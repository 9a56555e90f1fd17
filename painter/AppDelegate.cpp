#include "painter/AppDelegate.h"

#include "foundation/ScreenAdditions.h"
#include "painter/CanvasWindow.h"
#include "painter/PaintControlsWindow.h"
#include "platform/KeyedUnarchiver.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace painter {
namespace {

constexpr const char* kLogIdent = "Tessaro Painter";

std::optional<QPointF> pointFrom(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return platform::KeyedUnarchiver::pointFromString(value.toString());
}

}  // namespace

AppDelegate::AppDelegate()
    : m_tessaro(kLogIdent), m_controlsWindowController(std::make_unique<PaintControlsWindowController>())
{
    m_controlsWindowController->setSleep([this] { sleepScreenMarkup(); });
}

AppDelegate::~AppDelegate()
{
    m_controlsWindowController->setCanvasWindowController(nullptr);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // Looked for once: a painter started without a main application never ends by itself.
    if (m_tessaro.find()) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(kWatchIntervalMs);
        connect(m_timer.get(), &QTimer::timeout, this, &AppDelegate::checkForTessaro);
        m_timer->start();
    }
    std::optional<QPointF> point;
    if (qEnvironmentVariableIsSet("screenPoint"))
        point = platform::KeyedUnarchiver::pointFromString(qEnvironmentVariable("screenPoint"));
    QScreen* screen = screenForPoint(point);
    if (!screen)
        return false;
    setUpCanvas(screen);
    m_tessaro.observe(QStringLiteral(".awakeScreenMarkup"),
                      [this](const platform::DistributedNotification& n) { awakeScreenMarkup(n.userInfo); });
    m_tessaro.observe(QStringLiteral(".sleepScreenMarkup"),
                      [this](const platform::DistributedNotification&) { sleepScreenMarkup(); });
    m_tessaro.observe(QStringLiteral(".enterScreenMarkup"),
                      [this](const platform::DistributedNotification&) { enterScreenMarkupMode(); });
    m_tessaro.observe(QStringLiteral(".exitScreenMarkup"),
                      [this](const platform::DistributedNotification&) { exitScreenMarkupMode(); });
    appkit::auxiliaryLog(kLogIdent, QStringLiteral("Tessaro Painter launched"));
    return true;
}

void AppDelegate::checkForTessaro()
{
    if (m_tessaro.hasTerminated()) {
        m_timer->stop();
        QCoreApplication::quit();
    }
}

QScreen* AppDelegate::screenForPoint(std::optional<QPointF> point)
{
    if (point)
        if (QScreen* screen = appkit::screenWithPoint(*point))
            return screen;
    return appkit::screenWithMenubar();
}

void AppDelegate::setUpCanvas(const QScreen* screen)
{
    if (m_canvasWindowController) {
        m_canvasWindowController->close();
        m_canvasWindowController.reset();
    }
    m_controlsWindowController->setCanvasWindowController(nullptr);
    m_canvasWindowController = std::make_shared<CanvasWindowController>(CanvasScreen::of(screen));
    m_canvasWindowController->window()->setIgnoresMouseEvents(true);
    m_controlsWindowController->setCanvasWindowController(m_canvasWindowController);
}

void AppDelegate::awakeScreenMarkup(const QVariantMap& userInfo)
{
    // Only a point on another screen replaces the canvas: the application sends its point with every wake,
    // also for the enter-markup hot key, and a new canvas would drop what the user drew.
    if (const std::optional<QPointF> point = pointFrom(userInfo.value(QStringLiteral("screenPoint")))) {
        if (QScreen* screen = screenForPoint(point)) {
            if (!m_canvasWindowController || !(m_canvasWindowController->screen() == CanvasScreen::of(screen)))
                setUpCanvas(screen);
        }
    }
    showPaintControls();
    m_controlsWindowController->showCanvas();
    if (userInfo.value(QStringLiteral("enterMode")).metaType().id() == QMetaType::QString)
        enterScreenMarkupMode();
}

void AppDelegate::showPaintControls()
{
    m_controlsWindowController->showWindow();
    m_controlsWindowController->showCanvas();
    m_canvasWindowController->window()->setIgnoresMouseEvents(true);
}

void AppDelegate::enterScreenMarkupMode()
{
    m_controlsWindowController->enterDrawingMode();
}

void AppDelegate::exitScreenMarkupMode()
{
    m_controlsWindowController->setSelectedToolSegment(0);
    m_canvasWindowController->window()->setIgnoresMouseEvents(true);
}

void AppDelegate::sleepScreenMarkup()
{
    m_controlsWindowController->setSelectedToolSegment(0);
    m_canvasWindowController->window()->setIgnoresMouseEvents(true);
    m_controlsWindowController->hideCanvas();
    m_controlsWindowController->window()->hide();
}

}  // namespace painter
