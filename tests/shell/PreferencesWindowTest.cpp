#include "app/shell/preferences/XRPreferencesModule.h"
#include "app/shell/preferences/XRPrefsAudioViewController.h"
#include "app/shell/preferences/XRPrefsWindowController.h"

#include "PanesTestSupport.h"

#include "platform/UserDefaultsStore.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

struct FrameCase { QRectF frame; QSizeF content; QSizeF newContent; QRectF expected; };
class PreferencesFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(PreferencesFrame, KeepsTheTopEdgeAndX)
{
    const FrameCase& c = GetParam();
    const QRectF frame = XRPrefsWindowController::frameKeepingTopEdge(c.frame, c.content, c.newContent);
    EXPECT_EQ(frame, c.expected);
    EXPECT_EQ(frame.y() + frame.height(), c.frame.y() + c.frame.height());
}

// Screen coordinates with y up: the top edge is y + height.
INSTANTIATE_TEST_SUITE_P(Table, PreferencesFrame, testing::Values(
    FrameCase{{100, 500, 400, 300}, {400, 250}, {400, 450}, {100, 300, 400, 500}},   // taller: grows downwards
    FrameCase{{100, 500, 400, 300}, {400, 250}, {400, 100}, {100, 650, 400, 150}},   // shorter: shrinks upwards
    FrameCase{{0, 0, 300, 200}, {300, 150}, {520, 150}, {0, 0, 520, 200}}));          // wider only

// A pane that counts what it is told.
class CountingModule : public XRPreferencesModule
{
public:
    CountingModule(QString id, QSize size) : m_id(std::move(id)), m_size(size) {}
    QString identifier() const override { return m_id; }
    QString title() const override { return m_id; }
    QString imageName() const override { return QStringLiteral("Prefs_General"); }
    QSize paneSize() const override { return m_size; }
    void willBeDisplayed() override { ++displayed; }
    void willBeHidden() override { ++hidden; }
    int displayed = 0;
    int hidden = 0;

protected:
    void viewDidLoad() override { ++loads; }

public:
    int loads = 0;

private:
    QString m_id;
    QSize m_size;
};

class PreferencesWindow : public shelltest::WithApplication, public testing::Test
{
protected:
    PreferencesWindow() : defaults(shelltest::freshStandardDefaults()) {}
    // Modules owned by the controller.
    std::unique_ptr<XRPrefsWindowController> makeController()
    {
        tall = new CountingModule(QStringLiteral("Tall"), QSize(500, 400));
        small = new CountingModule(QStringLiteral("Small"), QSize(500, 150));
        return std::make_unique<XRPrefsWindowController>(QList<XRPreferencesModule*>{tall, small});
    }
    platform::UserDefaultsStore& defaults;
    CountingModule* tall = nullptr;
    CountingModule* small = nullptr;
};

TEST_F(PreferencesWindow, OpensAtTheStoredPaneOrTheFirst)
{
    struct Case { QVariant stored; const char* expected; };
    for (const Case& c : {Case{QVariant(), "Tall"}, Case{QStringLiteral("Small"), "Small"},
                          Case{QStringLiteral("RemotePreferencesModule"), "Tall"}}) {
        defaults.setValue(XRPreferencesSelectionAutosaveKey, c.stored);
        auto controller = makeController();
        ASSERT_TRUE(controller->currentModule());
        EXPECT_EQ(controller->currentModule()->identifier(), QLatin1String(c.expected));
        EXPECT_TRUE(controller->toolbarActionForIdentifier(QLatin1String(c.expected))->isChecked());
        EXPECT_EQ(defaults.stringForKey(XRPreferencesSelectionAutosaveKey), QLatin1String(c.expected));
    }
}

TEST_F(PreferencesWindow, SwitchingPanesKeepsTheTopEdgeAndIsRemembered)
{
    auto controller = makeController();
    QMainWindow* window = controller->preferencesWindow();
    controller->showWindow();
    ASSERT_TRUE(shelltest::waitUntil([&] { return window->isVisible(); }));
    window->move(200, 150);
    shelltest::waitUntil([&] { return window->geometry().top() == 150; }, 1000);
    const int top = window->geometry().top();
    const int tallHeight = window->height();

    controller->toolbarActionForIdentifier(QStringLiteral("Small"))->trigger();
    EXPECT_EQ(controller->currentModule(), small);
    EXPECT_EQ(window->geometry().top(), top);
    EXPECT_EQ(tallHeight - window->height(), 250);
    EXPECT_EQ(defaults.stringForKey(XRPreferencesSelectionAutosaveKey), QStringLiteral("Small"));
    EXPECT_EQ(tall->hidden, 1);
    EXPECT_EQ(small->displayed, 1);

    // The selected item again shows the same pane once more.
    controller->toolbarActionForIdentifier(QStringLiteral("Small"))->trigger();
    EXPECT_EQ(small->hidden, 1);
    EXPECT_EQ(small->displayed, 2);
    EXPECT_EQ(small->loads, 1);
}

TEST_F(PreferencesWindow, DisplayedAndHiddenPairUpAcrossShowsAndCloses)
{
    auto controller = makeController();
    EXPECT_EQ(tall->displayed, 0) << "nothing is shown before the window opens";
    controller->showWindow();
    EXPECT_EQ(tall->displayed, 1);
    controller->showWindow();  // already visible: only brought forward
    EXPECT_EQ(tall->displayed, 1);
    controller->preferencesWindow()->close();
    EXPECT_EQ(tall->hidden, 1);
    controller->showWindow();
    EXPECT_EQ(tall->displayed, 2);
    controller->preferencesWindow()->close();
    EXPECT_EQ(tall->hidden, 2);
}

TEST_F(PreferencesWindow, TheAudioPanePollsOnlyWhileShown)
{
    auto* audio = new XRPrefsAudioViewController;
    auto* other = new CountingModule(QStringLiteral("Other"), QSize(400, 200));
    XRPrefsWindowController controller({other, audio});
    EXPECT_FALSE(audio->isUsingWatchTimer());
    controller.showWindow();
    controller.switchToModule(audio->identifier());
    EXPECT_TRUE(audio->isUsingWatchTimer());
    controller.switchToModule(other->identifier());
    EXPECT_FALSE(audio->isUsingWatchTimer());
    controller.switchToModule(audio->identifier());
    controller.preferencesWindow()->close();
    EXPECT_FALSE(audio->isUsingWatchTimer());
}

}  // namespace
