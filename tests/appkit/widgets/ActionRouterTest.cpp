#include "AppKitTestSupport.h"

#include "appkit/ActionRouter.h"
#include "appkit/MVChainedViewController.h"
#include "appkit/MVHierarchalWindowController.h"
#include "appkit/MVResponderChainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace appkit;

namespace {

class Target : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int copies = 0;
    QObject* lastSender = nullptr;
public slots:
    void duplicateRecording(QObject* sender)
    {
        ++copies;
        lastSender = sender;
    }
};

class RespondingChild : public MVRespondingViewController
{
    Q_OBJECT
public:
    using MVRespondingViewController::MVRespondingViewController;
    int pastes = 0;
public slots:
    void pasteSettings() { ++pastes; }
};

class Validating : public QObject, public ActionValidator
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool allow = true;
    bool validateAction(const QByteArray& action, QAction*) override { return allow && action == "selectAllMovies"; }
public slots:
    void selectAllMovies(QObject*) {}
};

// A window with a line edit in a frame, so the chain starts two widgets deep.
struct Window
{
    Window()
    {
        test::application();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        frame = new QWidget(window.get());
        layout->addWidget(frame);
        edit = new QLineEdit(frame);
        window->show();
        window->activateWindow();
        edit->setFocus();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    std::unique_ptr<QWidget> window;
    QWidget* frame = nullptr;
    QLineEdit* edit = nullptr;
};

}  // namespace

TEST(ActionRouter, ChainRunsFromTheFocusThroughTheWindowControllerToTheApplication)
{
    Window w;
    auto* controller = new MVRootedWindowController(w.window.release());
    std::unique_ptr<MVRootedWindowController> owner(controller);
    Target delegate;
    ActionRouter::setApplicationDelegate(&delegate);
    const QList<QObject*> chain = ActionRouter::responderChain(controller->window());
    const QList<QObject*> expected = {w.edit, w.frame, controller->window(), controller, qApp, &delegate};
    EXPECT_EQ(chain, expected);

    // The delegate answers "duplicateRecording" as the last resort; the sender comes along.
    QObject sender;
    EXPECT_EQ(ActionRouter::targetForAction("duplicateRecording", &sender, controller->window()), &delegate);
    EXPECT_TRUE(ActionRouter::sendAction("duplicateRecording", nullptr, &sender, controller->window()));
    EXPECT_EQ(delegate.copies, 1);
    EXPECT_EQ(delegate.lastSender, &sender);
    EXPECT_FALSE(ActionRouter::sendAction("noSuchAction", nullptr, &sender, controller->window()));
    ActionRouter::setApplicationDelegate(nullptr);
}

// Children listed A (with A1), then B: the chain runs window → B → A1 → A → controller, the view controllers in
// reverse pre-order.
TEST(ActionRouter, RootedWindowControllerLinksChildrenInReversePreOrder)
{
    Window w;
    QWidget* window = w.window.release();
    MVRootedWindowController controller(window);
    RespondingChild a, a1, b;
    a.addChildViewController(&a1);
    controller.addChildViewController(&b);
    controller.addChildViewController(&a);  // the newest child goes first
    EXPECT_EQ(controller.childViewControllers(), (QList<MVHierarchalViewController*>{&a, &b}));
    controller.addChildViewController(&a);  // a duplicate is ignored
    EXPECT_EQ(controller.childViewControllers().size(), 2);

    const QList<QObject*> fromWindow = ActionRouter::chainFrom(window);
    EXPECT_EQ(fromWindow, (QList<QObject*>{window, &b, &a1, &a, &controller}));

    controller.removeChildViewController(&a);
    controller.removeChildViewController(&b);
    controller.removeChildViewController(&b);  // no longer a child: nothing happens
    EXPECT_EQ(ActionRouter::chainFrom(window), (QList<QObject*>{window, &controller}));
}

TEST(ActionRouter, SupplementalTargetsAreSearchedNewestChildFirstAndDepthFirst)
{
    Window w;
    MVRespondingWindowController controller(w.window.release());
    RespondingChild a, a1, b;
    a.addChildViewController(&a1);
    controller.addChildViewController(&a);
    EXPECT_EQ(ActionRouter::targetForAction("pasteSettings", nullptr, controller.window()), &a);
    controller.addChildViewController(&b);
    EXPECT_EQ(ActionRouter::targetForAction("pasteSettings", nullptr, controller.window()), &b);
    EXPECT_TRUE(ActionRouter::sendAction("pasteSettings", nullptr, nullptr, controller.window()));
    EXPECT_EQ(b.pastes, 1);

    // A controller that does not answer passes the search on to its own children.
    MVRespondingViewController plain;
    RespondingChild deep;
    plain.addChildViewController(&deep);
    MVRespondingWindowController other(new QWidget);
    other.addChildViewController(&plain);
    EXPECT_EQ(other.descendingSupplementalTargetForAction("pasteSettings", nullptr), &deep);
}

