#include "painter/CanvasWindow.h"

#include "appkit/X11FloatingWindow.h"
#include "painter/CanvasView.h"

#include <QHideEvent>
#include <QVBoxLayout>

CanvasWindow::CanvasWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Tessaro Painter Canvas"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(frame);
    m_canvasView = new CanvasView(frame.size(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_canvasView);
    setFocusProxy(m_canvasView);
    m_grabRetry.setInterval(100);
    connect(&m_grabRetry, &QTimer::timeout, this, [this] { updateGrab(); });
    connect(m_canvasView, &CanvasView::bitmapChanged, this, [this](const QRect& rect) {
        if (!isShaped())
            return;
        m_drawnRegion -= QRegion(rect);
        m_drawnRegion += m_canvasView->opaqueRegion(rect);
        updateShape();
    });
    connect(&appkit::x11::CompositorWatch::shared(), &appkit::x11::CompositorWatch::compositingChanged, this, [this] {
        if (isShaped())
            m_drawnRegion = m_canvasView->opaqueRegion(m_canvasView->rect());
        updateShape();
        updateGrab();
    });
}

CanvasWindow::~CanvasWindow()
{
    if (m_grabbing)
        appkit::x11::ungrabPointer();
}

bool CanvasWindow::isShaped() const
{
    return appkit::x11::isAvailable() && !appkit::x11::CompositorWatch::shared().isCompositing();
}

void CanvasWindow::updateShape()
{
    if (!testAttribute(Qt::WA_WState_Created))
        return;
    if (isShaped())
        appkit::x11::setBoundingShape(this, m_drawnRegion);
    else
        appkit::x11::clearBoundingShape(this);
}

void CanvasWindow::updateGrab()
{
    const bool wanted = isVisible() && !m_ignoresMouseEvents && isShaped();
    if (wanted && !m_grabbing)
        m_grabbing = appkit::x11::grabPointer(this);
    else if (!wanted && m_grabbing) {
        appkit::x11::ungrabPointer();
        m_grabbing = false;
    }
    if (wanted && !m_grabbing)
        m_grabRetry.start();
    else
        m_grabRetry.stop();
}

void CanvasWindow::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouseEvents = ignores;
    winId();
    appkit::x11::setInputPassthrough(this, ignores);
    m_canvasView->resetCursorRects(!ignores);
    updateGrab();
    if (!ignores && isVisible()) {
        // Keys reach the canvas only while it draws.
        activateWindow();
        m_canvasView->setFocus();
    }
}

void CanvasWindow::showCanvas()
{
    winId();
    appkit::x11::prepareFloatingWindow(this, true);
    appkit::x11::setInputPassthrough(this, m_ignoresMouseEvents);
    if (isShaped())
        m_drawnRegion = m_canvasView->opaqueRegion(m_canvasView->rect());
    updateShape();
    show();
    updateGrab();
    if (!m_ignoresMouseEvents) {
        activateWindow();
        m_canvasView->setFocus();
    }
}

void CanvasWindow::orderOut()
{
    hide();
}

void CanvasWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateGrab();
}
