#include "painter/CanvasGeometry.h"
#include "painter/CanvasView.h"
#include "platform/KeyCodes.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using painter::CanvasKeyAction;

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

TEST(CanvasStamps, ADotAloneThenStepsOfAHundredthOfTheSegmentButNeverUnderAPoint)
{
    EXPECT_EQ(painter::stampPoints(std::nullopt, {5, 6}), (std::vector<QPointF>{{5, 6}}));
    EXPECT_TRUE(painter::stampPoints(QPointF(5, 6), {5, 6}).empty());

    const auto fast = painter::stampPoints(QPointF(0, 0), {1000, 0});
    ASSERT_EQ(fast.size(), 100u);
    EXPECT_EQ(fast.front(), QPointF(1000, 0));
    EXPECT_NEAR(distance(fast[1], fast[0]), 10, 1e-9);
    EXPECT_NEAR(fast.back().x(), 10, 1e-9);  // the previous stamp is not stamped again

    const auto slow = painter::stampPoints(QPointF(10, 10), {40, 50});  // 50 points
    ASSERT_EQ(slow.size(), 50u);
    EXPECT_NEAR(distance(slow[1], slow[0]), 1, 1e-9);

    EXPECT_EQ(painter::stampPoints(QPointF(0, 0), {0.5, 0}).size(), 1u);
}

struct ScrollCase
{
    double v;
    double change;
};

class CanvasScroll : public testing::TestWithParam<ScrollCase> {};

TEST_P(CanvasScroll, GrowsTheBrushScrollingDownInFourSteps)
{
    EXPECT_EQ(painter::brushSizeChangeForScroll(GetParam().v), GetParam().change);
}

INSTANTIATE_TEST_SUITE_P(Amounts, CanvasScroll,
                         testing::Values(ScrollCase{-1, 0.5}, ScrollCase{1.99, -0.5}, ScrollCase{-2, 1},
                                         ScrollCase{9, -1}, ScrollCase{-15, 3}, ScrollCase{10, -3},
                                         ScrollCase{99, -3}, ScrollCase{-100, 5}, ScrollCase{400, -5},
                                         ScrollCase{0, 0}));

struct KeyCase
{
    const char* characters;
    std::optional<std::uint16_t> keyCode;
    std::uint64_t flags;
    std::vector<CanvasKeyAction> actions;
};

class CanvasKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(CanvasKeys, ActOnlyWithoutAnyModifier)
{
    EXPECT_EQ(painter::canvasKeyActions(QString::fromLatin1(GetParam().characters), GetParam().keyCode,
                                        GetParam().flags),
              GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CanvasKeys,
    testing::Values(KeyCase{"e", platform::VirtualKey::E, 0, {CanvasKeyAction::SelectEraser}},
                    KeyCase{"b", platform::VirtualKey::B, 0, {CanvasKeyAction::SelectBrush}},
                    KeyCase{"c", platform::VirtualKey::C, 0, {CanvasKeyAction::SelectPointer}},
                    KeyCase{"\x1b", platform::VirtualKey::Escape, 0, {CanvasKeyAction::SelectPointer}},
                    KeyCase{"[", platform::VirtualKey::LeftBracket, 0, {CanvasKeyAction::DecreaseSize}},
                    KeyCase{"]", platform::VirtualKey::RightBracket, 0, {CanvasKeyAction::IncreaseSize}},
                    KeyCase{"\b", platform::VirtualKey::Delete, 0, {CanvasKeyAction::EraseCanvas}},
                    KeyCase{"e", platform::VirtualKey::E, platform::kModifierFlagCommand, {}},
                    KeyCase{"e", platform::VirtualKey::E, platform::kModifierFlagCapsLock, {}},
                    KeyCase{"\b", platform::VirtualKey::Delete, platform::kModifierFlagShift, {}},
                    KeyCase{"x", platform::VirtualKey::X, 0, {}},
                    // The numeric-pad flag is not one of the device-independent modifiers.
                    KeyCase{"]", std::nullopt, platform::kModifierFlagNumericPad, {CanvasKeyAction::IncreaseSize}}));

class RecordingDelegate : public CanvasViewDelegate
{
public:
    void selectToolSegment(int segment) override { calls << QStringLiteral("segment %1").arg(segment); }
    void decreaseBrushSize(double amount) override { calls << QStringLiteral("decrease %1").arg(amount); }
    void increaseBrushSize(double amount) override { calls << QStringLiteral("increase %1").arg(amount); }
    void eraseCanvas() override { calls << QStringLiteral("erase"); }
    QStringList calls;
};

class Canvas : public testing::Test
{
protected:
    Canvas() : view(QSize(200, 100))
    {
        view.setDelegate(&delegate);
        QSignalSpy ready(&view, &CanvasView::bitmapReady);
        EXPECT_TRUE(view.hasBitmap() || ready.wait(5000));
    }
    // The bitmap's pixel under a point of the view's own y-up coordinates.
    QColor pixel(double x, double y) const
    {
        return view.bitmap().pixelColor(int(x), view.bitmap().height() - 1 - int(y));
    }

