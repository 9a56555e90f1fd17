#include "appkit/MVHierarchalWindowController.h"

namespace appkit {

MVHierarchalWindowController::~MVHierarchalWindowController()
{
    m_children.clear();
}

void MVHierarchalWindowController::addChildViewController(MVHierarchalViewController* child)
{
    if (!child || m_children.contains(child))
        return;
    m_children.prepend(child);
}

void MVHierarchalWindowController::removeChildViewController(MVHierarchalViewController* child)
{
    const qsizetype index = child ? m_children.indexOf(child) : -1;
    if (index >= 0)
        m_children.removeAt(index);
}

QList<MVHierarchalViewController*> MVHierarchalWindowController::childViewControllers() const
{
    QList<MVHierarchalViewController*> children;
    for (const auto& child : m_children)
        if (child)
            children.append(child);
    return children;
}

void MVHierarchalWindowController::setChildViewControllers(const QList<MVHierarchalViewController*>& children)
{
    m_children.clear();
    for (MVHierarchalViewController* child : children)
        if (child && !m_children.contains(child))
            m_children.append(child);
}

QObject* MVRespondingWindowController::supplementalTargetForAction(const QByteArray& action, QObject* sender)
{
    return descendingSupplementalTargetForAction(action, sender);
}

QObject* MVRespondingWindowController::descendingSupplementalTargetForAction(const QByteArray& action, QObject* sender)
{
    return descendingSupplementalTarget(childViewControllers(), action, sender);
}

void MVRootedWindowController::addChildViewController(MVHierarchalViewController* child)
{
    MVRespondingWindowController::addChildViewController(child);
    patchResponderChain();
}

void MVRootedWindowController::removeChildViewController(MVHierarchalViewController* child)
{
    MVRespondingWindowController::removeChildViewController(child);
    patchResponderChain();
}

QList<MVHierarchalViewController*> MVRootedWindowController::descendantsOfViewController(
    MVHierarchalViewController* controller)
{
    QList<MVHierarchalViewController*> descendants;
    if (!controller)
        return descendants;
    for (MVHierarchalViewController* child : controller->childViewControllers()) {
        descendants.append(child);
        descendants.append(descendantsOfViewController(child));
    }
    return descendants;
}

void MVRootedWindowController::patchResponderChain()
{
    QList<MVHierarchalViewController*> ordered;
    for (MVHierarchalViewController* child : childViewControllers()) {
        ordered.append(child);
        ordered.append(descendantsOfViewController(child));
    }
    QObject* current = window();
    if (ordered.isEmpty()) {
        ActionRouter::setNextResponder(current, this);
    } else {
        for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
            ActionRouter::setNextResponder(current, *it);
            current = *it;
        }
        ActionRouter::setNextResponder(current, this);
    }
    ActionRouter::setNextResponder(this, nullptr);
}

}  // namespace appkit
