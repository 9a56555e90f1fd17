#include "appkit/MVTabBarOverflowButton.h"

#include "appkit/MVTabBarControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace appkit {

MVTabBarOverflowButton::MVTabBarOverflowButton(MVTabBarControl* bar) : QToolButton(bar), m_tabBar(bar)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setArrowType(Qt::NoArrow);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToHide, this, &MVTabBarOverflowButton::menuDidEndTracking);
}

void MVTabBarOverflowButton::openMenu()
{
    m_isDown = true;
    update();
    // Pulls down below the button, without a nested event loop: the press returns at once.
    menu()->popup(mapToGlobal(QPoint(0, height())));
}

void MVTabBarOverflowButton::paintEvent(QPaintEvent* event)
{
    if (m_tabBar && m_tabBar->style()) {
        QPainter painter(this);
        if (m_tabBar->style()->drawOverflowButton(m_tabBar, this, painter, event->rect()))
            return;
    }
    QToolButton::paintEvent(event);
}

void MVTabBarOverflowButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QToolButton::mousePressEvent(event);
    openMenu();
}

void MVTabBarOverflowButton::menuDidEndTracking()
{
    m_isDown = false;
    update();
}

}  // namespace appkit
