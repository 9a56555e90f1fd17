#include "AppKitTestSupport.h"

#include "appkit/AlertAdditions.h"
#include "appkit/MVInputPanel.h"
#include "appkit/TextAdditions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

using namespace appkit;

TEST(TextAdditions, FittingSizesRoundUpAndPadOnlyWhatIsNotEmpty)
{
    EXPECT_EQ(fittingSizeFromUsed(QSizeF(0.2, 0)), QSize(5, 0));
    EXPECT_EQ(fittingSizeFromUsed(QSizeF(10, 15.5)), QSize(14, 20));
    test::application();
    EXPECT_EQ(sizeFittingWidth(QString(), QFont(), 100), QSize(0, 0));
    const QSize one = sizeFittingWidth(QStringLiteral("word"), QFont(), 300);
    const QSize wrapped = sizeFittingWidth(QStringLiteral("word word word word word word"), QFont(), 60);
    EXPECT_LE(wrapped.width(), 64);
    EXPECT_GT(wrapped.height(), 2 * (one.height() - 4));
}

TEST(TextAdditions, CharacterIndexAtAPointTakesTheNearerSideOfAGlyph)
{
    test::application();
    QPlainTextEdit view;
    view.setPlainText(QStringLiteral("abcdef"));
    view.resize(300, 100);
    view.show();
    const QRect first = view.cursorRect(QTextCursor(view.document()));
    QTextCursor third(view.document());
    third.setPosition(3);
    const QRect atThree = view.cursorRect(third);
    EXPECT_EQ(characterIndexAtPoint(&view, QPointF(atThree.x() - 1, atThree.center().y())), 3);
    EXPECT_EQ(characterIndexAtPoint(&view, QPointF(first.x(), first.center().y())), 0);
    EXPECT_EQ(characterIndexAtPoint(&view, QPointF(290, 90)), 6);  // below the last line: the end
}

