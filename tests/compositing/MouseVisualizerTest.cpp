#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRMouseVisualizerClassic.h"
#include "app/store/model/XREvent.h"

#include <cmath>

using namespace compositingtest;

namespace {

struct ClickCase {
    double progress;
    int diameter;
    double opacity;
};

class ClickAnimation : public testing::TestWithParam<ClickCase>
{
};

XREvent mouseEvent(std::uint64_t type, QPointF location, double timestamp, std::uint8_t button = 1,
                   std::uint32_t flags = 0)
{
    XREvent event;
    event.type = type;
    event.absoluteLocation = location;
    event.timestamp = timestamp;
    event.buttonNumber = button;
    event.modifierFlags = flags;
    return event;
}

// The centre of the pixels that differ from grey in the canvas (x right, y up), and how many differ.
QPointF changedCentre(const QImage& image, int* count)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Bgra p = pixelAt(image, x, y);
            if (std::abs(p.r - 128) > 40 || std::abs(p.g - 128) > 40 || std::abs(p.b - 128) > 40) {
                sx += x + 0.5;
                sy += image.height() - y - 0.5;
                ++n;
            }
        }
    *count = n;
    return n ? QPointF(sx / n, sy / n) : QPointF();
}

class MouseVisualizerDrawing : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
    std::shared_ptr<XRMouseVisualizerClassic> visualizer(bool clicks, bool modifiers, bool cursor = false)
    {
        auto options = std::make_shared<XRMouseOptions>();
        options->setShowMouseClicks(clicks);
        options->setShowModifiersHeldDuringClick(modifiers);
        options->setShowMouseCursor(cursor);
        auto v = std::dynamic_pointer_cast<XRMouseVisualizerClassic>(XRMouseVisualizer::visualizerWithOptions(options));
        EXPECT_TRUE(v);
        return v;
    }
    QImage grey(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(128, 128, 128));
        return image;
    }
};

}  // namespace

