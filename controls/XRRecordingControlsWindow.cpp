#include "controls/XRRecordingControlsWindow.h"

#include "appkit/X11FloatingWindow.h"

#include <QPainter>
#include <QPropertyAnimation>

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(44, 44, 46));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(52, 52, 54));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::Highlight, QColor(10, 100, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(90, 90, 92));
    palette.setColor(QPalette::Midlight, QColor(70, 70, 72));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(130, 130, 132));
    // Disabled text is drawn etched with the light colour, which reads as a smudge on a dark menu.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return palette;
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
    // Always the dark appearance, whatever the desktop's: the action menu, a child, takes it too.
    setPalette(darkPalette());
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
    appkit::x11::updateRoundedOutline(this, 4);
}
