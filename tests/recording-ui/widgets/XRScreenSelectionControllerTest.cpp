#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRScreenSelectionController.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/common/EventLoop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using recordingui::test::application;
using recordingui::test::RecordedOptions;
using recordingui::test::ScopedDefaults;

namespace {

// The offscreen screens in global coordinates (y up from the first screen's bottom left): the second lies right
// of the first, its top 100 points lower, so its frame starts 540 points below the first's bottom.
const QRectF kFirst(0, 0, 1440, 900);
const QRectF kSecond(1440, -640, 2560, 1440);

struct Answers {
    std::vector<bool> values;
    std::function<void(bool)> handler() { return [this](bool value) { values.push_back(value); }; }
};

class XRScreenSelectionControllerTest : public testing::Test
{
protected:
    explicit XRScreenSelectionControllerTest(const QString& failingKey = QString()) : m_defaults(failingKey) {}

    void SetUp() override
    {
        application();
        m_defaults.store().setValue(QStringLiteral("screenSelectionWidth"), 640);
        m_defaults.store().setValue(QStringLiteral("screenSelectionHeight"), 480);
        m_defaults.store().setValue(QStringLiteral("screenSelectionSizing"), 0);
        m_defaults.store().setValue(QStringLiteral("captureScale"), 1.0);
    }

    XRScreenSelectionController& show(XRScreenSelectionController::Panels panels = {})
    {
        m_controller = std::make_unique<XRScreenSelectionController>(
            m_options, [this](const platform::Error& error) { m_presented.push_back(error); }, std::move(panels));
        m_controller->setFadeSeconds(0);
        m_controller->showScreenSelection(m_answers.handler());
        return *m_controller;
    }
    void storeRect(const QRectF& rect)
    {
        m_defaults.store().setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(rect));
    }
    QRectF storedRect()
    {
        return platform::KeyedUnarchiver::rectFromString(m_defaults.store().stringForKey(QStringLiteral("screenSelectionRect")));
    }
    XRScreenSelectionView* chosenView() { return m_controller->selectedScreenWindow()->selectionView(); }

    ScopedDefaults m_defaults;
    std::shared_ptr<RecordedOptions> m_options = std::make_shared<RecordedOptions>();
    std::vector<platform::Error> m_presented;
    Answers m_answers;
    std::unique_ptr<XRScreenSelectionController> m_controller;
};

TEST_F(XRScreenSelectionControllerTest, ScreensAreThoseOfTheScreensInGlobalCoordinates)
{
    XRScreenSelectionController& controller = show();
    ASSERT_EQ(controller.screenSelectionWindows().size(), 2u);
    EXPECT_EQ(controller.screenSelectionWindows()[0]->screenForSelection().frame, kFirst);
    EXPECT_EQ(controller.screenSelectionWindows()[1]->screenForSelection().frame, kSecond);
}

TEST_F(XRScreenSelectionControllerTest, ConfirmingWritesTheGlobalAreaAndTheChoicesThenAnswersYes)
{
    storeRect({1540, -540, 800, 450});
    XRScreenSelectionController& controller = show();
    EXPECT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[1]);
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 100, 800, 450));
    EXPECT_TRUE(chosenView()->isChosen());
    EXPECT_FALSE(controller.screenSelectionWindows()[0]->selectionView()->isChosen());

    QTest::keyClick(chosenView(), Qt::Key_Return);
    EXPECT_EQ(m_answers.values, std::vector<bool>{true});
    EXPECT_EQ(storedRect(), QRectF(1540, -540, 800, 450));
    EXPECT_EQ(m_options->writes, 2);  // start and stop; no delay was chosen
    EXPECT_FALSE(m_options->startAt.isValid());
    EXPECT_TRUE(controller.screenSelectionWindows().empty());
    // Once only.
    controller.okButton();
    controller.cancelButton();
    EXPECT_EQ(m_answers.values.size(), 1u);
}

