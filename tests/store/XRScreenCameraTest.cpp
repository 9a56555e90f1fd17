#include "app/store/model/XRScreenCamera.h"

#include "foundation/MVGeometry.h"

#include <gtest/gtest.h>

namespace {

XRScreenCamera camera640(std::int32_t mode)
{
    XRScreenCamera camera({640, 480}, 0, 0, 1920, 1080);
    camera.setMode(mode);
    return camera;
}

void expectRect(const QRectF& actual, double x, double y, double w, double h)
{
    EXPECT_TRUE(NSEqualRects(actual, QRectF(x, y, w, h)))
        << "got (" << actual.x() << ", " << actual.y() << ", " << actual.width() << ", " << actual.height() << ")";
}

struct MoveCase {
    const char* name;
    std::int32_t mode;
    QRectF start;   // placed with setBounds before the update
    QPointF mouse;
    QRectF expected;  // bounds() after one update at time 0 (no time passes)
};

class XRScreenCameraMove : public testing::TestWithParam<MoveCase> {};

TEST_P(XRScreenCameraMove, MovesByItsMode)
{
    XRScreenCamera camera = camera640(GetParam().mode);
    camera.setBounds(GetParam().start, {}, 0.0);
    camera.updateBounds(0.0, GetParam().mouse);
    const QRectF& e = GetParam().expected;
    expectRect(camera.bounds(), e.x(), e.y(), e.width(), e.height());
}

const QRectF kLazyStart(100, 100, 640, 480);

INSTANTIATE_TEST_SUITE_P(
    Modes, XRScreenCameraMove,
    testing::Values(
        MoveCase{"FollowNearOrigin", XRCameraModeFollowCursor, {}, {100, 100}, {0, 0, 640, 480}},
        MoveCase{"FollowNearFarCorner", XRCameraModeFollowCursor, {}, {1900, 1000}, {1280, 600, 640, 480}},
        MoveCase{"FollowKeepsFractions", XRCameraModeFollowCursor, {}, {1000.6, 500.2}, {680.6, 260.2, 640, 480}},
        MoveCase{"ScaledAtLeftEdge", XRCameraModeScaledScreenFollowCursor, {}, {0, 0}, {0, 0, 640, 480}},
        MoveCase{"ScaledAtRightEdge", XRCameraModeScaledScreenFollowCursor, {}, {1920, 1080}, {1280, 600, 640, 480}},
        MoveCase{"ScaledInTheMiddle", XRCameraModeScaledScreenFollowCursor, {}, {960, 540}, {640, 300, 640, 480}},
        MoveCase{"LazyInsideMarginsStays", XRCameraModeLazyFollowCursor, kLazyStart, {500, 300}, kLazyStart},
        MoveCase{"LazyJustInsideLeftMargin", XRCameraModeLazyFollowCursor, kLazyStart, {200, 300}, kLazyStart},
        MoveCase{"LazyLeftMarginPulls", XRCameraModeLazyFollowCursor, kLazyStart, {150, 300}, {54, 100, 640, 480}},
        MoveCase{"LazyRightMarginPushes", XRCameraModeLazyFollowCursor, kLazyStart, {700, 300}, {156, 100, 640, 480}},
        MoveCase{"LazyStopsAtTheBounds", XRCameraModeLazyFollowCursor, kLazyStart, {10, 10}, {0, 0, 640, 480}},
        MoveCase{"SmoothCentredMouseStays", XRCameraModeSmoothFollowCursor, {100, 100, 640, 480}, {420, 340},
                 {100, 100, 640, 480}},
        // Without time passing the camera moves only as far as needed to contain the mouse.
        MoveCase{"SmoothZeroDeltaContains", XRCameraModeSmoothFollowCursor, {100, 100, 640, 480}, {900, 50},
                 {260, 50, 640, 480}},
        MoveCase{"FixedStays", XRCameraModeFixed, {5, 6, 640, 480}, {900, 900}, {5, 6, 640, 480}},
        MoveCase{"UnknownModeStays", 9, {5, 6, 640, 480}, {900, 900}, {5, 6, 640, 480}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST(XRScreenCamera, CurrentBoundsRoundsTheOrigin)
{
    XRScreenCamera camera = camera640(XRCameraModeFollowCursor);
    camera.updateBounds(0.0, {1000.6, 500.2});
    expectRect(camera.currentBounds(), 681, 260, 640, 480);
}

TEST(XRScreenCamera, CameraLargerThanTheBoundsTakesTheBoundsSize)
{
    for (std::int32_t mode : {0, 1, 2, 3, 4}) {
        XRScreenCamera camera({3000, 2000}, 0, 0, 1920, 1080);
        camera.setMode(mode);
        camera.setBounds(QRectF(-50, 20, 3000, 2000), {}, 0.0);
        camera.updateBounds(1.0, {500, 500});
        expectRect(camera.currentBounds(), 0, 0, 1920, 1080);
    }
}

TEST(XRScreenCamera, NaturalBoundsCentreOnWholeUnits)
{
    XRScreenCamera camera = camera640(XRCameraModeFixed);
    expectRect(camera.naturalBoundsForMouseLocation({1000.6, 500.4}), 681, 260, 640, 480);
    expectRect(camera.naturalBoundsForMouseLocation({10, 10}), 0, 0, 640, 480);
}

TEST(XRScreenCamera, SmoothGlidesAtTopSpeedWhenTheMouseIsAtTheEdge)
{
    XRScreenCamera camera({100, 100}, 0, 0, 1000, 1000);
    camera.setMode(XRCameraModeSmoothFollowCursor);
    camera.setBounds(QRectF(0, 0, 100, 100), {}, 2.0);
    // The mouse at the right edge is half a camera width from the centre: the curve gives the full 1000 units/s.
    camera.updateBounds(2.1, {100, 50});
    expectRect(camera.bounds(), 100, 0, 100, 100);
    // Near the centre it is slow: curve(0.02) = ((0.02 - 1)^3 + 1) × 1000 ≈ 58.8 units/s, rounded after the step.
    camera.setBounds(QRectF(0, 0, 100, 100), {}, 0.0);
    camera.updateBounds(1.0, {51, 50});
    expectRect(camera.bounds(), 59, 0, 100, 100);
}

TEST(XRScreenCamera, FixedModeUpdatesOnlyTheTime)
{
    XRScreenCamera camera = camera640(XRCameraModeFixed);
    camera.setBounds(QRectF(100, 100, 640, 480), {}, 1.0);
    camera.updateBounds(5.0, {1900, 1000});
    expectRect(camera.bounds(), 100, 100, 640, 480);
    EXPECT_EQ(camera.timeOfLastUpdate(), 5.0);
    // Switching to smooth measures its step from that update: 0.1 s at most 1000 units/s plus containment.
    camera.setMode(XRCameraModeSmoothFollowCursor);
    camera.updateBounds(5.1, {420, 340});
    expectRect(camera.bounds(), 100, 100, 640, 480);
}

struct MouseCase {
    const char* name;
    std::int32_t mode;
    QPointF mouse;
    QRectF bounds;
    QPointF expected;
};

class XRScreenCameraMouse : public testing::TestWithParam<MouseCase> {};

TEST_P(XRScreenCameraMouse, PlacesTheMouseForTheBounds)
{
    const XRScreenCamera camera = camera640(GetParam().mode);
    const QPointF actual = camera.mouseLocationForBounds(GetParam().mouse, GetParam().bounds);
    EXPECT_EQ(actual.x(), GetParam().expected.x());
    EXPECT_EQ(actual.y(), GetParam().expected.y());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, XRScreenCameraMouse,
    testing::Values(
        MouseCase{"FollowMiddle", XRCameraModeFollowCursor, {5, 5}, {100.5, 100.5, 640, 480}, {420, 340}},
        MouseCase{"SmoothMiddle", XRCameraModeSmoothFollowCursor, {5, 5}, {100, 100, 640, 480}, {420, 340}},
        MouseCase{"LazyClampsLow", XRCameraModeLazyFollowCursor, {5, 5}, {100, 100, 640, 480}, {196, 172}},
        MouseCase{"LazyClampsHigh", XRCameraModeLazyFollowCursor, {1000, 1000}, {100, 100, 640, 480}, {644, 508}},
        MouseCase{"LazyKeepsInside", XRCameraModeLazyFollowCursor, {300, 300}, {100, 100, 640, 480}, {300, 300}},
        MouseCase{"ScaledInvertsTheUpdate", XRCameraModeScaledScreenFollowCursor, {5, 5}, {640, 300, 640, 480},
                  {960, 540}},
        MouseCase{"ScaledFullSizeKeepsTheMouse", XRCameraModeScaledScreenFollowCursor, {7, 8},
                  {0, 0, 1920, 1080}, {7, 8}},
        MouseCase{"FixedKeepsTheMouse", XRCameraModeFixed, {7, 8}, {100, 100, 640, 480}, {7, 8}}),
    [](const testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

}  // namespace
