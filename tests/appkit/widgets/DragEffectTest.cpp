// The floating picture of a dragged tab.

#include "AppKitTestSupport.h"

#include "appkit/MVTabBarDragEffect.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    return image;
}

class DragEffect : public test::WithApplication, public testing::Test
{
protected:
    void TearDown() override { effect->endEffectImmediately(); }
    MVTabBarDragEffect* effect = MVTabBarDragEffect::sharedTabBarDragEffect();
};

}  // namespace

struct OutsideSizeCase
{
    QSize picture;
    QSize expected;
};
class DragEffectOutsideSize : public testing::TestWithParam<OutsideSizeCase> {};

TEST_P(DragEffectOutsideSize, MakesTheLongerSide160)
{
    EXPECT_EQ(MVDragEffect::outsideSizeFor(GetParam().picture), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Effect, DragEffectOutsideSize,
                         testing::Values(OutsideSizeCase{{800, 600}, {160, 120}}, OutsideSizeCase{{300, 600}, {80, 160}},
                                         OutsideSizeCase{{1000, 333}, {160, 54}}, OutsideSizeCase{{50, 50}, {160, 160}},
                                         OutsideSizeCase{{0, 50}, {}}));

TEST_F(DragEffect, TheFloatingWindowTakesNeitherFocusNorInput)
{
    QWidget* window = effect->window();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->windowType(), Qt::Tool);
}

TEST_F(DragEffect, StartingOutsideShowsTheTabThenGrowsToTheWindowCentredUnderThePointer)
{
    effect->setPointerLocation(QPoint(500, 400));
    effect->beginEffectWithTabImage(picture(100, 22), picture(800, 600), false);
    EXPECT_TRUE(effect->isShowing());
    EXPECT_FALSE(effect->isShowingTab());
    EXPECT_EQ(effect->windowTargetFrame(), QRect(QPoint(500 - 80, 400 - 60), QSize(160, 120)));
    EXPECT_EQ(effect->windowStartingFrame(), QRect(QPoint(450, 389), QSize(100, 22)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !effect->isAnimatingFrame(); }, 5000));
    EXPECT_EQ(effect->window()->geometry(), QRect(420, 340, 160, 120));
    // The same state again changes nothing.
    effect->setIsInside(false);
    EXPECT_FALSE(effect->isAnimatingFrame());
    // Following the pointer keeps the size.
    effect->setPointerLocation(QPoint(600, 450));
    effect->updatePosition();
    EXPECT_EQ(effect->window()->geometry(), QRect(520, 390, 160, 120));
}

TEST_F(DragEffect, OverATabBarTheTabShows)
{
    effect->setPointerLocation(QPoint(300, 300));
    effect->beginEffectWithTabImage(picture(100, 22), picture(400, 300), false);
    effect->setIsInsideTabBar(true);
    effect->updatePosition();
    EXPECT_TRUE(effect->isShowingTab());
    EXPECT_EQ(effect->windowTargetFrame().size(), QSize(100, 22));
    effect->setIsInsideTabBar(false);
    effect->updatePosition();
    EXPECT_FALSE(effect->isShowingTab());
}

TEST_F(DragEffect, SlidingBackTakesATenthOfASecondAndKeepsTheSize)
{
    effect->setPointerLocation(QPoint(300, 300));
    effect->beginEffectWithTabImage(picture(100, 22), picture(400, 300), true);
    const QSize size = effect->window()->size();
    QElapsedTimer clock;
    clock.start();
    effect->endEffectWithSlideBack(QPoint(20, 30));
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_FALSE(effect->isShowing());
    EXPECT_EQ(effect->window()->geometry(), QRect(QPoint(20, 30), size));
}

TEST_F(DragEffect, FlyingIntoANewWindowTakesItsFrameThenShowsIt)
{
    QWidget target(nullptr, Qt::Window | Qt::FramelessWindowHint);
    target.setGeometry(200, 150, 400, 250);
    effect->setPointerLocation(QPoint(300, 300));
    effect->beginEffectWithTabImage(picture(100, 22), picture(400, 300), false);
    QElapsedTimer clock;
    clock.start();
    effect->endEffectWithNewWindow(&target, picture(400, 250));
    EXPECT_GE(clock.elapsed(), 295);
    EXPECT_FALSE(effect->isShowing());
    EXPECT_EQ(effect->window()->geometry(), target.geometry());
    EXPECT_TRUE(target.isVisible());
}

TEST_F(DragEffect, AFadeEndsTheEffect)
{
    effect->setPointerLocation(QPoint(300, 300));
    effect->beginEffectWithTabImage(picture(100, 22), picture(400, 300), true);
    effect->endEffectWithFade();
    EXPECT_TRUE(effect->isShowing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !effect->isShowing(); }, 5000));
}
