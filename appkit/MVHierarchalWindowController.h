#pragma once

#include "appkit/ActionRouter.h"
#include "appkit/MVHierarchalViewController.h"
#include "appkit/WindowController.h"

#include <QList>
#include <QPointer>

// Window controllers with a list of child view controllers (newest first), and the two kinds that take part in
// action dispatch. Main thread only.

namespace appkit {

class MVHierarchalWindowController : public WindowController
{
    Q_OBJECT
public:
    using WindowController::WindowController;
    ~MVHierarchalWindowController() override;

    // Ignored for null and for a child already listed; a new child goes to the front. Its parent is not set.
    virtual void addChildViewController(MVHierarchalViewController* child);
    virtual void removeChildViewController(MVHierarchalViewController* child);
    QList<MVHierarchalViewController*> childViewControllers() const;
    void setChildViewControllers(const QList<MVHierarchalViewController*>& children);

private:
    QList<QPointer<MVHierarchalViewController>> m_children;
};

class MVRespondingWindowController : public MVHierarchalWindowController, public SupplementalTargetProvider
{
    Q_OBJECT
public:
    using MVHierarchalWindowController::MVHierarchalWindowController;
    QObject* supplementalTargetForAction(const QByteArray& action, QObject* sender) override;
    QObject* descendingSupplementalTargetForAction(const QByteArray& action, QObject* sender);
};

// Links its view controllers into the window's responder chain: window, the view controllers in reverse
// pre-order, the window controller, end.
class MVRootedWindowController : public MVRespondingWindowController
{
    Q_OBJECT
public:
    using MVRespondingWindowController::MVRespondingWindowController;
    void addChildViewController(MVHierarchalViewController* child) override;
    void removeChildViewController(MVHierarchalViewController* child) override;
    void patchResponderChain();
    // Every descendant, depth first in pre-order.
    static QList<MVHierarchalViewController*> descendantsOfViewController(MVHierarchalViewController* controller);
};

}  // namespace appkit
