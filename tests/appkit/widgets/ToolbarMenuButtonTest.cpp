#include "AppKitTestSupport.h"

#include "appkit/ActionRouter.h"
#include "appkit/MVToolbarMenuButton.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

class Target : public QObject, public ActionValidator, public MVToolbarMenuButtonDelegate
{
    Q_OBJECT
public:
    int shares = 0;
    bool allowExport = false;
    bool validateAction(const QByteArray& action, QAction*) override
    {
        return action == "shareMovie" || (action == "exportMovie" && allowExport);
    }
    void updateToolbarMenuButton(MVToolbarMenuButton*, QMenu* menu) override
    {
        ActionRouter::bindAction(menu->addAction(QStringLiteral("Export")), "exportMovie", this);
    }
public slots:
    void shareMovie(QObject*) { ++shares; }
    void exportMovie(QObject*) {}
};

struct ButtonWindow : test::WithApplication
{
    ButtonWindow()
    {
        test::application();
        button = new MVToolbarMenuButton(&window);
        button->resize(48, 32);
        button->setTarget(&target);
        button->setAction("shareMovie");
        button->setDelegate(&target);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    bool menuShown() const { return button->shownMenu() && button->shownMenu()->isVisible(); }
    QWidget window;
    Target target;
    MVToolbarMenuButton* button = nullptr;
};

}  // namespace

TEST(MVToolbarMenuButton, AShortClickSendsTheActionAndTheLateTimerDoesNothing)
{
    ButtonWindow w;
    QTest::mousePress(w.button, Qt::LeftButton);
    EXPECT_TRUE(w.button->isDown());
    QTest::mouseRelease(w.button, Qt::LeftButton);
    EXPECT_EQ(w.target.shares, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.button->isMenuTimerPending(); }, 5000));
    EXPECT_FALSE(w.menuShown());
}

TEST(MVToolbarMenuButton, HoldingOrDraggingShowsTheMenuWithoutTheAction)
{
    ButtonWindow w;
    QTest::mousePress(w.button, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.menuShown(); }, 5000));
    ASSERT_EQ(w.button->shownMenu()->actions().size(), 1);  // filled by the delegate
    w.button->shownMenu()->close();
    QTest::mouseRelease(w.button, Qt::LeftButton);
    EXPECT_EQ(w.target.shares, 0);

    ButtonWindow dragged;
    QTest::mousePress(dragged.button, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(15, 8), dragged.button->mapToGlobal(QPointF(15, 8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dragged.button, &move);
    EXPECT_TRUE(dragged.menuShown());
}

TEST(MVToolbarMenuButton, ADelayOfZeroOpensAtPressAndADisabledButtonDoesNothing)
{
    ButtonWindow w;
    w.button->setMenuDelay(0);
    QTest::mousePress(w.button, Qt::LeftButton);
    EXPECT_TRUE(w.menuShown());
    w.button->shownMenu()->close();
    QTest::mouseRelease(w.button, Qt::LeftButton);

    ButtonWindow disabled;
    disabled.button->setEnabled(false);
    disabled.button->setMenuDelay(0);
    QTest::mousePress(disabled.button, Qt::LeftButton);
    EXPECT_FALSE(disabled.button->isDown());
    EXPECT_FALSE(disabled.menuShown());
    QTest::mouseRelease(disabled.button, Qt::LeftButton);
    EXPECT_EQ(disabled.target.shares, 0);
}

TEST(MVToolbarMenuButton, TheArrowSitsAtTheLowerRightOfTheImage)
{
    // 48 × 32 bounds, a 24 × 24 image, a 7 × 4 arrow: x = 24 + 12 + 1, y up = 16 + 12 − 4 − 3 = 21.
    EXPECT_EQ(MVToolbarMenuButton::menuIndicatorRect(QSizeF(48, 32), QSizeF(24, 24), QSizeF(7, 4)),
              QRectF(37, 32 - 21 - 4, 7, 4));
}

TEST(MVToolbarMenuButtonItem, ValidatesByItsActionOrByItsMenuItems)
{
    test::application();
    Target target;
    MVToolbarMenuButtonItem item(QStringLiteral("share"));
    EXPECT_FALSE(item.button()->isEnabled());
    item.setItemTarget(&target);
    item.setItemAction("shareMovie");
    item.validate();
    EXPECT_TRUE(item.isItemEnabled());
    EXPECT_TRUE(item.button()->isEnabled());
    item.setItemAction("noSuchAction");
    item.validate();
    EXPECT_FALSE(item.isItemEnabled());

    // Menu only: enabled as soon as one item validates.
    MVToolbarMenuButtonItem menuOnly(QStringLiteral("export"));
    menuOnly.button()->setDelegate(&target);
    menuOnly.validate();
    EXPECT_FALSE(menuOnly.isItemEnabled());
    target.allowExport = true;
    menuOnly.validate();
    EXPECT_TRUE(menuOnly.isItemEnabled());
}

#include "ToolbarMenuButtonTest.moc"
