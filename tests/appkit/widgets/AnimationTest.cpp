#include "AppKitTestSupport.h"

#include "appkit/MVAnimation.h"
#include "appkit/TimingCurves.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace appkit;

struct CurveCase
{
    const char* name;
    double (*curve)(double);
    double t;
    double expected;
};
class TimingCurveValues : public testing::TestWithParam<CurveCase> {};

TEST_P(TimingCurveValues, MatchTheirPolynomials)
{
    EXPECT_NEAR(GetParam().curve(GetParam().t), GetParam().expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, TimingCurveValues,
    testing::Values(CurveCase{"EaseInQuarter", MVEaseIn, 0.25, 0.15625}, CurveCase{"EaseOutQuarter", MVEaseOut, 0.25, 0.15625},
                    CurveCase{"EaseInOutQuarter", MVEaseInOut, 0.25, 0.15625}, CurveCase{"EaseInOutEnd", MVEaseInOut, 1, 1},
                    CurveCase{"EaseCurveHalf", MVEaseCurve, 0.5, 0.5375}, CurveCase{"EaseCurveEnd", MVEaseCurve, 1.0, 1.0},
                    CurveCase{"EaseCurveStart", MVEaseCurve, 0, 0}),
    [](const testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

TEST(TimingCurves, CubicCurveIgnoresTheControlPointsX)
{
    for (double x : {0.0, 0.3, 5.0}) {
        EXPECT_DOUBLE_EQ(MVCubicBezierCurve(x, 0, 1 - x, 1, 0), 0);
        EXPECT_DOUBLE_EQ(MVCubicBezierCurve(x, 0, 1 - x, 1, 0.5), 0.5);
        EXPECT_DOUBLE_EQ(MVCubicBezierCurve(x, 0, 1 - x, 1, 1), 1);
    }
    EXPECT_NEAR(MVCubicBezierCurve(0, 0.1, 0, 1.0, 0.5), MVEaseCurve(0.5), 1e-12);
}

namespace {

class RecordingDelegate : public QObject, public MVAnimationDelegate
{
public:
    std::vector<float> progress;
    void animationDidSetCurrentProgress(MVAnimation*, float value) override { progress.push_back(value); }
};

}  // namespace

TEST(MVAnimation, FinishedComesOnceAfterTheLastProgressOnAFakeClock)
{
    test::application();
    ManualAnimationClock clock;
    MVAnimation animation(1.0, AnimationCurve::Linear);
    animation.setClock(&clock);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    std::vector<std::string> events;
    animation.startAnimation([&](float p) { events.push_back("p" + std::to_string(int(p * 100))); },
                             [&] { events.push_back("done"); });
    clock.advance(250);
    clock.advance(500);
    clock.advance(250);
    clock.advance(250);
    EXPECT_EQ(events, (std::vector<std::string>{"p25", "p75", "p100", "done"}));
    EXPECT_FALSE(animation.isAnimating());
}

TEST(MVAnimation, ASecondStartReplacesTheCallbacksAndAPlainStartStillTellsTheDelegate)
{
    test::application();
    ManualAnimationClock clock;
    MVAnimation animation(1.0, AnimationCurve::Linear);
    animation.setClock(&clock);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    int firstDone = 0, secondDone = 0;
    animation.startAnimation(nullptr, [&] { ++firstDone; });
    clock.advance(100);
    animation.startAnimation(nullptr, [&] { ++secondDone; });
    clock.advance(2000);
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);

    RecordingDelegate delegate;
    animation.setDelegate(&delegate);
    animation.startAnimation();
    clock.advance(500);
    animation.stopAnimation();
    clock.advance(1000);
    EXPECT_EQ(delegate.progress, std::vector<float>{0.5f});
    EXPECT_EQ(secondDone, 1);
}

TEST(MVAnimation, ADurationOfZeroEndsAtOnceAndABlockingRunReturnsWhenDone)
{
    test::application();
    ManualAnimationClock clock;
    MVAnimation instant(0.0, AnimationCurve::EaseIn);
    instant.setClock(&clock);
    bool done = false;
    instant.startAnimation(nullptr, [&] { done = true; });
    EXPECT_TRUE(done);

    MVViewAnimation resize(0.5, AnimationCurve::Linear);
    resize.setClock(&clock);
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    resize.setViewAnimations({ViewAnimation{&window, std::nullopt, QRect(100, 100, 400, 300)}});
    std::vector<QRect> frames;
    // The clock moves from inside the blocking run's event loop.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] { clock.advance(250); });
    driver.start(0);
    resize.startAnimation([&](float) { frames.push_back(window.geometry()); }, nullptr);
    driver.stop();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], QRect(100, 100, 300, 200));
    EXPECT_EQ(frames[1], QRect(100, 100, 400, 300));
}
