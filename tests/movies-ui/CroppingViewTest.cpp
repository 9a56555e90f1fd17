// Handle drags on the cropping view with the modifiers a person holds: Alt resizes about the centre, Shift keeps
// the frame's shape, and no drag leaves the recorded frame or goes below the smallest crop.

#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRCroppingView.h"

#include <QMouseEvent>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The view shows a 640 × 360 recording at one point per pixel, cropped to its middle half.
class CroppingViewDrag : public testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(640, 360);
        view.setFullSize(QSize(640, 360));
        view.setMovieRect(QRectF(0, 0, 640, 360));
        view.setCrop(xrcropping::cropForRect({160, 90, 320, 180}, QSize(640, 360)));
    }
    // Drags `handle` by `offset` (points, y up) in three steps, holding `modifiers` throughout.
    XRCropRect drag(std::uint32_t handle, QPointF offset, Qt::KeyboardModifiers modifiers)
    {
        const QRectF h = xrcropping::handleRect(handle, view.cropRectInView());
        const QPointF start(h.center().x(), view.height() - h.center().y());
        const QPointF down(offset.x(), -offset.y());
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, modifiers);
        for (int i = 1; i <= 3; ++i)
            send(QEvent::MouseMove, start + down * i / 3, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, start + down, Qt::NoButton, modifiers);
        const XRCropRect r = view.crop()->cropRect();
        return view.crop()->mode() == XRMovieCropModeNone ? XRCropRect{0, 0, 640, 360} : r;
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(&view, &event);
    }
    XRCroppingView view;
};

struct DragCase {
    const char* what;
    std::uint32_t handle;
    QPointF offset;
    Qt::KeyboardModifiers modifiers;
    XRCropRect expected;
};

void PrintTo(const DragCase& c, std::ostream* out)
{
    *out << c.what;
}

class CroppingViewHandleDrags : public CroppingViewDrag, public testing::WithParamInterface<DragCase> {};

TEST_P(CroppingViewHandleDrags, GiveTheRectangleOfTheSharedResizeRules)
{
    const DragCase& c = GetParam();
    EXPECT_EQ(drag(c.handle, c.offset, c.modifiers), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Drags, CroppingViewHandleDrags,
    testing::Values(
        DragCase{"right edge out", 2, {40, 0}, Qt::NoModifier, {160, 90, 360, 180}},
        DragCase{"right edge out about the centre", 2, {40, 0}, Qt::AltModifier, {120, 90, 400, 180}},
        DragCase{"top edge up about the centre", 1, {0, 30}, Qt::AltModifier, {160, 60, 320, 240}},
        DragCase{"right edge past the frame", 2, {1000, 0}, Qt::NoModifier, {160, 90, 480, 180}},
        DragCase{"centred past the frame stops at the nearer side", 8, {-500, 0}, Qt::AltModifier, {0, 90, 640, 180}},
        DragCase{"left edge over the right one stops at the smallest crop", 8, {600, 0}, Qt::NoModifier,
                 {440, 90, 40, 180}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(CroppingViewDrag, ShiftKeepsTheFramesShapeWithTheOppositeCornerInPlace)
{
    // Bottom-right pulled right and down: the top-left corner (160, 270 from the bottom) stays.
    const XRCropRect r = drag(6, {96, -10}, Qt::ShiftModifier);
    EXPECT_EQ(r.x, 160);
    EXPECT_NEAR(r.y + r.height, 270, 1);
    EXPECT_GT(r.width, 320);
    EXPECT_NEAR(double(r.width) / r.height, 16.0 / 9.0, 0.02) << r.width << " × " << r.height;
}

}  // namespace
