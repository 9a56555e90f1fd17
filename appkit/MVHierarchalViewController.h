#pragma once

#include "appkit/ActionRouter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// View controllers in a tree of children, and the two kinds that take part in action dispatch. Main thread only.

namespace appkit {

// A controller of one view with ordered children (appended in the order added) and a parent. Children are not
// owned; one that went away drops out of the list.
class MVHierarchalViewController : public QObject
{
    Q_OBJECT
public:
    explicit MVHierarchalViewController(QObject* parent = nullptr);
    ~MVHierarchalViewController() override;

    QWidget* view() const { return m_view; }
    virtual void setView(QWidget* view);

    virtual void addChildViewController(MVHierarchalViewController* child);
    // Does nothing when `child` is not a child.
    virtual void removeChildViewController(MVHierarchalViewController* child);
    QList<MVHierarchalViewController*> childViewControllers() const;
    void setChildViewControllers(const QList<MVHierarchalViewController*>& children);
    MVHierarchalViewController* parentViewController() const { return m_parent; }
    void setParentViewController(MVHierarchalViewController* parent) { m_parent = parent; }

private:
    QPointer<QWidget> m_view;
    QList<QPointer<MVHierarchalViewController>> m_children;
    QPointer<MVHierarchalViewController> m_parent;
};

// Searches its subtree for a target of an action: each child in order, the child itself if it answers, else the
// child's own subtree, depth first.
class MVRespondingViewController : public MVHierarchalViewController
{
    Q_OBJECT
public:
    using MVHierarchalViewController::MVHierarchalViewController;
    virtual QObject* descendingSupplementalTargetForAction(const QByteArray& action, QObject* sender);
};

// Rebuilds the responder chain of its window's controller after each change of its children.
class MVRootedViewController : public MVRespondingViewController
{
    Q_OBJECT
public:
    using MVRespondingViewController::MVRespondingViewController;
    void addChildViewController(MVHierarchalViewController* child) override;
    void removeChildViewController(MVHierarchalViewController* child) override;
    // The router's plain answer, for subclasses that answer actions of their own through ActionResponder.
    bool askSuperIfRespondsToAction(const QByteArray& action) const;

private:
    void patchWindowResponderChain();
};

// Searches the children of a window controller or a view controller, newest or first child first.
QObject* descendingSupplementalTarget(const QList<MVHierarchalViewController*>& children, const QByteArray& action,
                                      QObject* sender);

}  // namespace appkit
