#include "app/recording-ui/XRPanePopover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(40, 40, 42);
    const QColor text(236, 236, 236);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(28, 28, 30));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 52));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(64, 64, 66));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    return palette;
}

}  // namespace

XRPanePopover::XRPanePopover(bool detachable, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("panePopover"));
    setPalette(darkPalette());
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);
    if (detachable) {
        m_pin = new QToolButton(this);
        m_pin->setObjectName(QStringLiteral("pinButton"));
        m_pin->setText(QStringLiteral("Detach"));
        m_pin->setToolTip(QStringLiteral("Keep the preview in a window of its own"));
        m_pin->setAutoRaise(true);
        layout->addWidget(m_pin, 0, Qt::AlignRight);
        connect(m_pin, &QToolButton::clicked, this, &XRPanePopover::detach);
    }
}

void XRPanePopover::setContentWidget(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content)
        layout()->removeWidget(m_content);
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
    adjustSize();
}

void XRPanePopover::showRelativeTo(QWidget* anchor)
{
    adjustSize();
    const QPoint edge = anchor->mapToGlobal(QPoint(anchor->width() + 4, anchor->height() / 2));
    QPoint origin(edge.x(), edge.y() - height() / 2);
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        origin.setX(std::min(origin.x(), available.right() + 1 - width()));
        origin.setY(std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() + 1 - height())));
    }
    move(origin);
    show();
    raise();
    activateWindow();
}

void XRPanePopover::detach()
{
    m_detaching = true;
    hide();
}

void XRPanePopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    const CloseReason reason = m_detaching ? CloseReason::Detached : CloseReason::Standard;
    m_detaching = false;
    emit closed(reason);
}

void XRPanePopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QColor(255, 255, 255, 40));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
