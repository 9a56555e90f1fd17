#include "controls/XRRecordingControlsWindow.h"

#include "appkit/X11FloatingWindow.h"

#include <QPainter>
#include <QPropertyAnimation>

XRRCCloseButton::XRRCCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void XRRCCloseButton::setAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void XRRCCloseButton::animateAlpha(double alpha)
{
    auto* animation = new QPropertyAnimation(this, "alpha", this);
    animation->setDuration(200);
    animation->setStartValue(m_alpha);
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void XRRCCloseButton::paintEvent(QPaintEvent*)
{
    if (m_alpha <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(isDown() ? 120 : 160, isDown() ? 120 : 160, isDown() ? 120 : 160));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
}

XRRCEffectView::XRRCEffectView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void XRRCEffectView::paintEvent(QPaintEvent*)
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

XRRecordingControlsWindowContentView::XRRecordingControlsWindowContentView(XRRCCloseButton* closeButton,
                                                                           QWidget* parent)
    : QWidget(parent), m_closeButton(closeButton)
{
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setInterval(kHoverDelayMs);
    connect(&m_delayTimer, &QTimer::timeout, this, [this] { m_closeButton->animateAlpha(1.0); });
}

void XRRecordingControlsWindowContentView::enterEvent(QEnterEvent*)
{
    m_delayTimer.start();
}

void XRRecordingControlsWindowContentView::leaveEvent(QEvent*)
{
    m_delayTimer.stop();
    m_closeButton->animateAlpha(0.0);
}

XRRecordingControlsWindow::XRRecordingControlsWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Tessaro Controls"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(&appkit::x11::CompositorWatch::shared(), &appkit::x11::CompositorWatch::compositingChanged, this, [this] {
        updateOutline();
        update();
    });
}

void XRRecordingControlsWindow::showFloating()
{
    winId();
    appkit::x11::prepareFloatingWindow(this, true);
    updateOutline();
    show();
}

void XRRecordingControlsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOutline();
}

void XRRecordingControlsWindow::updateOutline()
{
    // Without a compositing manager the transparent corners would show black: cut them off instead.
    if (appkit::x11::isAvailable() && !appkit::x11::CompositorWatch::shared().isCompositing())
        setMask(appkit::x11::roundedRectRegion(size(), 4));
    else
        clearMask();
}
