#include "app/recording-ui/geometry/XRResizeRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace xrgeometry;

namespace {

struct ResizeCase {
    const char* name;
    std::uint32_t handle;
    QPointF offset;
    QRectF start;
    QRectF bounds;
    bool integral, fromCenter, keepAspect;
    double aspect;
    QRectF expected;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

const QRectF kStart(100, 100, 200, 100);
const QRectF kBounds(0, 0, 1000, 800);

class XRResizeRectRows : public testing::TestWithParam<ResizeCase> {};

TEST_P(XRResizeRectRows, GivesTheRectangleOfTheDrag)
{
    const ResizeCase& c = GetParam();
    XRResizeOptions options;
    options.minimumSize = QSizeF(40, 40);
    options.bounds = c.bounds;
    options.integral = c.integral;
    options.fromCenter = c.fromCenter;
    options.keepAspectRatio = c.keepAspect;
    options.aspectRatio = c.aspect;
    const QRectF result = XRResizeRect(c.handle, c.offset, c.start, options);
    EXPECT_DOUBLE_EQ(result.x(), c.expected.x());
    EXPECT_DOUBLE_EQ(result.y(), c.expected.y());
    EXPECT_DOUBLE_EQ(result.width(), c.expected.width());
    EXPECT_DOUBLE_EQ(result.height(), c.expected.height());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XRResizeRectRows,
    testing::Values(
        ResizeCase{"right", 2, {50, 0}, kStart, kBounds, false, false, false, 1, {100, 100, 250, 100}},
        // The height follows the width about the left edge's midpoint.
        ResizeCase{"rightWithAspect", 2, {50, 0}, kStart, kBounds, false, false, true, 2, {100, 87.5, 250, 125}},
        // Rounded first, then put back on the anchor: the result need not be whole.
        ResizeCase{"rightWithAspectIntegral", 2, {50, 0}, kStart, kBounds, true, false, true, 2, {100, 87.5, 250, 125}},
        ResizeCase{"rightStopsAtTheMinimum", 2, {-500, 0}, kStart, kBounds, false, false, false, 1, {100, 100, 40, 100}},
        ResizeCase{"topRightReachesTheBounds", 3, {5000, 5000}, kStart, kBounds, false, false, false, 1,
                   {100, 100, 900, 700}},
        ResizeCase{"topFromTheCentre", 1, {0, 10}, kStart, kBounds, false, true, false, 1, {100, 90, 200, 120}},
        // About the centre the smaller room (100 below) limits both edges.
        ResizeCase{"topFromTheCentreLimited", 1, {0, 200}, kStart, kBounds, false, true, false, 1, {100, 0, 200, 300}},
        ResizeCase{"cornerWithAspectInASquareBox", 3, {5000, 5000}, {0, 0, 160, 90}, {0, 0, 1000, 1000}, false, false,
                   true, 16.0 / 9.0, {0, 0, 1000, 562.5}},
        // Not a handle: rounded, and moved so the bottom-right corner stays.
        ResizeCase{"notAHandle", 5, {30, 30}, {100.25, 100.25, 200.5, 100}, kBounds, true, false, false, 1,
                   {99.75, 100.25, 201, 100}},
        // A minimum beyond the room: the top edge keeps the minimum, the bottom edge the room.
        ResizeCase{"minimumBeyondTheRoomTop", 1, {0, 0}, {0, 0, 20, 20}, {0, 0, 30, 30}, false, false, false, 1,
                   {0, 0, 20, 40}},
        ResizeCase{"minimumBeyondTheRoomBottom", 4, {0, 0}, {0, 0, 20, 20}, {0, 0, 30, 30}, false, false, false, 1,
                   {0, 0, 20, 20}},
        ResizeCase{"leftPastTheBounds", 8, {-500, 0}, kStart, kBounds, false, false, false, 1, {0, 100, 300, 100}},
        ResizeCase{"bottomLeftCornerAcrossTheAnchor", 12, {400, 400}, kStart, kBounds, false, false, false, 1,
                   {260, 160, 40, 40}}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST(XRResizeRectHelpers, HandlePointsAndMovesAgree)
{
    const QRectF r(10, 20, 40, 30);
    for (const std::uint32_t handle : {1u, 2u, 3u, 4u, 6u, 8u, 9u, 12u}) {
        const QPointF target(500, 700);
        const QRectF moved = CGRectMoveHandle(handle, target, r);
        EXPECT_EQ(CGRectPointForHandle(handle, moved), target) << handle;
        EXPECT_EQ(moved.size(), r.size());
        EXPECT_EQ(oppositeHandle(oppositeHandle(handle)), handle);
    }
    EXPECT_EQ(CGRectMoveHandle(5, {500, 700}, r), r);
    for (const std::uint32_t notAHandle : {0u, 5u, 7u, 10u, 11u, 13u, 99u})
        EXPECT_EQ(oppositeHandle(notAHandle), std::uint32_t(XRRectHandleBottomRight)) << notAHandle;
    EXPECT_EQ(CGSizeWithAspectRatioAndMaxSize(2, 100, 100), QSizeF(100, 50));
    EXPECT_EQ(CGSizeWithAspectRatioAndMaxSize(0.5, 100, 100), QSizeF(50, 100));
    // The far edges lie outside.
    EXPECT_TRUE(contains(r, {10, 20}));
    EXPECT_FALSE(contains(r, {50, 20}));
    EXPECT_FALSE(contains(r, {10, 50}));
}

// Over many random drags: the anchor stays, the result stays inside the bounds, keeps the minimum and the aspect.
TEST(XRResizeRectProperties, AnchorBoundsMinimumAndAspectHold)
{
    std::mt19937 random(20261219);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::uint32_t handles[] = {1, 2, 3, 4, 6, 8, 9, 12};
    const QRectF bounds(0, 0, 1920, 1080);
    for (int i = 0; i < 20000; ++i) {
        const double w = 40 + unit(random) * 800, h = 40 + unit(random) * 600;
        const QRectF start(unit(random) * (bounds.width() - w), unit(random) * (bounds.height() - h), w, h);
        const std::uint32_t handle = handles[i % 8];
        const QPointF offset((unit(random) - 0.5) * 4000, (unit(random) - 0.5) * 3000);
        XRResizeOptions options;
        options.minimumSize = QSizeF(40, 40);
        options.bounds = bounds;
        options.integral = random() % 2;
        options.fromCenter = random() % 2;
        options.keepAspectRatio = random() % 2;
        options.aspectRatio = w / h;
        const QRectF result = XRResizeRect(handle, offset, start, options);
        SCOPED_TRACE(testing::Message() << "case " << i << " handle " << handle << " F " << options.fromCenter
                                        << " K " << options.keepAspectRatio << " I " << options.integral);

        const QPointF anchorBefore = options.fromCenter ? QPointF(midX(start), midY(start))
                                                        : CGRectPointForHandle(oppositeHandle(handle), start);
        const QPointF anchorAfter = options.fromCenter ? QPointF(midX(result), midY(result))
                                                       : CGRectPointForHandle(oppositeHandle(handle), result);
        ASSERT_NEAR(anchorAfter.x(), anchorBefore.x(), 1e-6);
        ASSERT_NEAR(anchorAfter.y(), anchorBefore.y(), 1e-6);

        // Rounding before the placement may move an edge by up to a point.
        const double slack = options.integral ? 1.0 + 1e-6 : 1e-6;
        ASSERT_GE(minX(result), minX(bounds) - slack);
        ASSERT_GE(minY(result), minY(bounds) - slack);
        ASSERT_LE(maxX(result), maxX(bounds) + slack);
        ASSERT_LE(maxY(result), maxY(bounds) + slack);

        // The minimum fits the room whenever the start is at least the minimum about its anchor; skip the rare
        // starts the centre cannot grow from.
        const bool minimumFits = !options.fromCenter
                                 || (std::min(minX(start), maxX(bounds) - maxX(start)) * 2 + w >= 80
                                     && std::min(minY(start), maxY(bounds) - maxY(start)) * 2 + h >= 80);
        if (minimumFits && !options.keepAspectRatio) {
            ASSERT_GE(result.width(), 40 - slack);
            ASSERT_GE(result.height(), 40 - slack);
        }
        if (options.keepAspectRatio && result.height() > 0) {
            const double tolerance = options.integral ? 2.0 / std::min(result.width(), result.height()) * options.aspectRatio + 1e-3
                                                      : 1e-6;
            ASSERT_NEAR(result.width() / result.height(), options.aspectRatio, tolerance * std::max(1.0, options.aspectRatio));
        }
    }
}

}  // namespace