TEST_F(XRScreenSelectionControllerTest, EscapeCancelsAndStillRemembersTheArea)
{
    storeRect({100, 100, 300, 200});
    show();
    chosenView()->setSelectionRect({200, 150, 500, 400}, {16, 9}, 0);
    QTest::keyClick(chosenView(), Qt::Key_Escape);
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});
    EXPECT_EQ(storedRect(), QRectF(200, 150, 500, 400));
    EXPECT_EQ(m_options->writes, 0);
}

TEST_F(XRScreenSelectionControllerTest, AnAreaThirtyNinePointsHighAnswersNoAndWritesNothing)
{
    storeRect({100, 100, 300, 200});
    m_defaults.store().setValue(QStringLiteral("screenSelectionSizing"), 1);
    XRScreenSelectionController& controller = show();
    const QVariantMap before = m_defaults.store().persistentDomain(m_defaults.store().applicationDomain());
    controller.screenSelectionViewDidEnd(chosenView(), 1, QRectF(10, 10, 300, 39));
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});
    EXPECT_EQ(m_defaults.store().persistentDomain(m_defaults.store().applicationDomain()), before);
    EXPECT_EQ(m_options->writes, 0);
}

TEST_F(XRScreenSelectionControllerTest, RestoringRepairsTheAspectAndFallsBackForUnusableAreas)
{
    m_defaults.store().setValue(QStringLiteral("screenSelectionWidth"), 0);
    m_defaults.store().setValue(QStringLiteral("screenSelectionHeight"), 0);
    m_defaults.store().setValue(QStringLiteral("screenSelectionRect"), QStringLiteral("not a rectangle"));
    XRScreenSelectionController& controller = show();
    EXPECT_EQ(m_defaults.store().integerForKey(QStringLiteral("screenSelectionWidth")), 16);
    EXPECT_EQ(m_defaults.store().integerForKey(QStringLiteral("screenSelectionHeight")), 9);
    EXPECT_EQ(controller.selectionAspect(), QSizeF(16, 9));
    // 800 × 600 centred on the main screen.
    EXPECT_EQ(controller.globalSelectionRect(), QRectF(320, 150, 800, 600));
    controller.cancelButton();

    storeRect({9000, 9000, 640, 480});
    show();
    EXPECT_EQ(m_controller->selectedScreenWindow(), m_controller->screenSelectionWindows()[0]);
    // Not on any screen: taken as it is on the first screen, then kept inside it.
    EXPECT_EQ(m_controller->selectionRect(), QRectF(800, 420, 640, 480));
}

TEST_F(XRScreenSelectionControllerTest, PresetsFieldsAndFullScreenShapeTheArea)
{
    storeRect({1540, -540, 800, 450});
    XRScreenSelectionController& controller = show();
    controller.setSizeToPreset(1080);
    EXPECT_EQ(controller.selectionRect(), QRectF(320, 180, 1920, 1080));
    controller.setSizeToPreset(50);
    EXPECT_EQ(controller.selectionRect(), QRectF(640, 360, 1280, 720));
    EXPECT_EQ(controller.controlWindow()->widthField->text(), QStringLiteral("1280"));
    EXPECT_EQ(controller.controlWindow()->resolutionField->text(), QStringLiteral("1280 × 720 pixels"));

    controller.controlWindow()->widthField->setText(QStringLiteral("20"));
    controller.controlWindow()->heightField->setText(QStringLiteral("500"));
    controller.setSizeFromFields();
    EXPECT_EQ(controller.selectionRect(), QRectF(640, 360, 40, 500));

    // Ctrl-F in the selection window takes the screen; Ctrl-Shift-F does not.
    QTest::keyClick(chosenView(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(controller.selectionRect(), QRectF(640, 360, 40, 500));
    QTest::keyClick(chosenView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(controller.selectionRect(), QRectF(0, 0, 2560, 1440));
    EXPECT_EQ(controller.selectionSizing(), 0);

    // The position fields choose the screen by the global point and apply it within that screen.
    controller.selectFullscreen();
    controller.setSizeToPreset(25);
    controller.controlWindow()->xField->setText(QStringLiteral("100"));
    controller.controlWindow()->yField->setText(QStringLiteral("200"));
    controller.setPositionFromFields_ThisIsAppleScript();
    EXPECT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[0]);
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 200, 640, 360));
}

