#include "painter/CanvasWindowController.h"

#include "foundation/ScreenAdditions.h"
#include "painter/CanvasView.h"
#include "painter/CanvasWindow.h"

#include <QScreen>

CanvasScreen CanvasScreen::of(const QScreen* screen)
{
    if (!screen)
        return {};
    return {screen->name(), appkit::screenFrame(screen), screen->geometry()};
}

CanvasWindowController::CanvasWindowController(const CanvasScreen& screen)
    : m_screen(screen), m_window(std::make_unique<CanvasWindow>(screen.qtGeometry))
{
}

CanvasWindowController::~CanvasWindowController() = default;

CanvasView* CanvasWindowController::canvasView() const
{
    return m_window->canvasView();
}

void CanvasWindowController::showWindow()
{
    m_window->showCanvas();
    m_window->canvasView()->resetCursorRects(!m_window->ignoresMouseEvents());
}

void CanvasWindowController::close()
{
    m_window->close();
}
