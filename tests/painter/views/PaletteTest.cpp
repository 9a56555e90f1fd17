#include "appkit/WindowAdditions.h"
#include "foundation/ScreenAdditions.h"
#include "painter/AppDelegate.h"
#include "painter/CanvasView.h"
#include "painter/CanvasWindow.h"
#include "painter/CanvasWindowController.h"
#include "painter/PaintControlsWindow.h"
#include "painter/PaintControlsWindowController.h"
#include "painter/PickerViews.h"
#include "platform/KeyedArchiver.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Qt's y-down position of a point given y up in a picker 18 points high.
QPointF qtPoint(QPointF yUp)
{
    return {yUp.x(), 18 - yUp.y()};
}

void mouse(QWidget* view, QEvent::Type type, QPointF yUp)
{
    QMouseEvent event(type, qtPoint(yUp), view->mapToGlobal(qtPoint(yUp)), type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

struct HitCase
{
    QPointF point;  // y up
    int size;
    int color;
};

class PickerHits : public testing::TestWithParam<HitCase> {};

TEST_P(PickerHits, FramesAreHalfOpenFourteenPointSquares)
{
    BrushSizePickerView sizes;
    ColorPickerView colors;
    EXPECT_EQ(sizes.itemAt(GetParam().point), GetParam().size);
    EXPECT_EQ(colors.itemAt(GetParam().point), GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(Points, PickerHits,
                         testing::Values(HitCase{{2, 2}, 0, 0}, HitCase{{15.9, 15.9}, 0, 0}, HitCase{{16, 9}, -1, -1},
                                         HitCase{{17, 9}, -1, -1}, HitCase{{18, 9}, 1, -1}, HitCase{{20, 9}, 1, 1},
                                         HitCase{{40, 9}, 2, 2}, HitCase{{9, 16}, -1, -1}, HitCase{{9, 1.9}, -1, -1},
                                         HitCase{{140, 9}, -1, 7}, HitCase{{143, 9}, -1, -1}));

TEST(Pickers, AReleaseOutsideEveryItemSelectsTheFirstAndStillSendsTheAction)
{
    BrushSizePickerView sizes;
    int actions = 0;
    sizes.setAction([&] { ++actions; });
    EXPECT_EQ(sizes.selectedSizeIndex(), 1);
    mouse(&sizes, QEvent::MouseButtonPress, {17, 9});
    mouse(&sizes, QEvent::MouseButtonRelease, {17, 9});  // between the first two dots
    EXPECT_EQ(sizes.selectedSizeIndex(), 0);
    EXPECT_EQ(actions, 1);
}

TEST(Pickers, DraggingHighlightsEachColourAndSelectsOnlyOnRelease)
{
    ColorPickerView colors;
    int actions = 0;
    colors.setAction([&] { ++actions; });
    mouse(&colors, QEvent::MouseButtonPress, {27, 9});
    EXPECT_EQ(colors.hilightedColorIndex(), 1);
    mouse(&colors, QEvent::MouseMove, {63, 9});
    EXPECT_EQ(colors.hilightedColorIndex(), 3);
    EXPECT_EQ(colors.selectedColorIndex(), 0);
    EXPECT_EQ(actions, 0);
    mouse(&colors, QEvent::MouseButtonRelease, {63, 9});
    EXPECT_EQ(colors.selectedColorIndex(), 3);
    EXPECT_EQ(actions, 1);
}

// The brightest white of the ring's left edge in row 9 of a rendering over black.
int ringBrightness(PickerView& view, double frameX)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image);
    int brightest = 0;
    for (int x = int(frameX) - 1; x <= int(frameX) + 1; ++x)
        brightest = std::max(brightest, image.pixelColor(x, 9).value());
    return brightest;
}

TEST(Pickers, SelectionRingIsBrightHoverRingFaintAndNoneWithoutASelection)
{
    BrushSizePickerView sizes;
    const double frame0 = BrushSizePickerView::frameForSize(0).x(), frame1 = BrushSizePickerView::frameForSize(1).x();
    const int selected = ringBrightness(sizes, frame1);
    EXPECT_GT(selected, 180);
    EXPECT_LT(ringBrightness(sizes, frame0), 40);  // no ring; the small dot lies well inside
    mouse(&sizes, QEvent::MouseMove, {9, 9});
    const int hover = ringBrightness(sizes, frame0);
    EXPECT_GT(hover, 60);
    EXPECT_LT(hover, selected - 40);
    sizes.setSelectedSizeIndex(-1);
    EXPECT_LT(ringBrightness(sizes, frame1), 40);
    EXPECT_EQ(ringBrightness(sizes, frame0), hover);
}

CanvasScreen smallScreen()
{
    return {QStringLiteral("test"), QRectF(0, 0, 320, 200), QRect(0, 0, 320, 200)};
}

class Palette : public testing::Test
{
protected:
    Palette()
    {
        canvas = std::make_shared<CanvasWindowController>(smallScreen());
        palette.setCanvasWindowController(canvas);
        QSignalSpy ready(canvas->canvasView(), &CanvasView::bitmapReady);
        EXPECT_TRUE(canvas->canvasView()->hasBitmap() || ready.wait(5000));
    }
    CanvasView* view() const { return canvas->canvasView(); }

    PaintControlsWindowController palette;
    std::shared_ptr<CanvasWindowController> canvas;
};

TEST_F(Palette, ConnectingACanvasGivesItThePickedColourAndSize)
{
    EXPECT_EQ(view()->delegate(), &palette);
    EXPECT_EQ(view()->brushSize(), 4);  // the size picker starts on its second size
    EXPECT_EQ(view()->brushColor(), ColorPickerView::colors()[0]);
    palette.colorPickerView()->setSelectedColorIndex(4);
    palette.changeBrushColor();
    EXPECT_EQ(view()->brushColor(), ColorPickerView::colors()[4]);
}

TEST_F(Palette, SizesClampToTwoAndAHundredAndAKeyedChangeClearsThePickedSize)
{
    palette.decreaseBrushSize(5);
    EXPECT_EQ(view()->brushSize(), 2);
    EXPECT_EQ(palette.brushSizePickerView()->selectedSizeIndex(), -1);
    palette.increaseBrushSize(200);
    EXPECT_EQ(view()->brushSize(), 100);
    palette.increaseBrushSize(1);
    EXPECT_EQ(view()->brushSize(), 100);

    // With no size picked the next canvas starts at 3.
    auto next = std::make_shared<CanvasWindowController>(smallScreen());
    palette.setCanvasWindowController(next);
    EXPECT_EQ(next->canvasView()->brushSize(), 3);
    EXPECT_EQ(view()->delegate(), nullptr);
}

TEST_F(Palette, ToolSegmentsShowTheCanvasExceptThePointerWhichOnlyLetsClicksThrough)
{
    CanvasWindow* window = canvas->window();
    EXPECT_FALSE(window->isVisible());
    palette.setSelectedToolSegment(0);
    palette.switchedTools();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->ignoresMouseEvents());

    palette.selectToolSegment(2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_EQ(view()->tool(), CanvasView::Tool::eraser);
    EXPECT_TRUE(palette.canvasVisibilityButton()->isChecked());

    palette.selectToolSegment(0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->ignoresMouseEvents());

    palette.toggleShowingCanvas();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(palette.canvasVisibilityButton()->isChecked());
    palette.selectToolSegment(1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view()->tool(), CanvasView::Tool::brush);
}

TEST_F(Palette, ShownFromHiddenItIsCentredOnTheCanvasScreenAndKeepsAPlaceWhileVisible)
{
    PaintControlsWindow* panel = palette.window();
    palette.showWindow();
    const QSize size = panel->size();
    const QPoint centred(160 - size.width() / 2, 100 - (size.height() + 1) / 2);
    EXPECT_EQ(panel->pos(), centred);
    panel->move(10, 10);
    palette.showWindow();
    EXPECT_EQ(panel->pos(), QPoint(10, 10));
    panel->hide();
    palette.showWindow();
    EXPECT_EQ(panel->pos(), centred);

    // At a scale of 2 the screen's frame counts twice the points of its geometry: the palette stays centred in
    // the points windows are placed in, not at the pixel frame's centre past the screen's corner.
    panel->hide();
    palette.setCanvasWindowController(std::make_shared<CanvasWindowController>(
        CanvasScreen{QStringLiteral("test"), QRectF(0, 0, 640, 400), QRect(0, 0, 320, 200)}));
    palette.showWindow();
    EXPECT_EQ(panel->pos(), centred);
}

class Painter : public testing::Test
{
protected:
    Painter() { EXPECT_TRUE(delegate.applicationDidFinishLaunching()); }
    QVariantMap wake(bool enter) const
    {
        QVariantMap info{{"screenPoint", platform::KeyedArchiver::stringFromPoint(
                                             appkit::screenFrame(QGuiApplication::primaryScreen()).center())}};
        if (enter)
            info.insert(QStringLiteral("enterMode"), QStringLiteral("no"));
        return info;
    }
    CanvasView* view() const { return delegate.canvasWindowController()->canvasView(); }
    void waitForBitmap() const
    {
        QSignalSpy ready(view(), &CanvasView::bitmapReady);
        ASSERT_TRUE(view()->hasBitmap() || ready.wait(5000));
    }

    painter::AppDelegate delegate;
};

TEST_F(Painter, AWakeOnTheCanvasScreenKeepsTheDrawing)
{
    waitForBitmap();
    const auto first = delegate.canvasWindowController();
    view()->mouseDown({40, 40});
    // Any string in enterMode enters drawing mode.
    delegate.awakeScreenMarkup(wake(true));
    EXPECT_EQ(delegate.canvasWindowController(), first);
    EXPECT_EQ(view()->opaqueRegion(view()->rect()).isEmpty(), false);
    EXPECT_FALSE(first->window()->ignoresMouseEvents());
    EXPECT_EQ(delegate.controlsWindowController().selectedToolSegment(), 1);

    delegate.exitScreenMarkupMode();
    EXPECT_TRUE(first->window()->ignoresMouseEvents());
    EXPECT_TRUE(first->window()->isVisible());

    delegate.sleepScreenMarkup();
    EXPECT_FALSE(first->window()->isVisible());
    EXPECT_FALSE(delegate.controlsWindowController().window()->isVisible());
    delegate.enterScreenMarkupMode();
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_FALSE(view()->opaqueRegion(view()->rect()).isEmpty());

    // A wake without a usable point keeps the canvas, and one without enterMode stays in pointer mode.
    delegate.awakeScreenMarkup({{"screenPoint", 12}});
    EXPECT_EQ(delegate.canvasWindowController(), first);
    EXPECT_TRUE(first->window()->ignoresMouseEvents());
}

TEST_F(Painter, ClosingThePaletteSleeps)
{
    delegate.awakeScreenMarkup(wake(true));
    delegate.controlsWindowController().window()->close();
    EXPECT_FALSE(delegate.canvasWindowController()->window()->isVisible());
    EXPECT_FALSE(delegate.controlsWindowController().window()->isVisible());
    EXPECT_EQ(delegate.controlsWindowController().selectedToolSegment(), 0);
}

}  // namespace

namespace {

TEST_F(Palette, TheCloseButtonShowsOnlyAfterThePointerRestsOnThePanel)
{
    auto* content = palette.window()->findChild<PaintControlsWindowContentView*>();
    ASSERT_NE(content, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(content, &enter);
    QTest::qWait(200);
    QCoreApplication::sendEvent(content, &leave);
    QTest::qWait(500);
    EXPECT_EQ(palette.closeButton()->alpha(), 0.0);
    QCoreApplication::sendEvent(content, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.closeButton()->alpha() == 1.0; }, 2000));
    bool slept = false;
    palette.setSleep([&] { slept = true; });
    palette.closeButton()->click();
    EXPECT_TRUE(slept);
}

}  // namespace
