#include "AppKitTestSupport.h"

#include "appkit/MVShelfView.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace appkit;

namespace {

class WidthDelegate : public QObject
{
    Q_OBJECT
public:
    std::optional<std::pair<double, double>> answer;  // proposed → answered
    int resizes = 0;
    QMenu emptyMenu;
    Q_INVOKABLE double shelfSplitViewValidateWidth(appkit::MVShelfView*, double proposed)
    {
        return answer && answer->first == proposed ? answer->second : 0.0;
    }
    Q_INVOKABLE void shelfSplitViewDidResize(appkit::MVShelfView*) { ++resizes; }
    Q_INVOKABLE QMenu* menuForButton(appkit::MVShelfViewButton*, appkit::MVShelfViewButton*) { return &emptyMenu; }
};

struct WidthCase
{
    double proposed;
    std::optional<std::pair<double, double>> delegateAnswer;
    double expected;
};

class ShelfWidth : public testing::TestWithParam<WidthCase> {};
void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << c.proposed << " -> " << c.expected;
}

struct ShelfFixture : test::WithApplication, testing::Test
{
    ShelfFixture() : shelf(QRect(0, 0, 500, 300), new QWidget, new QWidget) { shelf.show(); }
    MVShelfView shelf;
};

}  // namespace

