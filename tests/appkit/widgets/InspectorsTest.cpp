#include "AppKitTestSupport.h"

#include "appkit/ActionRouter.h"
#include "appkit/MVInspectors.h"
#include "appkit/MVSection.h"
#include "appkit/MVSectionView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace appkit;

namespace {

class InspectableController : public QObject, public MVInspectableController
{
    Q_OBJECT
public:
    explicit InspectableController(QObject* offered) : m_offered(offered) {}
    int asked = 0;
    void addInspectedObjects(QSet<QObject*>& objects) override
    {
        ++asked;
        objects.insert(m_offered);
    }

private:
    QObject* m_offered;
};

// A responder whose delegate is also an inspectable controller.
class DelegatingView : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QObject* delegate READ delegate)
public:
    QObject* delegate() const { return m_delegate; }
    QObject* m_delegate = nullptr;
};

class RecordingInspector : public MVInspector
{
    Q_OBJECT
public:
    using MVInspector::MVInspector;
    QList<QSet<QObject*>> received;
    void inspectObjects(const QSet<QObject*>& objects) override
    {
        MVInspector::inspectObjects(objects);
        received.append(objects);
    }
};

struct InspectorFixture : test::WithApplication, testing::Test
{
    InspectorFixture()
    {
        auto* layout = new QVBoxLayout(&mainWindow);
        field = new DelegatingView;
        layout->addWidget(field);
        registry->registerInspector(&inspector);
    }
    ~InspectorFixture() override { registry->unregisterInspector(&inspector); }

    // Waits for the queued recalculations.
    void settle() { QTest::qWait(20); }

    MVInspectorRegistry* registry = MVInspectorRegistry::sharedRegistry();
    QWidget mainWindow;
    DelegatingView* field = nullptr;
    RecordingInspector inspector{new QWidget(nullptr, Qt::Tool)};
    QObject movie, preset;
};

}  // namespace

TEST_F(InspectorFixture, HiddenInspectorsLeaveTheSetAloneUntilUpdated)
{
    InspectableController controller(&movie);
    ActionRouter::setNextResponder(&mainWindow, &controller);
    const QSet<QObject*> before = registry->inspectionSet();
    registry->windowDidBecomeMain(&mainWindow);
    settle();
    EXPECT_EQ(registry->inspectionSet(), before);
    EXPECT_EQ(controller.asked, 0);

    inspector.window()->show();
    MVInspectorRegistry::updateInspectors();
    settle();
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&movie});
    ASSERT_FALSE(inspector.received.isEmpty());
    EXPECT_EQ(inspector.received.last(), QSet<QObject*>{&movie});
    ActionRouter::setNextResponder(&mainWindow, nullptr);
}

TEST_F(InspectorFixture, AControllerOnTheChainAndAsADelegateAddsOnce)
{
    InspectableController controller(&movie);
    InspectableController other(&preset);
    field->m_delegate = &controller;
    ActionRouter::setNextResponder(&mainWindow, &controller);
    mainWindow.show();
    field->setFocus();
    inspector.window()->show();
    registry->windowDidBecomeMain(&mainWindow);
    settle();
    EXPECT_EQ(controller.asked, 1);
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&movie});

    // Closing the last inspected window empties the set at once, not on the next turn.
    const qsizetype before = inspector.received.size();
    registry->windowWillClose(&mainWindow);
    EXPECT_TRUE(registry->inspectionSet().isEmpty());
    EXPECT_EQ(inspector.received.size(), before + 1);
    ActionRouter::setNextResponder(&mainWindow, nullptr);
    field->m_delegate = nullptr;
}

TEST_F(InspectorFixture, AnApplicationSwitchReInspectsTheWindowMainBeforeIt)
{
    InspectableController first(&movie), second(&preset);
    QWidget otherWindow;
    ActionRouter::setNextResponder(&mainWindow, &first);
    ActionRouter::setNextResponder(&otherWindow, &second);
    inspector.window()->show();
    registry->windowDidBecomeMain(&mainWindow);
    settle();
    registry->applicationWillResignActive();
    // Windows that become main meanwhile are followed, but not the remembered one coming back.
    registry->windowDidResignMain(&mainWindow);
    registry->windowDidBecomeMain(&otherWindow);
    settle();
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&preset});
    registry->applicationDidBecomeActive();
    settle();
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&movie});
    ActionRouter::setNextResponder(&mainWindow, nullptr);
    ActionRouter::setNextResponder(&otherWindow, nullptr);
}

TEST_F(InspectorFixture, FollowsTheWindowThatBecomesMainButNotAPanel)
{
    InspectableController first(&movie), second(&preset);
    QWidget otherWindow;
    ActionRouter::setNextResponder(&mainWindow, &first);
    ActionRouter::setNextResponder(&otherWindow, &second);
    inspector.window()->show();
    mainWindow.show();
    mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    settle();
    EXPECT_EQ(registry->mainWindow(), &mainWindow);
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&movie});
    otherWindow.show();
    otherWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
    settle();
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&preset});
    // The inspector panel taking the keyboard leaves the main window main.
    inspector.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.window()));
    settle();
    EXPECT_EQ(registry->mainWindow(), &otherWindow);
    EXPECT_EQ(registry->inspectionSet(), QSet<QObject*>{&preset});
    // Closing the inspected window empties the set.
    otherWindow.close();
    EXPECT_TRUE(registry->inspectionSet().isEmpty());
    ActionRouter::setNextResponder(&mainWindow, nullptr);
    ActionRouter::setNextResponder(&otherWindow, nullptr);
}

TEST(MVInspectorWindow, FitsItsHeightToItsSectionsWhenShown)
{
    test::application();
    std::unique_ptr<MVInspectorWindow> window(MVInspectorWindow::inspectorWindow());
    EXPECT_EQ(window->size(), QSize(246, 240));
    EXPECT_EQ(window->sectionView()->headerStyle(), 4);
    window->setResizesToFitInspectors(true);
    for (const char* title : {"Video", "Audio"}) {
        auto* content = new QWidget;
        content->resize(246, 80);
        window->addSection(new MVSection(QString::fromLatin1(title), content), false, false);
    }
    // Hidden: the resize waits for the window to come to the front, and happens once.
    EXPECT_TRUE(window->needsResizing());
    EXPECT_EQ(window->height(), 240);
    window->orderFront();
    EXPECT_FALSE(window->needsResizing());
    EXPECT_EQ(window->height(), 1 + (16 + 1) * 2);
    // Expanding grows the window first, so the section slides into room already there.
    window->sectionView()->expandSection(window->sectionView()->sectionAtIndex(0), false);
    EXPECT_EQ(window->height(), 35 + 80);
    window->sectionView()->collapseSection(window->sectionView()->sectionAtIndex(0), false);
    EXPECT_EQ(window->height(), 35);
}

TEST_F(InspectorFixture, TheInspectorForgetsNamedObjectsAtEachInspection)
{
    inspector.setName(QStringLiteral("movie"), &movie);
    EXPECT_EQ(inspector.inspectedObjectWithName(QStringLiteral("movie")), &movie);
    inspector.inspectObjects({});
    EXPECT_EQ(inspector.inspectedObjectWithName(QStringLiteral("movie")), nullptr);
    EXPECT_EQ(inspector.inspectorWindow(), inspector.window());
}

#include "InspectorsTest.moc"
