#include "appkit/ActionRouter.h"

#include "appkit/WindowController.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QMetaMethod>
#include <QSet>
#include <QWidget>

namespace appkit {
namespace {

constexpr char kBoundActionProperty[] = "appkit.action";
constexpr char kBoundTargetProperty[] = "appkit.target";

struct Links
{
    // Keyed by address; a link is dropped when its responder is destroyed, and a target that went away reads
    // as null through its QPointer.
    QHash<const QObject*, QPointer<QObject>> next;
    QPointer<QObject> applicationDelegate;
};

Links& links()
{
    static Links instance;
    return instance;
}

// The method to call for the action: one taking a QObject* sender first, else one taking nothing.
QMetaMethod actionMethod(const QObject* object, const QByteArray& action)
{
    const QMetaObject* meta = object->metaObject();
    int index = meta->indexOfMethod(QByteArray(action + "(QObject*)").constData());
    if (index < 0)
        index = meta->indexOfMethod(QByteArray(action + "()").constData());
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// A supplemental target named by `responder` for an action it does not answer.
QObject* supplementalTarget(QObject* responder, const QByteArray& action, QObject* sender)
{
    if (auto* provider = dynamic_cast<SupplementalTargetProvider*>(responder))
        return provider->supplementalTargetForAction(action, sender);
    return nullptr;
}

}  // namespace

bool ActionRouter::respondsToAction(const QObject* object, const QByteArray& action)
{
    if (!object || action.isEmpty())
        return false;
    if (const auto* responder = dynamic_cast<const ActionResponder*>(object))
        if (responder->respondsToAction(action))
            return true;
    return actionMethod(object, action).isValid();
}

void ActionRouter::setNextResponder(QObject* responder, QObject* next)
{
    if (!responder)
        return;
    Links& all = links();
    if (!next) {
        all.next.remove(responder);
        return;
    }
    const bool known = all.next.contains(responder);
    all.next.insert(responder, QPointer<QObject>(next));
    if (!known)
        QObject::connect(responder, &QObject::destroyed, [responder] { links().next.remove(responder); });
}

QObject* ActionRouter::nextResponder(QObject* responder)
{
    if (!responder)
        return nullptr;
    const Links& all = links();
    if (auto it = all.next.constFind(responder); it != all.next.constEnd())
        return it->data();
    if (auto* widget = qobject_cast<QWidget*>(responder)) {
        if (!widget->isWindow())
            return widget->parentWidget();
        return WindowController::windowControllerOf(widget);
    }
    return nullptr;
}

bool ActionRouter::hasExplicitNextResponder(const QObject* responder)
{
    return links().next.contains(responder);
}

void ActionRouter::setApplicationDelegate(QObject* delegate)
{
    links().applicationDelegate = delegate;
}

QObject* ActionRouter::applicationDelegate()
{
    return links().applicationDelegate.data();
}

QList<QObject*> ActionRouter::chainFrom(QObject* first)
{
    QList<QObject*> chain;
    QSet<QObject*> seen;
    for (QObject* responder = first; responder && !seen.contains(responder); responder = nextResponder(responder)) {
        seen.insert(responder);
        chain.append(responder);
    }
    return chain;
}

QList<QObject*> ActionRouter::responderChain(QWidget* window)
{
    if (!window)
        window = QApplication::activeWindow();
    QList<QObject*> chain;
    if (window) {
        QWidget* focus = window->focusWidget();
        chain = chainFrom(focus && focus->window() == window ? focus : window);
    }
    if (qApp && !chain.contains(qApp))
        chain.append(qApp);
    if (QObject* delegate = applicationDelegate(); delegate && !chain.contains(delegate))
        chain.append(delegate);
    return chain;
}

QObject* ActionRouter::targetForAction(const QByteArray& action, QObject* sender, QWidget* window)
{
    for (QObject* responder : responderChain(window)) {
        if (respondsToAction(responder, action))
            return responder;
        if (QObject* extra = supplementalTarget(responder, action, sender))
            return extra;
    }
    return nullptr;
}

bool ActionRouter::sendAction(const QByteArray& action, QObject* target, QObject* sender, QWidget* window)
{
    QPointer<QObject> chosen = target ? target : targetForAction(action, sender, window);
    if (!chosen)
        return false;
    if (auto* responder = dynamic_cast<ActionResponder*>(chosen.data()); responder && responder->respondsToAction(action)) {
        responder->performAction(action, sender);
        return true;
    }
    const QMetaMethod method = actionMethod(chosen, action);
    if (!method.isValid())
        return false;
    if (method.parameterCount() == 1)
        return method.invoke(chosen, Qt::DirectConnection, Q_ARG(QObject*, sender));
    return method.invoke(chosen, Qt::DirectConnection);
}

bool ActionRouter::validateAction(const QByteArray& action, QAction* item, QWidget* window)
{
    QObject* target = targetForAction(action, item, window);
    if (!target)
        return false;
    if (auto* validator = dynamic_cast<ActionValidator*>(target))
        return validator->validateAction(action, item);
    return true;
}

void ActionRouter::bindAction(QAction* item, const QByteArray& action)
{
    bindAction(item, action, nullptr);
}

void ActionRouter::bindAction(QAction* item, const QByteArray& action, QObject* target)
{
    if (!item)
        return;
    item->setProperty(kBoundActionProperty, action);
    item->setProperty(kBoundTargetProperty, target ? QVariant::fromValue(QPointer<QObject>(target)) : QVariant());
    QPointer<QAction> guarded(item);
    QObject::disconnect(item, &QAction::triggered, item, nullptr);
    QObject::connect(item, &QAction::triggered, item, [guarded, action] {
        if (!guarded)
            return;
        const QVariant fixed = guarded->property(kBoundTargetProperty);
        if (fixed.isValid()) {
            if (QObject* target = fixed.value<QPointer<QObject>>().data())
                ActionRouter::sendAction(action, target, guarded.data());
            return;
        }
        ActionRouter::sendAction(action, nullptr, guarded.data());
    });
}

QObject* ActionRouter::boundTarget(const QAction* item)
{
    return item ? item->property(kBoundTargetProperty).value<QPointer<QObject>>().data() : nullptr;
}

QByteArray ActionRouter::boundAction(const QAction* item)
{
    return item ? item->property(kBoundActionProperty).toByteArray() : QByteArray();
}

void ActionRouter::validateMenu(QMenu* menu, QWidget* window)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        const QByteArray action = boundAction(item);
        if (action.isEmpty())
            continue;
        if (item->property(kBoundTargetProperty).isValid()) {
            QObject* target = boundTarget(item);
            const bool answers = target && respondsToAction(target, action);
            auto* validator = dynamic_cast<ActionValidator*>(target);
            item->setEnabled(answers && (!validator || validator->validateAction(action, item)));
        } else {
            item->setEnabled(validateAction(action, item, window));
        }
    }
}

}  // namespace appkit
