#include "painter/PaintControlsWindow.h"

#include "appkit/X11FloatingWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>

PaintCloseButton::PaintCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void PaintCloseButton::setAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void PaintCloseButton::animateAlpha(double alpha)
{
    auto* animation = new QPropertyAnimation(this, "alpha", this);
    animation->setDuration(200);
    animation->setStartValue(m_alpha);
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PaintCloseButton::paintEvent(QPaintEvent*)
{
    if (m_alpha <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(160, 160, 160));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
}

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
    if (appkit::x11::isAvailable() && !appkit::x11::CompositorWatch::shared().isCompositing())
        setMask(appkit::x11::roundedRectRegion(size(), 4));
    else
        clearMask();
}
