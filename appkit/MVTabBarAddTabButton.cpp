#include "appkit/MVTabBarAddTabButton.h"

#include "appkit/MVTabBarControl.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace appkit {

MVTabBarAddTabButton::MVTabBarAddTabButton(MVTabBarControl* bar) : QAbstractButton(bar), m_tabBar(bar)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void MVTabBarAddTabButton::paintEvent(QPaintEvent* event)
{
    if (!m_tabBar || !m_tabBar->style())
        return;
    QPainter painter(this);
    m_tabBar->style()->drawAddTabButton(m_tabBar, this, painter, event->rect());
}

void MVTabBarAddTabButton::enterEvent(QEnterEvent* event)
{
    m_isRollover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MVTabBarAddTabButton::leaveEvent(QEvent* event)
{
    m_isRollover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MVTabBarAddTabButton::mousePressEvent(QMouseEvent* event)
{
    update();
    QAbstractButton::mousePressEvent(event);
}

void MVTabBarAddTabButton::mouseReleaseEvent(QMouseEvent* event)
{
    update();
    QAbstractButton::mouseReleaseEvent(event);
}

void MVTabBarAddTabButton::changeEvent(QEvent* event)
{
    // The styles draw main and other windows apart.
    if (event->type() == QEvent::ActivationChange)
        update();
    QAbstractButton::changeEvent(event);
}

}  // namespace appkit
