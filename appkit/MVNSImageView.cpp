#include "appkit/MVNSImageView.h"

#include "appkit/ActionRouter.h"

#include <QMouseEvent>

namespace appkit {

MVNSImageView::MVNSImageView(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void MVNSImageView::mousePressEvent(QMouseEvent* event)
{
    m_secondClickDown = false;
    QLabel::mousePressEvent(event);
}

void MVNSImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is swallowed; its release sends the double action.
    if (!m_doubleAction.isEmpty() && event->button() == Qt::LeftButton) {
        m_secondClickDown = true;
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

void MVNSImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasSecondClick = std::exchange(m_secondClickDown, false);
    if (event->button() != Qt::LeftButton)
        return;
    if (wasSecondClick && !m_doubleAction.isEmpty()) {
        ActionRouter::sendAction(m_doubleAction, m_target, this, window());
        return;
    }
    if (!m_action.isEmpty() && rect().contains(event->position().toPoint()))
        ActionRouter::sendAction(m_action, m_target, this, window());
}

}  // namespace appkit