TEST(ActionRouter, ATargetThatWentAwayIsSkippedNeverCalled)
{
    Window w;
    QWidget* window = w.window.get();
    auto target = std::make_unique<Target>();
    ActionRouter::setNextResponder(window, target.get());
    EXPECT_EQ(ActionRouter::targetForAction("duplicateRecording", nullptr, window), target.get());
    target.reset();
    EXPECT_EQ(ActionRouter::targetForAction("duplicateRecording", nullptr, window), nullptr);
    EXPECT_FALSE(ActionRouter::sendAction("duplicateRecording", nullptr, nullptr, window));
    ActionRouter::setNextResponder(window, nullptr);
}

TEST(ActionRouter, ChainedViewControllerFollowsItsViewAndEndsWhenTheViewLeaves)
{
    Window w;
    MVChainedViewController controller;
    controller.setView(w.frame);
    EXPECT_EQ(ActionRouter::chainFrom(w.edit), (QList<QObject*>{w.edit, w.frame, &controller, w.window.get()}));
    w.frame->setParent(nullptr);
    EXPECT_EQ(ActionRouter::nextResponder(&controller), nullptr);
    w.frame->setParent(w.window.get());
    EXPECT_EQ(ActionRouter::nextResponder(&controller), w.window.get());
    controller.setView(nullptr);
    EXPECT_EQ(ActionRouter::nextResponder(w.frame), w.window.get());
}

TEST(ActionRouter, BoundMenuItemsValidateAndSendThroughTheChain)
{
    Window w;
    Validating validating;
    ActionRouter::setNextResponder(w.window.get(), &validating);
    QMenu menu;
    QAction* selectAll = menu.addAction(QStringLiteral("Select All"));
    QAction* missing = menu.addAction(QStringLiteral("Missing"));
    ActionRouter::bindAction(selectAll, "selectAllMovies");
    ActionRouter::bindAction(missing, "noSuchAction");
    ActionRouter::validateMenu(&menu, w.window.get());
    EXPECT_TRUE(selectAll->isEnabled());
    EXPECT_FALSE(missing->isEnabled());
    validating.allow = false;
    ActionRouter::validateMenu(&menu, w.window.get());
    EXPECT_FALSE(selectAll->isEnabled());
    ActionRouter::setNextResponder(w.window.get(), nullptr);
}

TEST(ResponderChainWindow, ListsTheActiveWindowsChainAndRefreshesOnlyWhileOpen)
{
    Window w;
    auto* shared = MVResponderChainWindowController::sharedInstance();
    EXPECT_EQ(shared, MVResponderChainWindowController::sharedInstance());
    QSignalSpy refreshed(shared, &MVResponderChainWindowController::responderChainChanged);
    shared->showWindow();
    ASSERT_GE(refreshed.count(), 1);
    const QList<QVariantMap> chain = shared->responderChain();
    ASSERT_GE(chain.size(), 4);
    EXPECT_EQ(chain[0].value(QStringLiteral("className")).toString(), QStringLiteral("QLineEdit"));
    EXPECT_EQ(chain[0].value(QStringLiteral("pointer")).toString(), QString::asprintf("%p", static_cast<void*>(w.edit)));
    EXPECT_EQ(chain.back().value(QStringLiteral("className")).toString(), QStringLiteral("QApplication"));
    EXPECT_TRUE(shared->isRefreshing());
    EXPECT_TRUE(refreshed.wait(5000));  // the timer refreshes again
    shared->window()->close();
    EXPECT_FALSE(shared->isRefreshing());
}

#include "ActionRouterTest.moc"

TEST(ActionRouter, ARootedViewControllerRebuildsItsWindowsChainWhenItsChildrenChange)
{
    Window w;
    QWidget* window = w.window.release();
    MVRootedWindowController controller(window);
    MVRootedViewController root;
    root.setView(w.frame);
    controller.addChildViewController(&root);
    RespondingChild child;
    root.addChildViewController(&child);
    EXPECT_EQ(ActionRouter::chainFrom(window), (QList<QObject*>{window, &child, &root, &controller}));
    root.removeChildViewController(&child);
    EXPECT_EQ(ActionRouter::chainFrom(window), (QList<QObject*>{window, &root, &controller}));
    // Out of any window, nothing is rebuilt.
    MVRootedViewController loose;
    loose.addChildViewController(&child);
    EXPECT_EQ(ActionRouter::chainFrom(window), (QList<QObject*>{window, &root, &controller}));
}
