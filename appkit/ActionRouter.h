#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The kit's responder chain: Qt has none, so actions (menu items, buttons, key equivalents) that name no target
// go through this one router.
//
// An action is a name such as "debugResponderChain". An object answers it when it has an invokable method of
// that name (a slot or Q_INVOKABLE) taking nothing or one QObject* (the sender), or when it implements
// ActionResponder and says so. The chain of a window runs: its focus widget and that widget's parents up to the
// window, then the window's next responders (by default its window controller; a rooted window controller puts
// its view controllers in between), then the application object and the application delegate. An object that
// does not answer an action itself may name a supplemental target for it (SupplementalTargetProvider).
//
// Links between responders are not owned: a responder that went away is skipped, never called. Main thread only.

namespace appkit {

// For objects that decide at run time which actions they answer.
class ActionResponder
{
public:
    virtual ~ActionResponder() = default;
    virtual bool respondsToAction(const QByteArray& action) const = 0;
    // Performs an action respondsToAction() accepted.
    virtual void performAction(const QByteArray& action, QObject* sender) = 0;
};

// The hook for extra targets of an object in the chain that does not answer an action itself.
class SupplementalTargetProvider
{
public:
    virtual ~SupplementalTargetProvider() = default;
    virtual QObject* supplementalTargetForAction(const QByteArray& action, QObject* sender) = 0;
};

// Targets that enable or disable the menu items and buttons of their actions.
class ActionValidator
{
public:
    virtual ~ActionValidator() = default;
    virtual bool validateAction(const QByteArray& action, QAction* item) = 0;
};

class ActionRouter
{
public:
    // Whether `object` answers `action` itself (an invokable method or an ActionResponder's answer).
    static bool respondsToAction(const QObject* object, const QByteArray& action);

    // Explicit next responders; without one a widget's next responder is its parent, a window's its window
    // controller, and anything else's none. Setting null removes the link.
    static void setNextResponder(QObject* responder, QObject* next);
    static QObject* nextResponder(QObject* responder);
    // The responder that went first in the chain of `responder`, when set explicitly.
    static bool hasExplicitNextResponder(const QObject* responder);

    static void setApplicationDelegate(QObject* delegate);
    static QObject* applicationDelegate();

    // The chain from `first` (a widget with focus or any responder) along the next responders, each object once.
    static QList<QObject*> chainFrom(QObject* first);
    // The chain of a window: its focus widget (or the window itself) onwards, then the application object and the
    // application delegate. `window` null means the active window.
    static QList<QObject*> responderChain(QWidget* window = nullptr);

    // The first object of the chain that answers the action, or a supplemental target named on the way; null when
    // none does.
    static QObject* targetForAction(const QByteArray& action, QObject* sender, QWidget* window = nullptr);
    // Sends the action to `target`, or to targetForAction() when `target` is null. False when nobody answered.
    static bool sendAction(const QByteArray& action, QObject* target, QObject* sender, QWidget* window = nullptr);
    // Whether an item of the action should be enabled: a target exists and, when it validates, agrees.
    static bool validateAction(const QByteArray& action, QAction* item, QWidget* window = nullptr);

    // Makes `item` send `action` through the router when triggered, and validate when its menu opens.
    static void bindAction(QAction* item, const QByteArray& action);
    // The same with a fixed target; a target that went away is skipped, and the item is then disabled.
    static void bindAction(QAction* item, const QByteArray& action, QObject* target);
    static QByteArray boundAction(const QAction* item);
    static QObject* boundTarget(const QAction* item);
    // Enables or disables the bound items of `menu` (validating every one); for aboutToShow.
    static void validateMenu(QMenu* menu, QWidget* window = nullptr);
};

}  // namespace appkit
