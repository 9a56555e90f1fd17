#include "app/capture/input/XRCursorSource.h"
#include "app/capture/input/XRFrameCursor.h"
#include "app/capture/input/XRSystemCursor.h"
#include "app/store/support/XRHostTime.h"
#include "platform/HostTime.h"
#include "platform/X11Cursor.h"
#include "tests/capture/X11TestScreen.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// A cursor sampled at `seconds` of host time.
XRCursor cursorAt(double seconds)
{
    platform::HostTime::setTestNow(std::uint64_t(seconds * kNanosPerSecond + 0.5));
    XRCursor cursor(QImage(4, 4, QImage::Format_ARGB32_Premultiplied), QPointF(1, 1), QRectF(0, 0, 4, 4), true, false);
    return cursor;
}

struct LookupCase {
    const char* name;
    std::vector<double> samples;
    double lookup;
    std::optional<double> expected;  // the answered sample's time
    std::vector<double> remaining;
};

class CursorSourceLookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(CursorSourceLookup, AnswersTheNearestSampleAndPrunes)
{
    const LookupCase& c = GetParam();
    platform::HostTime::ScopedTestClock clock({1, 1}, 0);
    XRCursorSource source([] { return [] { return std::optional<XRCursor>(); }; });
    for (double t : c.samples)
        source.addCursor(cursorAt(t));
    const std::optional<XRCursor> answer = source.cursorForHostTimestamp(c.lookup);
    ASSERT_EQ(answer.has_value(), c.expected.has_value());
    if (answer) {
        EXPECT_DOUBLE_EQ(answer->hostTimeSeconds(), *c.expected);
    }
    // What is left: look each remaining time up again from the start, after every sample.
    EXPECT_EQ(source.count(), c.remaining.size());
    if (!c.remaining.empty()) {
        EXPECT_DOUBLE_EQ(source.cursorForHostTimestamp(-1)->hostTimeSeconds(), c.remaining.front());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CursorSourceLookup,
    testing::Values(LookupCase{"TieGoesToTheEarlierSample", {1.0, 1.5}, 1.25, 1.0, {1.0, 1.5}},
                    LookupCase{"NearerLaterSampleAndPruning", {1.00, 1.02, 1.04}, 1.035, 1.04, {1.02, 1.04}},
                    LookupCase{"AfterEverySampleAnswersTheNewest", {1.0, 2.0, 3.0}, 9.0, 3.0, {1.0, 2.0, 3.0}},
                    LookupCase{"BeforeEverySampleAnswersTheOldest", {1.0, 2.0}, 0.5, 1.0, {1.0, 2.0}},
                    LookupCase{"ExactlyAtASampleAnswersIt", {1.0, 2.0, 3.0, 4.0}, 3.0, 3.0, {3.0, 4.0}},
                    LookupCase{"EmptySourceAnswersNothing", {}, 1.0, std::nullopt, {}}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(CursorSource, TheHundredAndTwentyFirstSamplePushesOutTheOldest)
{
    platform::HostTime::ScopedTestClock clock({1, 1}, 0);
    XRCursorSource source([] { return [] { return std::optional<XRCursor>(); }; });
    for (int i = 1; i <= 121; ++i)
        source.addCursor(cursorAt(i));
    source.addCursor(std::nullopt);
    EXPECT_EQ(source.count(), 120u);
    EXPECT_DOUBLE_EQ(source.cursorForHostTimestamp(0)->hostTimeSeconds(), 2.0);
}

TEST(CursorSource, SamplesSixtyTimesASecondOnItsOwnThread)
{
    std::atomic<int> samples{0};
    std::atomic<bool> onMainThread{false};
    const std::thread::id testThread = std::this_thread::get_id();
    XRCursorSource source([&] {
        return [&]() -> std::optional<XRCursor> {
            if (std::this_thread::get_id() == testThread)
                onMainThread = true;
            ++samples;
            return XRCursor();
        };
    });
    source.start();
    source.start();  // a second start changes nothing
    EXPECT_TRUE(source.isRecording());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    source.stop();
    EXPECT_FALSE(source.isRecording());
    const int taken = samples.load();
    // One at once, then one every 1/60 s: about 31 in half a second; a loaded machine misses some deadlines.
    EXPECT_GE(taken + int(source.missedTicks()), 25);
    EXPECT_LE(taken, 40);
    EXPECT_FALSE(onMainThread.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(samples.load(), taken) << "sampling went on after stop()";
}

// Properties as the session-driven stream attaches them.
QVariantMap propertiesWith(bool withVisible, bool withScale)
{
    QImage image(10, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QVariantMap properties{
        {MouseAndKeyboardPropertiesKeyCursorReference, XRFrameCursor::cursorReference(image, QPoint(2, 3))},
        {MouseAndKeyboardPropertiesKeyCursorPositionX, 100.0},
        {MouseAndKeyboardPropertiesKeyCursorPositionY, 50.0},
    };
    if (withVisible)
        properties.insert(MouseAndKeyboardPropertiesKeyCursorVisible, true);
    if (withScale)
        properties.insert(MouseAndKeyboardPropertiesKeyCursorScale, 2.0);
    return properties;
}

TEST(FrameCursor, PropertiesGiveAGlobalRectangleRelativeToTheCaptureRectangle)
{
    // Main display 1080 high: top-left y 50 with hot spot 3 and height 20 → global y = 1080 − 47 − 20 = 1013.
    const std::optional<XRCursor> cursor =
        XRFrameCursor::cursorForFrame(propertiesWith(true, false), 0, QRectF(0, 1000, 400, 80), nullptr, 1080);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->rect(), QRectF(98, 13, 10, 20));
    EXPECT_EQ(cursor->hotspot(), QPointF(2, 3));
    EXPECT_TRUE(cursor->isVisible());
    EXPECT_DOUBLE_EQ(cursor->scale(), 1.0);
    EXPECT_FALSE(cursor->isDrawnInFramebuffer());
    ASSERT_TRUE(cursor->image());

    QVariantMap withScale = propertiesWith(true, true);
    withScale.insert(MouseAndKeyboardPropertiesKeyCursorIsInFrameBuffer, true);
    const auto scaled = XRFrameCursor::cursorForFrame(withScale, 0, QRectF(0, 0, 2000, 2000), nullptr, 1080);
    ASSERT_TRUE(scaled);
    EXPECT_DOUBLE_EQ(scaled->scale(), 2.0);
    EXPECT_TRUE(scaled->isDrawnInFramebuffer());
}

TEST(FrameCursor, WithoutAVisibilityOrAnImageTheSourceAnswers)
{
    platform::HostTime::ScopedTestClock clock({1, 1}, 0);
    XRCursorSource source([] { return [] { return std::optional<XRCursor>(); }; });
    XRCursor sampled = cursorAt(5.0);
    sampled.setRect(QRectF(500, 500, 4, 4));
    source.addCursor(sampled);

    QVariantMap noImage = propertiesWith(true, false);
    noImage.insert(MouseAndKeyboardPropertiesKeyCursorReference, XRFrameCursor::cursorReference(QImage(), QPoint()));
    for (const QVariantMap& properties : {propertiesWith(false, false), noImage, QVariantMap()}) {
        const auto cursor = XRFrameCursor::cursorForFrame(properties, 5 * kNanosPerSecond, QRectF(400, 400, 200, 200),
                                                          &source, 1080);
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->rect(), QRectF(100, 100, 4, 4));
    }
    XRCursorSource empty([] { return [] { return std::optional<XRCursor>(); }; });
    EXPECT_FALSE(XRFrameCursor::cursorForFrame({}, 0, QRectF(0, 0, 10, 10), &empty, 1080));
}

TEST(SystemCursor, FollowsThePointerAndTheCursorImageOfTheTestServer)
{
    SKIP_WITHOUT_DISPLAY();
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    platform::Error error;
    auto system = XRSystemCursor::open(&error);
    ASSERT_TRUE(system) << error.description().toStdString();
    const double height = system->mainDisplayHeight();
    ASSERT_GT(height, 100);

    screen.setSolidCursor(3, 4, 0xffff, 0, 0);
    screen.warpPointer(200, 100);
    std::optional<XRCursor> cursor = system->currentSystemCursor();
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(cursor->image());
    EXPECT_EQ(cursor->hotspot(), QPointF(3, 4));
    EXPECT_EQ(cursor->rect(), QRectF(197, height - 96 - 8, 8, 8));
    EXPECT_EQ(cursor->location(), QPointF(200, height - 100));
    EXPECT_TRUE(cursor->isVisible());
    const QImage image = cursor->image()->representations().value(0);
    ASSERT_EQ(image.size(), QSize(8, 8));
    EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(255, 0, 0));

    // A new cursor: the server's serial changes, the cached image is replaced.
    screen.setSolidCursor(1, 2, 0, 0, 0xffff);
    screen.warpPointer(300, 250);
    cursor = system->currentSystemCursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->hotspot(), QPointF(1, 2));
    EXPECT_EQ(QColor(cursor->image()->representations().value(0).pixel(4, 4)), QColor(0, 0, 255));
    EXPECT_EQ(cursor->location(), QPointF(300, height - 250));

    // The property path of the same reading lands on the same global rectangle.
    const QVariantMap properties = system->currentMouseAndKeyboardProperties();
    EXPECT_EQ(properties.value(MouseAndKeyboardPropertiesKeyCursorPositionX).toDouble(), 300.0);
    EXPECT_EQ(properties.value(MouseAndKeyboardPropertiesKeyCursorPositionY).toDouble(), 250.0);
    const auto fromProperties =
        XRFrameCursor::cursorForFrame(properties, XRCurrentHostTime(), QRectF(0, 0, 1920, height), nullptr, height);
    ASSERT_TRUE(fromProperties);
    EXPECT_EQ(fromProperties->rect(), cursor->rect());

    // The sampling thread records the same cursor.
    XRCursorSource source;
    source.start();
    // The thread's first sample waits for its own connection, which a loaded or sanitized build makes slow.
    for (int waited = 0; source.count() == 0 && waited < 5000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.stop();
    ASSERT_GT(source.count(), 0u);
    const auto sampled = source.cursorForHostTimestamp(XRCurrentHostSeconds());
    ASSERT_TRUE(sampled);
    EXPECT_EQ(sampled->location(), QPointF(300, height - 250));
}

}  // namespace
