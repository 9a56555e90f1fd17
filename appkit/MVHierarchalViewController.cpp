#include "appkit/MVHierarchalViewController.h"

#include "appkit/MVHierarchalWindowController.h"

namespace appkit {

MVHierarchalViewController::MVHierarchalViewController(QObject* parent) : QObject(parent) {}

MVHierarchalViewController::~MVHierarchalViewController() = default;

void MVHierarchalViewController::setView(QWidget* view)
{
    m_view = view;
}

void MVHierarchalViewController::addChildViewController(MVHierarchalViewController* child)
{
    if (!child || child == this || m_children.contains(child))
        return;
    m_children.append(child);
    child->setParentViewController(this);
}

void MVHierarchalViewController::removeChildViewController(MVHierarchalViewController* child)
{
    const qsizetype index = child ? m_children.indexOf(child) : -1;
    if (index < 0)
        return;
    m_children.removeAt(index);
    if (child->parentViewController() == this)
        child->setParentViewController(nullptr);
}

QList<MVHierarchalViewController*> MVHierarchalViewController::childViewControllers() const
{
    QList<MVHierarchalViewController*> children;
    for (const auto& child : m_children)
        if (child)
            children.append(child);
    return children;
}

void MVHierarchalViewController::setChildViewControllers(const QList<MVHierarchalViewController*>& children)
{
    for (MVHierarchalViewController* child : childViewControllers())
        removeChildViewController(child);
    for (MVHierarchalViewController* child : children)
        MVHierarchalViewController::addChildViewController(child);
}

QObject* descendingSupplementalTarget(const QList<MVHierarchalViewController*>& children, const QByteArray& action,
                                      QObject* sender)
{
    for (MVHierarchalViewController* child : children) {
        if (ActionRouter::respondsToAction(child, action))
            return child;
        // Only responding controllers search further down; any other child ends its branch here.
        if (auto* responding = qobject_cast<MVRespondingViewController*>(child))
            if (QObject* target = responding->descendingSupplementalTargetForAction(action, sender))
                return target;
    }
    return nullptr;
}

QObject* MVRespondingViewController::descendingSupplementalTargetForAction(const QByteArray& action, QObject* sender)
{
    return descendingSupplementalTarget(childViewControllers(), action, sender);
}

void MVRootedViewController::addChildViewController(MVHierarchalViewController* child)
{
    MVRespondingViewController::addChildViewController(child);
    patchWindowResponderChain();
}

void MVRootedViewController::removeChildViewController(MVHierarchalViewController* child)
{
    MVRespondingViewController::removeChildViewController(child);
    patchWindowResponderChain();
}

bool MVRootedViewController::askSuperIfRespondsToAction(const QByteArray& action) const
{
    return ActionRouter::respondsToAction(this, action);
}

void MVRootedViewController::patchWindowResponderChain()
{
    if (!view())
        return;
    QWidget* window = view()->window();
    if (auto* controller = qobject_cast<MVRootedWindowController*>(WindowController::windowControllerOf(window)))
        controller->patchResponderChain();
}

}  // namespace appkit
