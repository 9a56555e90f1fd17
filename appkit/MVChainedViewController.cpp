#include "appkit/MVChainedViewController.h"

#include "appkit/ActionRouter.h"

#include <QEvent>

namespace appkit {

MVChainedViewController::MVChainedViewController(QObject* parent) : QObject(parent) {}

MVChainedViewController::~MVChainedViewController()
{
    unlinkView();
}

void MVChainedViewController::setView(QWidget* view)
{
    unlinkView();
    m_view = view;
    if (!m_view)
        return;
    m_view->installEventFilter(this);
    relink();
}

void MVChainedViewController::unlinkView()
{
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    ActionRouter::setNextResponder(m_view, nullptr);
    m_view = nullptr;
}

// The view's own next responder is its parent (or, for a window, its controller); the controller takes its place.
void MVChainedViewController::relink()
{
    ActionRouter::setNextResponder(m_view, nullptr);
    QObject* following = ActionRouter::nextResponder(m_view);
    if (!following) {
        ActionRouter::setNextResponder(this, nullptr);
        return;
    }
    if (following == this)
        return;
    ActionRouter::setNextResponder(this, following);
    ActionRouter::setNextResponder(m_view, this);
}

bool MVChainedViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ParentChange)
        relink();
    return QObject::eventFilter(watched, event);
}

}  // namespace appkit