TEST_F(XRScreenSelectionControllerTest, ReturnInAFieldConfirmsShiftReturnDoesNot)
{
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController& controller = show();
    QLineEdit* width = controller.controlWindow()->widthField;
    QTest::keyClick(width, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(m_answers.values.empty());
    QTest::keyClick(width, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(controller.selectionRect(), kFirst.translated(-kFirst.topLeft()));
    QTest::keyClick(width, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m_answers.values, std::vector<bool>{true});
}

TEST_F(XRScreenSelectionControllerTest, CaptureScaleItemsStoreTheirValue)
{
    m_defaults.store().setValue(QStringLiteral("captureScale"), 720.0);
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController& controller = show();
    QComboBox* scale = controller.controlWindow()->captureScalePopup;
    EXPECT_EQ(scale->currentData().toInt(), 720);
    EXPECT_EQ(scale->currentText(), QStringLiteral("720p"));
    scale->setCurrentIndex(scale->findData(50));
    controller.recordingScaleChanged();
    EXPECT_DOUBLE_EQ(m_defaults.store().doubleForKey(QStringLiteral("captureScale")), 0.5);
    EXPECT_EQ(controller.controlWindow()->resolutionField->text(), QStringLiteral("150 × 100 pixels"));
    scale->addItem(QStringLiteral("150%"), 150);
    scale->setCurrentIndex(scale->findData(150));
    controller.recordingScaleChanged();
    EXPECT_DOUBLE_EQ(m_defaults.store().doubleForKey(QStringLiteral("captureScale")), 1.0);
    EXPECT_EQ(scale->currentData().toInt(), 100);
}

TEST_F(XRScreenSelectionControllerTest, RecordOptionsPanelsAndThePhoneItem)
{
    storeRect({100, 100, 300, 200});
    // Without a timer panel the whole selection is cancelled.
    show().changeRecordingTimer();
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});

    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(600);
    XRScreenSelectionController::Panels panels;
    panels.runTimerPanel = [start] { return XRScreenSelectionController::TimerChoice{start, 60}; };
    show(panels).changeRecordingTimer();
    EXPECT_EQ(m_answers.values, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_options->startAt, start);
    EXPECT_EQ(m_options->stopAfter, 60);

    show().recordWithTessaroRemote();
    EXPECT_EQ(m_answers.values.back(), true);
    EXPECT_EQ(m_options->delayOption, 1000);
    EXPECT_EQ(m_options->delayDisplay, 0u);

    XRScreenSelectionController& controller = show();
    m_defaults.store().setValue(QStringLiteral("remoteControlEnabled"), false);
    controller.menuWillOpen();
    EXPECT_FALSE(controller.controlWindow()->recordWithRemoteItem->isVisible());
    EXPECT_TRUE(controller.controlWindow()->recordTimerItem->isEnabled());
    EXPECT_TRUE(controller.controlWindow()->recordFullscreenAfterItem->isEnabled());
    m_defaults.store().setValue(QStringLiteral("remoteControlEnabled"), true);
    controller.menuWillOpen();
    EXPECT_TRUE(controller.controlWindow()->recordWithRemoteItem->isVisible());
}

// The recorders take the confirmed area before the delay begins, so the area confirmed must be the chosen screen,
// whole; the proposed area is kept only when the panel is cancelled.
TEST_F(XRScreenSelectionControllerTest, TheDelayPanelConfirmsTheWholeOfTheScreenItChose)
{
    struct Case {
        const char* name;
        int chosenScreen;
        QRectF stored, expected;
    };
    const Case cases[] = {
        {"the other screen", 1, {100, 100, 300, 200}, kSecond},
        {"the area's own screen", 0, {100, 100, 300, 200}, kFirst},
    };
    for (const Case& c : cases) {
        storeRect(c.stored);
        XRScreenSelectionController::Panels panels;
        const std::uint32_t display = c.chosenScreen;
        std::uint32_t chosenID = 0;
        panels.runDelayPanel = [&] { return XRScreenSelectionController::DelayChoice{15, chosenID}; };
        XRScreenSelectionController& controller = show(panels);
        chosenID = controller.screenSelectionWindows()[display]->displayID();
        controller.recordFullscreenAfter();
        EXPECT_EQ(m_answers.values.back(), true) << c.name;
        EXPECT_EQ(storedRect(), c.expected) << c.name;
        EXPECT_EQ(m_options->delayOption, 15) << c.name;
        EXPECT_EQ(m_options->delayDisplay, chosenID) << c.name;
    }
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController::Panels cancelled;
    cancelled.runDelayPanel = [] { return std::optional<XRScreenSelectionController::DelayChoice>(); };
    show(cancelled).recordFullscreenAfter();
    EXPECT_EQ(m_answers.values.back(), false);
    EXPECT_EQ(storedRect(), QRectF(100, 100, 300, 200));
}