TEST_P(ShelfWidth, StaysBetweenTheThumbAndHalfTheView)
{
    test::application();
    MVShelfView shelf(QRect(0, 0, 500, 300), new QWidget, new QWidget);
    WidthDelegate delegate;
    delegate.answer = GetParam().delegateAnswer;
    if (delegate.answer)
        shelf.setDelegate(&delegate);
    shelf.setShelfWidth(GetParam().proposed);
    EXPECT_EQ(shelf.shelfWidth(), GetParam().expected);
    EXPECT_EQ(delegate.resizes, delegate.answer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Clamps, ShelfWidth,
                         testing::Values(WidthCase{10, std::nullopt, 15}, WidthCase{400, std::nullopt, 250},
                                         WidthCase{100, std::pair{100.0, 300.0}, 250},  // half of 500 bounds the delegate
                                         WidthCase{20, std::pair{20.0, 40.0}, 40},      // the delegate raises
                                         WidthCase{120, std::pair{120.0, 60.0}, 120}));  // but never lowers

TEST_F(ShelfFixture, ArrangesTheShelfTheBarAndTheContent)
{
    EXPECT_EQ(shelf.shelfWidth(), 200);
    EXPECT_EQ(shelf.shelfView()->geometry(), QRect(0, 0, 200, 277));
    EXPECT_EQ(shelf.contentView()->geometry(), QRect(201, 0, 299, 300));
    EXPECT_EQ(shelf.controlRect(), QRectF(0, 0, 185, 22));
    EXPECT_EQ(shelf.resizeThumbRect(), QRectF(185, 0, 15, 22));
    EXPECT_EQ(shelf.resizeBarRect(), QRectF(199.5, 0, 1, 300));
    EXPECT_EQ(shelf.buttonView()->geometry(), QRect(0, 278, 185, 22));
}

TEST_F(ShelfFixture, HidingSlidesTheShelfOutAndShowingBringsItBack)
{
    shelf.setShelfIsVisible(false);
    EXPECT_FALSE(shelf.isShelfVisible());
    EXPECT_EQ(shelf.contentView()->geometry(), QRect(1, 0, 499, 300));
    EXPECT_EQ(shelf.shelfView()->geometry(), QRect(-200, 0, 200, 277));
    EXPECT_FALSE(shelf.shelfView()->isVisible());
    shelf.toggleShelf();
    EXPECT_TRUE(shelf.shelfView()->isVisible());
    EXPECT_EQ(shelf.contentView()->geometry(), QRect(201, 0, 299, 300));
    EXPECT_EQ(shelf.shelfView()->geometry(), QRect(0, 0, 200, 277));
}

TEST_F(ShelfFixture, TheThumbAndTheDividerDragTheWidth)
{
    // The thumb: the bar's last 15 points, at the bottom.
    QTest::mousePress(&shelf, Qt::LeftButton, {}, QPoint(192, 290));
    EXPECT_EQ(shelf.activeControlPart(), MVShelfView::ThumbPart);
    QTest::mouseMove(&shelf, QPoint(150, 290));
    EXPECT_EQ(shelf.shelfWidth(), 150);
    QTest::mouseMove(&shelf, QPoint(2, 290));
    EXPECT_EQ(shelf.shelfWidth(), 15);
    QTest::mouseMove(&shelf, QPoint(120, 290));
    QTest::mouseRelease(&shelf, Qt::LeftButton, {}, QPoint(120, 290));
    EXPECT_EQ(shelf.shelfWidth(), 120);
    EXPECT_EQ(shelf.contentView()->geometry(), QRect(121, 0, 379, 300));

    // The divider, anywhere along its height.
    QTest::mousePress(&shelf, Qt::LeftButton, {}, QPoint(120, 40));
    EXPECT_EQ(shelf.activeControlPart(), MVShelfView::DividerPart);
    QTest::mouseMove(&shelf, QPoint(400, 40));
    QTest::mouseRelease(&shelf, Qt::LeftButton, {}, QPoint(400, 40));
    EXPECT_EQ(shelf.shelfWidth(), 250);

    // Elsewhere nothing is dragged.
    QTest::mousePress(&shelf, Qt::LeftButton, {}, QPoint(350, 100));
    EXPECT_EQ(shelf.activeControlPart(), MVShelfView::NoPart);
    QTest::mouseMove(&shelf, QPoint(300, 100));
    QTest::mouseRelease(&shelf, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_EQ(shelf.shelfWidth(), 250);
}

TEST(MVShelfViewButtonView, LaysButtonsOutWhileMoreThanThirtyPointsRemain)
{
    test::application();
    MVShelfViewButtonView row;
    row.resize(100, 22);
    QList<MVShelfViewButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto* button = new MVShelfViewButton;
        button->setGeometry(5, 6, 7, 8);
        buttons.append(button);
        row.addButton(button);
    }
    EXPECT_EQ(buttons[0]->geometry(), QRect(0, 0, 30, 22));
    EXPECT_EQ(buttons[1]->geometry(), QRect(30, 0, 30, 22));
    EXPECT_EQ(buttons[2]->geometry(), QRect(60, 0, 30, 22));
    EXPECT_EQ(buttons[3]->geometry(), QRect(5, 6, 7, 8));
    EXPECT_EQ(row.buttons().size(), 4);
}

TEST(MVShelfViewButton, CentresItsImageAndSwapsToTheAlternateWhileOptionIsHeld)
{
    test::application();
    EXPECT_EQ(MVShelfViewButton::imageRectForFrame(QSizeF(16, 16), QRectF(0, 0, 30, 22)), QRectF(7, 3, 16, 16));
    EXPECT_EQ(MVShelfViewButton::imageRectForFrame(QSizeF(15, 15), QRectF(0, 0, 30, 22)), QRectF(7, 4, 15, 15));
    EXPECT_EQ(MVShelfViewButton::imageRectForFrame(QSizeF(40, 22), QRectF(0, 0, 30, 22)), QRectF(0, 0, 30, 22));

    MVShelfViewButton button;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    platform::Image image(QSizeF(16, 16));
    image.addRepresentation(red);
    button.setImage(image);
    const QImage drawn = button.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(7, 3), QColor(Qt::red));
    EXPECT_NE(drawn.pixelColor(6, 3), QColor(Qt::red));
    button.setEnabled(false);
    EXPECT_NEAR(button.grab().toImage().pixelColor(10, 10).green(), 120, 10);  // half over the bar's grey

    QImage blue = red;
    blue.fill(Qt::blue);
    platform::Image alternate(QSizeF(16, 16));
    alternate.addRepresentation(blue);
    button.setAlternateImage(alternate);
    button.setEnabled(true);
    button.flagsChanged(Qt::AltModifier);
    EXPECT_TRUE(button.useAlternates());
    EXPECT_EQ(button.grab().toImage().pixelColor(10, 10), QColor(Qt::blue));
    button.flagsChanged({});
    EXPECT_EQ(button.grab().toImage().pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(ShelfFixture, AMenuButtonWhoseDelegateMenuIsEmptyActsAsAPlainButton)
{
    WidthDelegate delegate;
    shelf.setDelegate(&delegate);
    auto* button = new MVShelfViewButton;
    button->setHasMenu(true);
    shelf.buttonView()->addButton(button);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

#include "ShelfViewTest.moc"