    RecordingDelegate delegate;
    CanvasView view;
};

TEST_F(Canvas, BitmapIsOnePixelPerPointPremultipliedAndStartsClear)
{
    EXPECT_EQ(view.bitmap().size(), QSize(200, 100));
    EXPECT_EQ(view.bitmap().format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(pixel(100, 50).alpha(), 0);
}

TEST_F(Canvas, AClickLeavesOneRoundDotAtItsYUpPlaceAndTheEraserClearsIt)
{
    view.setBrushColor(QColor(250, 97, 87));
    view.setBrushSize(10);
    QSignalSpy changed(&view, &CanvasView::bitmapChanged);
    view.mouseDown({30, 20});
    EXPECT_EQ(pixel(30, 20), QColor(250, 97, 87));
    EXPECT_EQ(pixel(30, 23), QColor(250, 97, 87));
    EXPECT_EQ(pixel(34, 24).alpha(), 0);  // a round dot, not a square
    EXPECT_EQ(pixel(30, 80).alpha(), 0);  // y counts up: nothing at the mirrored place
    ASSERT_EQ(changed.size(), 1);
    const QRect dirty = changed.front().front().toRect();
    EXPECT_TRUE(dirty.contains(QRect(25, 100 - 25, 10, 10)));
    EXPECT_LE(dirty.width(), 14);

    // The same point again changes nothing.
    view.mouseDragged({30, 20});
    EXPECT_EQ(changed.size(), 1);

    view.setTool(CanvasView::Tool::eraser);
    view.setBrushSize(30);
    view.mouseDown({30, 20});
    EXPECT_EQ(pixel(30, 20), QColor(0, 0, 0, 0));
    EXPECT_EQ(pixel(30, 20).alpha(), 0);
}

TEST_F(Canvas, ADragLaysItsStampsAlongThePath)
{
    view.setBrushColor(Qt::white);
    view.setBrushSize(4);
    view.mouseDown({10, 50});
    view.mouseDragged({190, 50});
    for (int x = 10; x <= 190; x += 7)
        EXPECT_EQ(pixel(x, 50), QColor(Qt::white)) << x;
    EXPECT_EQ(pixel(100, 60).alpha(), 0);
    EXPECT_EQ(view.opaqueRegion(view.rect()).boundingRect(), QRect(8, 100 - 52, 184, 4));
}

TEST_F(Canvas, KeysAndScrollingGoToTheDelegateWithoutModifiersAndCapsLock)
{
    const auto key = [&](int qtKey, const QString& text, quint32 nativeKeycode, quint32 nativeState) {
        QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, nativeKeycode, 0, nativeState, text);
        QCoreApplication::sendEvent(&view, &event);
    };
    key(Qt::Key_E, QStringLiteral("e"), 26, 0);              // X11 key code of "e"
    key(Qt::Key_Escape, QStringLiteral("\x1b"), 9, 0);
    key(Qt::Key_Backspace, QStringLiteral("\b"), 22, 0);
    key(Qt::Key_E, QStringLiteral("E"), 26, platform::kX11LockMask);  // Caps Lock, which Qt's modifiers leave out
    key(Qt::Key_BracketRight, QStringLiteral("]"), 35, platform::kX11Mod2Mask);  // Num Lock does not count
    EXPECT_EQ(delegate.calls, (QStringList{"segment 2", "segment 0", "erase", "increase 1"}));

    delegate.calls.clear();
    const auto wheel = [&](int angleY, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    };
    wheel(-15 * 120, Qt::ShiftModifier);
    wheel(120, Qt::ShiftModifier);
    wheel(120, Qt::NoModifier);
    wheel(120, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(delegate.calls, (QStringList{"increase 3", "decrease 0.5"}));
}

TEST(CanvasWithoutBitmap, StrokesAndErasingDoNothingBeforeTheBitmapArrives)
{
    CanvasView view(QSize(50, 50));
    if (view.hasBitmap())
        GTEST_SKIP() << "the bitmap was already there";
    view.mouseDown({10, 10});
    view.eraseBitmap();
    EXPECT_FALSE(view.hasBitmap());
    EXPECT_TRUE(view.opaqueRegion(view.rect()).isEmpty());
}

TEST(CanvasWithoutBitmap, ABitmapThatCannotBeMadeLeavesAnEmptyCanvas)
{
    // Larger than QImage allows: the allocation fails and the canvas takes the no-bitmap path.
    CanvasView view(QSize(70000, 70000));
    QTest::qWait(300);
    EXPECT_FALSE(view.hasBitmap());
    view.mouseDown({10, 10});
}

}  // namespace