TEST_P(ClickAnimation, RingGrowsAndFades)
{
    EXPECT_EQ(XRMouseVisualizerClassic::ringDiameter(GetParam().progress), GetParam().diameter);
    EXPECT_NEAR(XRMouseVisualizerClassic::clickOpacity(GetParam().progress), GetParam().opacity, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(MouseVisualizer, ClickAnimation,
                         testing::Values(ClickCase{0.0, 9, 1.0}, ClickCase{0.29, 15, 1.0}, ClickCase{0.5, 19, 0.714},
                                         ClickCase{0.99, 29, 0.014}, ClickCase{1.0, 29, 0.0}));

TEST(MouseVisualizer, BadgeCellsCountCommandOptionControlShift)
{
    EXPECT_EQ(XRMouseVisualizerClassic::modifierCellIndex(XREventModifierCommand), 1);
    EXPECT_EQ(XRMouseVisualizerClassic::modifierCellIndex(XREventModifierOption | XREventModifierShift), 10);
    EXPECT_EQ(XRMouseVisualizerClassic::modifierCellIndex(0x1E0000), 15);
    EXPECT_EQ(XRMouseVisualizerClassic::modifierCellIndex(XREventModifierCapsLock), 0);
    EXPECT_EQ(XRMouseVisualizerClassic::modifierText(0x1E0000), QString::fromUtf8("⌘⌥⌃⇧"));
}

TEST_F(MouseVisualizerDrawing, TheClickDurationIsCappedAtTwoSeconds)
{
    auto style = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
    style->mouseClickDuration = 3.0;
    XRVisualizerStyleManager::shared().saveStyle(std::make_shared<XRVisualizerStyle>(
        XRVisualizerStyleDefaultID, XRVisualizerStyleMouseType, QStringLiteral("Default"), style));
    EXPECT_DOUBLE_EQ(visualizer(true, false)->clickDuration(), 2.0);
}

TEST_F(MouseVisualizerDrawing, AHeldButtonDrawsARingCentredOnTheClick)
{
    auto v = visualizer(true, false);
    QImage image = grey(200, 100);
    XRCanvas canvas(image);
    // A 2x frame: 100 × 50 points at (1000, 500) on the screen; the click at point (40, 20) of the frame.
    auto frame = frameWithPicture(solidBuffer(200, 100, {128, 128, 128}), 1.0,
                                  {mouseEvent(XREventTypeRightMouseDown, QPointF(1040, 520), 0.9, 2)}, XRCursor(), 0.5);
    auto moved = std::make_shared<XRUncompositedFrame>(frame->pixelBuffer(), 1.0, 0u, QRectF(1000, 500, 100, 50),
                                                       XRCursor(), false, 1.0, 0.1, XRTimeRange{}, frame->events(),
                                                       nullptr, 10.0);
    v->composite(canvas, XRCropRect{0, 0, 200, 100}, *moved);
    int count = 0;
    const QPointF centre = changedCentre(image, &count);
    EXPECT_GT(count, 50);
    EXPECT_NEAR(centre.x(), 80, 2);
    EXPECT_NEAR(centre.y(), 40, 2);
    // The right button's ring is filled blue.
    const Bgra middle = pixelAt(image, 80, 100 - 40);
    EXPECT_GT(middle.b, 200);
    EXPECT_LT(middle.r, 60);
}

TEST_F(MouseVisualizerDrawing, ModifierBadgesWithoutRingsAndNothingOutsideTheCrop)
{
    auto v = visualizer(false, true);
    QImage image = grey(300, 120);
    XRCanvas canvas(image);
    auto frame = frameWithPicture(solidBuffer(300, 120, {128, 128, 128}), 1.0,
                                  {mouseEvent(XREventTypeLeftMouseDown, QPointF(100, 60), 0.9, 1, XREventModifierCommand)});
    v->composite(canvas, XRCropRect{0, 0, 300, 120}, *frame);
    int count = 0;
    const QPointF centre = changedCentre(image, &count);
    EXPECT_GT(count, 20);
    EXPECT_GT(centre.x(), 100 + 23);  // the badge sits to the right of the click
    EXPECT_NEAR(centre.y(), 60, 6);

    QImage untouched = grey(300, 120);
    XRCanvas other(untouched);
    v->composite(other, XRCropRect{200, 0, 100, 120}, *frame);  // the click lies left of this crop
    changedCentre(untouched, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(MouseVisualizerDrawing, ReleasedClicksFadeOutAndCapsLockShowsNoBadge)
{
    auto v = visualizer(true, true);
    auto draw = [&](double frameTime, std::uint32_t flags) {
        QImage image = grey(120, 120);
        XRCanvas canvas(image);
        auto frame = frameWithPicture(solidBuffer(120, 120, {128, 128, 128}), frameTime,
                                      {mouseEvent(XREventTypeLeftMouseUp, QPointF(60, 60), 1.0, 1, flags)});
        v->composite(canvas, XRCropRect{0, 0, 120, 120}, *frame);
        int count = 0;
        changedCentre(image, &count);
        return count;
    };
    EXPECT_GT(draw(1.1, 0), 0);
    EXPECT_EQ(draw(1.0 + v->clickDuration(), 0), 0);
    EXPECT_EQ(draw(1.0 + v->clickDuration(), XREventModifierCapsLock), 0);
}

TEST_F(MouseVisualizerDrawing, TheCursorIsDrawnUnlessItIsInThePicture)
{
    auto v = visualizer(false, false, true);
    QImage arrow(8, 8, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(QColor(255, 0, 0));
    XRCursor cursor(arrow, QPointF(0, 0), QRectF(20, 30, 8, 8), true, false);
    for (const bool inBuffer : {false, true}) {
        QImage image = grey(100, 100);
        XRCanvas canvas(image);
        XRUncompositedFrame frame(solidBuffer(100, 100, {128, 128, 128}), 1.0, 0u, QRectF(0, 0, 100, 100), cursor,
                                  inBuffer, 1.0, 0.1, XRTimeRange{}, {}, nullptr, 10.0);
        v->composite(canvas, XRCropRect{0, 0, 100, 100}, frame);
        int count = 0;
        const QPointF centre = changedCentre(image, &count);
        if (inBuffer) {
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_EQ(count, 64);
            EXPECT_NEAR(centre.x(), 24, 0.01);
            EXPECT_NEAR(centre.y(), 34, 0.01);
        }
    }
}

// Visualizers of one style share the sheets drawn first; a style of other colours must not be given them.
TEST_F(MouseVisualizerDrawing, EachStyleClicksInItsOwnColoursWhenSheetsAreShared)
{
    struct Fill {
        const char* name;
        QColor rightButton;
        Bgra expected;
    };
    const Fill fills[] = {
        {"blue", XRStyleColor::rgba(0, 0, 1, 1), {255, 0, 0}},
        {"red", XRStyleColor::rgba(1, 0, 0, 1), {0, 0, 255}},
        {"blue again", XRStyleColor::rgba(0, 0, 1, 1), {255, 0, 0}},
    };
    for (const Fill& fill : fills) {
        SCOPED_TRACE(fill.name);
        auto style = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
        style->rightMouseClickFillColor = fill.rightButton;
        XRVisualizerStyleManager::shared().saveStyle(std::make_shared<XRVisualizerStyle>(
            XRVisualizerStyleDefaultID, XRVisualizerStyleMouseType, QStringLiteral("Default"), style));
        QImage image = grey(120, 120);
        XRCanvas canvas(image);
        auto frame = frameWithPicture(solidBuffer(120, 120, {128, 128, 128}), 1.0,
                                      {mouseEvent(XREventTypeRightMouseDown, QPointF(60, 60), 0.9, 2)});
        visualizer(true, false)->composite(canvas, XRCropRect{0, 0, 120, 120}, *frame);
        const Bgra middle = pixelAt(image, 60, 60);
        EXPECT_NEAR(middle.b, fill.expected.b, 30);
        EXPECT_NEAR(middle.r, fill.expected.r, 30);
    }
}
