#include "painter/PaintControlsWindow.h"

#include "appkit/X11FloatingWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>

PaintControlsWindowContentView::PaintControlsWindowContentView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setInterval(kHoverDelayMs);
    connect(&m_delayTimer, &QTimer::timeout, this, [this] {
        if (m_closeButton)
            m_closeButton->animateAlpha(1.0);
    });
}

void PaintControlsWindowContentView::enterEvent(QEnterEvent*)
{
    m_delayTimer.start();
}

void PaintControlsWindowContentView::leaveEvent(QEvent*)
{
    m_delayTimer.stop();
    if (m_closeButton)
        m_closeButton->animateAlpha(0.0);
}

void PaintControlsWindowContentView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void PaintControlsWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool translucent = appkit::x11::CompositorWatch::shared().isCompositing() || !appkit::x11::isAvailable();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    painter.setBrush(translucent ? QColor(28, 28, 30, 210) : QColor(40, 40, 42));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

PaintControlsWindow::PaintControlsWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Tessaro Painter"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(&appkit::x11::CompositorWatch::shared(), &appkit::x11::CompositorWatch::compositingChanged, this, [this] {
        updateOutline();
        update();
    });
}

void PaintControlsWindow::showFloating()
{
    winId();
    appkit::x11::prepareFloatingWindow(this, true);
    updateOutline();
    show();
    raise();
}

void PaintControlsWindow::closeEvent(QCloseEvent* event)
{
    // The panel lives as long as the process: closing it puts the painter to sleep instead.
    event->ignore();
    if (m_willClose)
        m_willClose();
}

void PaintControlsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOutline();
}

void PaintControlsWindow::updateOutline()
{
    appkit::x11::updateRoundedOutline(this, 4);
}