struct LayoutCase
{
    const char* name;
    QSize title;
    QSize message;
    bool image;
    int contentHeight;
    int titleTop;    // distance of the title's top edge below the container's top
    int messageTop;
};
class InputPanelLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(InputPanelLayouts, PlaceTheTextFromTheTop)
{
    const LayoutCase& c = GetParam();
    const InputPanelLayout layout = MVInputPanel::computeLayout(c.title, c.message, c.image, 420);
    EXPECT_EQ(layout.contentHeight, c.contentHeight);
    const int height = layout.containerFrame.height();
    EXPECT_EQ(height - layout.titleFrame.y() - layout.titleFrame.height(), c.titleTop);
    EXPECT_EQ(height - layout.messageFrame.y() - layout.messageFrame.height(), c.messageTop);
    EXPECT_EQ(layout.titleFrame.x(), 20);
    EXPECT_EQ(layout.containerFrame, c.image ? QRect(84, 0, 336, c.contentHeight) : QRect(0, 0, 420, c.contentHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputPanelLayouts,
    testing::Values(LayoutCase{"TitleOnly", {100, 20}, {0, 0}, true, 20 + 22 + 83, 14, 0},
                    LayoutCase{"Nothing", {0, 0}, {0, 0}, true, 97, 0, 0},
                    // The message's top edge is 8 points below the title's bottom.
                    LayoutCase{"TitleAndMessage", {100, 20}, {200, 40}, false, 42 + 54 + 83, 14, 42},
                    LayoutCase{"MessageOnly", {0, 0}, {200, 40}, true, 14 + 54 + 83, 0, 14}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(MVInputPanel, ASecurePanelReadsTheFieldThatIsShown)
{
    test::application();
    MVInputPanel panel;
    panel.setIsSecure(true);
    panel.setStringValue(QStringLiteral("secret"));
    EXPECT_EQ(panel.secureInputField()->text(), QStringLiteral("secret"));
    EXPECT_EQ(panel.stringValue(), QStringLiteral("secret"));
    panel.showsTypingButton()->setChecked(true);
    EXPECT_EQ(panel.inputField()->text(), QStringLiteral("secret"));
    panel.inputField()->setText(QStringLiteral("changed"));
    EXPECT_EQ(panel.stringValue(), QStringLiteral("changed"));
    panel.showsTypingButton()->setChecked(false);
    EXPECT_EQ(panel.secureInputField()->text(), QStringLiteral("changed"));
    EXPECT_EQ(panel.stringValue(), QStringLiteral("changed"));
}

TEST(MVInputPanel, WithoutAnImageTheTextTakesTheWholeWidth)
{
    test::application();
    MVInputPanel panel;
    panel.setTitle(QStringLiteral("New Preset"));
    panel.setImage(QPixmap());
    panel.layoutPanel();
    EXPECT_FALSE(panel.currentLayout().showsImage);
    EXPECT_EQ(panel.currentLayout().containerFrame.width(), 420);
    panel.show();
    EXPECT_FALSE(panel.imageView()->isVisible());
    EXPECT_FALSE(panel.messageField()->isVisible());
    EXPECT_TRUE(panel.titleField()->isVisible());
}

TEST(MVInputPanel, AnswersOneOrZeroAsASheetAndModally)
{
    test::application();
    QWidget window;
    window.resize(500, 400);
    window.show();
    auto* panel = MVInputPanel::inputPanelWithTitle(QStringLiteral("Name the preset"));
    EXPECT_TRUE(panel->stringValue().isEmpty());
    std::vector<int> answers;
    panel->beginSheetModalForWindow(&window, [&](int response) { answers.push_back(response); });
    QTest::keyClicks(panel->inputField(), QStringLiteral("Webcam"));
    QTest::keyClick(panel->inputField(), Qt::Key_Return);
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_EQ(panel->stringValue(), QStringLiteral("Webcam"));
    EXPECT_FALSE(panel->isVisible());

    panel->beginSheetModalForWindow(&window, [&](int response) { answers.push_back(response); });
    QTest::keyClick(panel->inputField(), Qt::Key_Escape);
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));

    QTimer::singleShot(0, panel, [panel] { QTest::mouseClick(panel->okButton(), Qt::LeftButton); });
    EXPECT_EQ(panel->runModal(), 1);
    QTimer::singleShot(0, panel, [panel] { QTest::mouseClick(panel->cancelButton(), Qt::LeftButton); });
    EXPECT_EQ(panel->runModal(), 0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(answers.size(), 2u);  // the modal runs call no sheet handler
    delete panel;
}

namespace {

QAbstractButton* answerTo(QMessageBox* alert, const std::function<void()>& press)
{
    alert->open();
    (void)QTest::qWaitForWindowExposed(alert);
    press();
    // A button's own shortcut clicks it after its pressed look has shown.
    (void)QTest::qWaitFor([alert] { return alert->clickedButton() != nullptr; }, 5000);
    return alert->clickedButton();
}

}  // namespace

TEST(AlertAdditions, ReturnAndEscapeCancelTheDeleteConfirmation)
{
    test::application();
    std::unique_ptr<QMessageBox> alert(
        deleteConfirmationWithMessage(QStringLiteral("Delete the recording?"), QString(), QString(), QString()));
    const QList<QAbstractButton*> buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QAbstractButton* cancelButton = alert->escapeButton();
    QAbstractButton* deleteButton = buttons.first() == cancelButton ? buttons.last() : buttons.first();
    EXPECT_EQ(alert->defaultButton(), cancelButton);
    EXPECT_EQ(deleteButton->text(), QStringLiteral("Delete"));
    EXPECT_EQ(cancelButton->text(), QStringLiteral("Cancel"));
    QMessageBox* box = alert.get();
    EXPECT_EQ(answerTo(box, [box] { QTest::keyClick(box, Qt::Key_Return); }), cancelButton);
    EXPECT_EQ(answerTo(box, [box] { QTest::keyClick(box, Qt::Key_Escape); }), cancelButton);
    EXPECT_EQ(answerTo(box, [box] { QTest::keyClick(box, Qt::Key_Backspace, Qt::ControlModifier); }), deleteButton);
}

TEST(AlertAdditions, ExtraButtonsHaveTheirKeysAndTheTextAreaScrolls)
{
    test::application();
    QMessageBox alert;
    alert.addButton(QMessageBox::Save);
    QAbstractButton* dontSave = addDontSaveButtonWithTitle(&alert, QStringLiteral("Don't Save"));
    QAbstractButton* remove = addDeleteButtonWithTitle(&alert, QStringLiteral("Delete"));
    QAbstractButton* cancel = addCancelButtonWithTitle(&alert, QStringLiteral("Cancel"));
    EXPECT_EQ(dontSave->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(remove->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(alert.escapeButton(), cancel);
    QPlainTextEdit* text = addScrollingTextView(&alert);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->size(), QSize(600, 200));
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(answerTo(&alert, [&alert] { QTest::keyClick(&alert, Qt::Key_D, Qt::ControlModifier); }), dontSave);
}