TEST_F(XRScreenSelectionControllerTest, ClickingAnotherScreenChoosesIt)
{
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController& controller = show();
    XRScreenSelectionView* second = controller.screenSelectionWindows()[1]->selectionView();
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(1280, 720));
    EXPECT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[1]);
    EXPECT_TRUE(second->isChosen());
    EXPECT_FALSE(controller.screenSelectionWindows()[0]->selectionView()->isChosen());
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 100, 300, 200));
}

class XRScreenSelectionControllerFullDiskTest : public XRScreenSelectionControllerTest
{
protected:
    XRScreenSelectionControllerFullDiskTest() : XRScreenSelectionControllerTest(QStringLiteral("screenSelectionRect")) {}
};

TEST_F(XRScreenSelectionControllerFullDiskTest, AnAreaThatCannotBeStoredIsPresentedAndAnswersNo)
{
    XRScreenSelectionController& controller = show();
    controller.okButton();
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});
    ASSERT_EQ(m_presented.size(), 1u);
    EXPECT_EQ(m_presented[0].code(), 28);
    EXPECT_EQ(m_options->writes, 0);
}

}  // namespace

namespace {

TEST_F(XRScreenSelectionControllerTest, AMonitorThatGoesTakesItsWindowAndTheSelectionMovesOnce)
{
    storeRect({1540, -540, 800, 450});
    XRScreenSelectionController& controller = show();
    ASSERT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[1]);
    controller.screenDisconnected(QStringLiteral("SECOND"));
    ASSERT_EQ(controller.screenSelectionWindows().size(), 1u);
    EXPECT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[0]);
    EXPECT_TRUE(controller.selectedScreenWindow()->selectionView()->isChosen());
    // Its corner lies on no remaining screen: the area is kept as it was, inside the first screen.
    EXPECT_EQ(controller.selectionRect(), QRectF(640, 0, 800, 450));
    EXPECT_TRUE(m_answers.values.empty());

    controller.screenDisconnected(QStringLiteral("UNKNOWN"));
    EXPECT_EQ(controller.screenSelectionWindows().size(), 1u);
    controller.screenDisconnected(QStringLiteral("FIRST"));
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});
    controller.okButton();
    EXPECT_EQ(m_answers.values.size(), 1u);
}

}  // namespace

