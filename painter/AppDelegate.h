#pragma once

#include "appkit/MainApplicationWatch.h"
#include "painter/CanvasWindowController.h"
#include "painter/PaintControlsWindowController.h"

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

class QScreen;

namespace painter {

// Tessaro Painter: a hidden canvas until the main application wakes it; drawing and pointer modes by its
// notifications and the palette; asleep hides everything but keeps the drawing. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWatchIntervalMs = 1000;

    AppDelegate();
    ~AppDelegate() override;

    // False when there is no screen to draw on; the caller ends the program then.
    bool applicationDidFinishLaunching();
    void checkForTessaro();

    void awakeScreenMarkup(const QVariantMap& userInfo);
    void sleepScreenMarkup();
    void enterScreenMarkupMode();
    void exitScreenMarkupMode();
    void showPaintControls();

    void setUpCanvas(const QScreen* screen);
    // The first screen whose frame holds the point, else the main screen; the main screen without a point.
    static QScreen* screenForPoint(std::optional<QPointF> point);

    PaintControlsWindowController& controlsWindowController() { return *m_controlsWindowController; }
    std::shared_ptr<CanvasWindowController> canvasWindowController() const { return m_canvasWindowController; }
    appkit::MainApplicationWatch& tessaro() { return m_tessaro; }

private:
    appkit::MainApplicationWatch m_tessaro;
    std::unique_ptr<PaintControlsWindowController> m_controlsWindowController;
    std::shared_ptr<CanvasWindowController> m_canvasWindowController;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace painter
