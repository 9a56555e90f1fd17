#include "appkit/MVFadingCloseButton.h"

#include <QPainter>
#include <QPropertyAnimation>

namespace appkit {

MVFadingCloseButton::MVFadingCloseButton(bool darkensWhenPressed, QWidget* parent)
    : QAbstractButton(parent), m_darkensWhenPressed(darkensWhenPressed)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void MVFadingCloseButton::setAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void MVFadingCloseButton::animateAlpha(double alpha)
{
    auto* animation = new QPropertyAnimation(this, "alpha", this);
    animation->setDuration(200);
    animation->setStartValue(m_alpha);
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MVFadingCloseButton::paintEvent(QPaintEvent*)
{
    if (m_alpha <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha);
    painter.setPen(Qt::NoPen);
    const int grey = m_darkensWhenPressed && isDown() ? 120 : 160;
    painter.setBrush(QColor(grey, grey, grey));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
}

}  // namespace appkit