namespace {

// With the record options open, the keys are the menu's: Escape closes the menu and leaves the selection up,
// the arrows and Return choose an item instead of moving or confirming the area.
TEST_F(XRScreenSelectionControllerTest, TheOpenOptionsMenuKeepsItsKeys)
{
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController::Panels panels;
    int timerPanels = 0;
    panels.runTimerPanel = [&timerPanels] {
        ++timerPanels;
        return std::optional<XRScreenSelectionController::TimerChoice>();
    };
    XRScreenSelectionController& controller = show(panels);
    QMenu* menu = controller.controlWindow()->recordOptionsMenu;
    menu->popup(controller.controlWindow()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(testsupport::spinUntil([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(m_answers.values.empty()) << "Escape in the menu ended the selection";

    menu->popup(controller.controlWindow()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(testsupport::spinUntil([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), controller.controlWindow()->recordTimerItem);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(testsupport::spinUntil([&] { return timerPanels == 1; })) << "Return did not choose the item";
    EXPECT_EQ(m_answers.values, std::vector<bool>{false}) << "the timer panel's cancel, not a confirmed area";
}

TEST_F(XRScreenSelectionControllerTest, EscapeInTheControlWindowCancels)
{
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController& controller = show();
    QTest::keyClick(controller.controlWindow()->heightField, Qt::Key_Escape);
    EXPECT_EQ(m_answers.values, std::vector<bool>{false});
}

}  // namespace

namespace {

TEST_F(XRScreenSelectionControllerTest, ThePositionFieldsShowTheGlobalOriginAndATypedOneLandsWhereTyped)
{
    storeRect({1540, -540, 800, 450});
    XRScreenSelectionController& controller = show();
    XRScreenSelectionControlWindow* window = controller.controlWindow();
    EXPECT_EQ(window->xField->text(), QStringLiteral("1540"));
    EXPECT_EQ(window->yField->text(), QStringLiteral("-540"));
    // Typed back unchanged, nothing moves; typed anew, the area's global origin is the typed point.
    controller.setPositionFromFields_ThisIsAppleScript();
    EXPECT_EQ(controller.selectedScreenWindow(), controller.screenSelectionWindows()[1]);
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 100, 800, 450));
    window->xField->setText(QStringLiteral("1500"));
    window->yField->setText(QStringLiteral("-600"));
    controller.setPositionFromFields_ThisIsAppleScript();
    EXPECT_EQ(controller.selectionRect(), QRectF(60, 40, 800, 450));
    EXPECT_EQ(window->xField->text(), QStringLiteral("1500"));
    // A drag in the view (here: the arrows it takes) shows in the fields at once.
    QTest::keyClick(chosenView(), Qt::Key_Up);
    EXPECT_EQ(window->yField->text(), QStringLiteral("-599"));
}

TEST_F(XRScreenSelectionControllerTest, ArrowsInTheControlWindowMoveTheAreaExceptInAFieldBeingTyped)
{
    storeRect({100, 100, 300, 200});
    XRScreenSelectionController& controller = show();
    XRScreenSelectionControlWindow* window = controller.controlWindow();
    window->activateWindow();
    window->captureScalePopup->setFocus();
    QTest::keyClick(window->captureScalePopup, Qt::Key_Left);
    QTest::keyClick(window->captureScalePopup, Qt::Key_Up);
    EXPECT_EQ(controller.selectionRect(), QRectF(99, 101, 300, 200));
    EXPECT_EQ(window->captureScalePopup->currentData().toInt(), 100) << "the pop-up kept its item";
    // A field holding the focus, as the width field does when the selection opens, passes them on ...
    window->widthField->setFocus();
    QTest::keyClick(window->widthField, Qt::Key_Right);
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 101, 300, 200));
    // ... until something is typed into it.
    QTest::keyClick(window->widthField, Qt::Key_Backspace);
    QTest::keyClick(window->widthField, Qt::Key_Left);
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 101, 300, 200)) << "the field's caret moved instead";
    EXPECT_EQ(window->widthField->text(), QStringLiteral("30"));
}

TEST_F(XRScreenSelectionControllerTest, TheInfoBoxOfASmallAreaStaysClearOfTheControlWindow)
{
    // Just left of the first screen's centre: the box's first place beside it, on the right, lies under the
    // control window (its left edge 40 points right of the centre).
    storeRect({640, 420, 60, 40});
    XRScreenSelectionController& controller = show();
    const auto& layers = chosenView()->layerManager();
    const QRectF covered = layers.coveredRect();
    ASSERT_FALSE(covered.isEmpty());
    EXPECT_NEAR(covered.x(), 760, 1) << "the control window, in the view's numbers";
    const QRectF box = layers.infoBoxRect();
    EXPECT_FALSE(box.intersects(covered)) << "box " << box.x() << ", " << box.y() << " " << box.width() << " × "
                                          << box.height();
    EXPECT_LE(box.x() + box.width(), 640 + 8) << "it moved to the left of the area (its margin reaches over)";
    // The other screen's view has nothing over it.
    EXPECT_TRUE(controller.screenSelectionWindows()[1]->selectionView()->layerManager().coveredRect().isEmpty());
}

}  // namespace
