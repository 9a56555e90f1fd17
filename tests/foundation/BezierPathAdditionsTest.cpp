#include "foundation/BezierPathAdditions.h"

#include "platform/Exception.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace appkit;
using platform::BezierPath;

namespace {

BezierPath line(QPointF from, QPointF to, double width)
{
    BezierPath path;
    path.moveTo(from);
    path.lineTo(to);
    path.setLineWidth(width);
    return path;
}

// A white canvas whose painter draws in y-up coordinates, as an unflipped view does.
struct Canvas
{
    explicit Canvas(int size) : image(size, size, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.translate(0, size);
        painter.scale(1, -1);
    }
    // A pixel by its y-up position.
    QColor at(int x, int y)
    {
        if (painter.isActive())
            painter.end();
        return image.pixelColor(x, image.height() - 1 - y);
    }
    QImage image;
    QPainter painter;
};

bool isDark(const QColor& color)
{
    return color.lightness() < 128;
}

}  // namespace

class RoundedRectCorners : public testing::TestWithParam<unsigned> {};

// Each bit rounds the one corner it names, y up: 1 (minX, minY), 2 (maxX, minY), 4 (maxX, maxY), 8 (minX, maxY).
TEST_P(RoundedRectCorners, RoundsExactlyTheCornersOfTheMask)
{
    const unsigned mask = GetParam();
    const QRectF rect(0, 0, 100, 50);
    const BezierPath path = bezierPathWithRoundedRect(rect, mask, 10);
    const QPointF corners[] = {{0.5, 0.5}, {99.5, 0.5}, {99.5, 49.5}, {0.5, 49.5}};
    for (int bit = 0; bit < 4; ++bit) {
        const bool rounded = mask & (1u << bit);
        EXPECT_EQ(path.painterPath().contains(corners[bit]), !rounded) << "mask " << mask << " corner bit " << bit;
    }
    EXPECT_TRUE(path.painterPath().contains(QPointF(50, 25)));
    EXPECT_EQ(path.bounds(), rect);
}
INSTANTIATE_TEST_SUITE_P(EveryMask, RoundedRectCorners, testing::Range(0u, 16u));

TEST(BezierPathAdditions, RoundedRectStartsPastTheFirstCornerAndLeavesTheRadiusUnclamped)
{
    const BezierPath one = bezierPathWithRoundedRect(QRectF(10, 20, 100, 50), kCornerMinXMinY, 10);
    EXPECT_EQ(QPointF(one.painterPath().elementAt(0)), QPointF(20, 20));
    EXPECT_EQ(one.elementCount(), 1 + 3 + 1 + 3);  // move, corners 2 to 8 as lines, line and arc back to the start

    // A partial mask keeps a radius larger than half a side; the full mask clamps it like a plain rounded rectangle.
    const BezierPath big = bezierPathWithRoundedRect(QRectF(0, 0, 40, 40), kCornerMaxXMinY, 30);
    EXPECT_FALSE(big.painterPath().contains(QPointF(39, 1)));
    EXPECT_FALSE(big.painterPath().contains(QPointF(30, 5)));
    const BezierPath all = bezierPathWithRoundedRect(QRectF(0, 0, 40, 40), kAllCorners, 30);
    EXPECT_TRUE(all.painterPath().contains(QPointF(20, 20)));
    EXPECT_EQ(all.bounds(), QRectF(0, 0, 40, 40));
}

TEST(BezierPathAdditions, InsetShrinksTheRectangleAndTheRadiusAndANegativeInsetGrowsThem)
{
    const QRectF rect(0, 0, 100, 50);
    EXPECT_EQ(bezierPathInset(2, rect, 1, 10).painterPath(),
              bezierPathWithRoundedRect(QRectF(2, 2, 96, 46), 1, 8).painterPath());
    EXPECT_EQ(bezierPathInset(-3, rect, 6, 10).painterPath(),
              bezierPathWithRoundedRect(QRectF(-3, -3, 106, 56), 6, 13).painterPath());
}

TEST(BezierPathAdditions, PathConversionKeepsElementsAndMakesQuadraticsExactCubics)
{
    QPainterPath quartz;
    quartz.moveTo(0, 0);
    quartz.quadTo(QPointF(30, 60), QPointF(90, 0));
    const BezierPath path = mv_bezierPathWithCGPath(&quartz);
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.painterPath().elementAt(1)), QPointF(20, 40));  // p0 + 2/3 (q − p0)
    EXPECT_EQ(QPointF(path.painterPath().elementAt(2)), QPointF(50, 40));  // p + 2/3 (q − p)
    EXPECT_EQ(path.windingRule(), BezierPath::WindingRule::NonZero);

    BezierPath own;
    own.moveTo(QPointF(0, 0));
    own.quadTo(QPointF(30, 60), QPointF(90, 0));
    EXPECT_EQ(own.painterPath(), path.painterPath());

    EXPECT_FALSE(mv_quartzPath(BezierPath()).has_value());
    ASSERT_TRUE(mv_quartzPath(path).has_value());
    EXPECT_EQ(*mv_quartzPath(path), path.painterPath());
}

TEST(BezierPathAdditions, NullPathsAndPaintersRaiseInternalInconsistency)
{
    try {
        mv_bezierPathWithCGPath(nullptr);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), QStringLiteral("CG path was nil in bezierPathWithCGPath"));
    }
    EXPECT_THROW(setQuartzPathInContext(BezierPath(), nullptr), platform::Exception);
}

TEST(BezierPathAdditions, FirstAndLastPoints)
{
    BezierPath moves;
    moves.moveTo(QPointF(1, 1));
    moves.moveTo(QPointF(2, 2));
    moves.lineTo(QPointF(3, 3));
    EXPECT_EQ(firstPoint(moves), QPointF(2, 2));
    EXPECT_EQ(lastPoint(moves), QPointF(3, 3));

    BezierPath closed;
    closed.moveTo(QPointF(5, 5));
    closed.lineTo(QPointF(10, 5));
    closed.lineTo(QPointF(10, 10));
    closed.closePath();
    EXPECT_EQ(lastPoint(closed), QPointF(5, 5));

    BezierPath curve;
    curve.moveTo(QPointF(0, 0));
    curve.curveTo(QPointF(9, 9), QPointF(1, 5), QPointF(5, 1));
    curve.moveTo(QPointF(20, 20));
    EXPECT_EQ(lastPoint(curve), QPointF(9, 9));
}

TEST(BezierPathAdditionsDeathTest, PathsWithoutASegmentHaveNoValidPoint)
{
    BezierPath onlyMoves;
    onlyMoves.moveTo(QPointF(1, 1));
    EXPECT_DEATH(firstPoint(onlyMoves), "no valid point");
    EXPECT_DEATH(lastPoint(BezierPath()), "no valid point");
}

struct StrokeCase
{
    const char* name;
    BezierPath::LineCap cap;
    QList<double> dash;
    double width;
    QRectF expectedBounds;
    std::vector<QPointF> inside;
    std::vector<QPointF> outside;
};
class StrokedPathCases : public testing::TestWithParam<StrokeCase> {};

TEST_P(StrokedPathCases, OutlinesTheStrokeWithItsSettings)
{
    const StrokeCase& c = GetParam();
    BezierPath path = line(QPointF(0, 0), QPointF(20, 0), c.width);
    path.setLineCapStyle(c.cap);
    path.setLineDash(c.dash, 0);
    const BezierPath outline = strokedPath(path);
    const QRectF bounds = outline.bounds();
    EXPECT_NEAR(bounds.left(), c.expectedBounds.left(), 0.01);
    EXPECT_NEAR(bounds.right(), c.expectedBounds.right(), 0.01);
    EXPECT_NEAR(bounds.top(), c.expectedBounds.top(), 0.01);
    EXPECT_NEAR(bounds.bottom(), c.expectedBounds.bottom(), 0.01);
    for (QPointF point : c.inside)
        EXPECT_TRUE(outline.painterPath().contains(point)) << point.x() << "," << point.y();
    for (QPointF point : c.outside)
        EXPECT_FALSE(outline.painterPath().contains(point)) << point.x() << "," << point.y();
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, StrokedPathCases,
    testing::Values(
        StrokeCase{"Butt", BezierPath::LineCap::Butt, {}, 2, QRectF(0, -1, 20, 2), {{10, 0.5}}, {{-0.5, 0}}},
        StrokeCase{"Round", BezierPath::LineCap::Round, {}, 2, QRectF(-1, -1, 22, 2), {{-0.5, 0}}, {}},
        StrokeCase{"Square", BezierPath::LineCap::Square, {}, 2, QRectF(-1, -1, 22, 2), {{-0.9, 0.9}}, {}},
        // Dashes are in the path's units, not in line widths.
        StrokeCase{"Dashed", BezierPath::LineCap::Butt, {4, 4}, 2, QRectF(0, -1, 20, 2), {{2, 0}, {10, 0}, {18, 0}},
                   {{6, 0}, {14, 0}}},
        // An odd pattern repeats with painted and unpainted swapped: 0-3 on, 3-6 off, 6-9 on ...
        StrokeCase{"OddDash", BezierPath::LineCap::Butt, {3}, 2, QRectF(0, -1, 20, 2), {{1, 0}, {7, 0}, {13, 0}},
                   {{4, 0}, {10, 0}}},
        // A long pattern is kept whole: the eleventh stretch on and the twelfth off still count.
        StrokeCase{"LongDash", BezierPath::LineCap::Butt, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2},
                   2, QRectF(0, -1, 18, 2), {{0.5, 0}, {16.5, 0}, {17.5, 0}}, {{15.5, 0}, {19, 0}}},
        // A pattern of zeros would never advance; it strokes solid.
        StrokeCase{"ZeroDash", BezierPath::LineCap::Butt, {0, 0}, 2, QRectF(0, -1, 20, 2), {{5, 0}, {15, 0}}, {}},
        // A hairline is outlined one unit wide, never answered with the centre line itself.
        StrokeCase{"Hairline", BezierPath::LineCap::Butt, {}, 0, QRectF(0, -0.5, 20, 1), {{10, 0.25}}, {}}),
    [](const testing::TestParamInfo<StrokeCase>& info) { return std::string(info.param.name); });

TEST(BezierPathAdditions, StrokedPathHonoursTheJoinAndMiterLimit)
{
    // A right angle: the miter reaches √2 line widths from the corner, so a limit of 1.5 keeps it and 1.3 bevels.
    BezierPath corner;
    corner.moveTo(QPointF(0, 0));
    corner.lineTo(QPointF(20, 0));
    corner.lineTo(QPointF(20, 20));
    corner.setLineWidth(4);
    corner.setMiterLimit(1.5);
    EXPECT_TRUE(strokedPath(corner).painterPath().contains(QPointF(21.9, -1.9)));
    corner.setMiterLimit(1.3);
    EXPECT_FALSE(strokedPath(corner).painterPath().contains(QPointF(21.9, -1.9)));
    corner.setLineJoinStyle(BezierPath::LineJoin::Round);
    EXPECT_FALSE(strokedPath(corner).painterPath().contains(QPointF(21.9, -1.9)));
    EXPECT_TRUE(strokedPath(corner).painterPath().contains(QPointF(21.3, -1.3)));
}

TEST(BezierPathAdditions, StrokedPathGivesTheSameOutlineOnManyThreadsAtOnce)
{
    BezierPath path = bezierPathWithRoundedRect(QRectF(0, 0, 80, 40), 5, 8);
    path.setLineWidth(3);
    path.setLineDash({5, 2, 1, 2}, 1);
    const QPainterPath expected = strokedPath(path).painterPath();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (strokedPath(path).painterPath() != expected)
                    ++mismatches[static_cast<size_t>(t)];
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(BezierPathAdditions, StrokeInsideAndOutsideKeepTheWholeLineOnOneSide)
{
    BezierPath square = BezierPath::rect(QRectF(10, 10, 20, 20));
    square.setLineWidth(4);
    {
        Canvas canvas(40);
        canvas.painter.setPen(QPen(Qt::black));
        strokeInside(square, canvas.painter);
        EXPECT_TRUE(isDark(canvas.at(11, 20)));
        EXPECT_TRUE(isDark(canvas.at(13, 20)));
        EXPECT_FALSE(isDark(canvas.at(8, 20)));
        EXPECT_FALSE(isDark(canvas.at(15, 20)));
    }
    {
        Canvas canvas(40);
        canvas.painter.setPen(QPen(Qt::black));
        strokeOutside(square, canvas.painter);
        EXPECT_TRUE(isDark(canvas.at(8, 20)));
        EXPECT_TRUE(isDark(canvas.at(6, 20)));
        EXPECT_FALSE(isDark(canvas.at(11, 20)));
        EXPECT_FALSE(isDark(canvas.at(4, 20)));
    }
    EXPECT_EQ(square.lineWidth(), 4);
}

TEST(BezierPathAdditions, ShadowMarginIsTwiceTheBlurAtLeastFive)
{
    EXPECT_EQ(shadowMargin(2), 5);
    EXPECT_EQ(shadowMargin(2.5), 5);
    EXPECT_EQ(shadowMargin(3), 6);
    EXPECT_EQ(shadowWithColor(Qt::red, 3, QSizeF(1, -2)), (Shadow{Qt::red, 3, QSizeF(1, -2)}));
}

TEST(BezierPathAdditions, InnerAndOuterShadowsFallOnlyOnTheirSide)
{
    const BezierPath square = BezierPath::rect(QRectF(20, 20, 40, 40));
    const Shadow shadow = shadowWithColor(Qt::black, 4, QSizeF(0, 0));
    {
        Canvas canvas(80);
        drawInnerShadow(square, canvas.painter, shadow);
        EXPECT_LT(canvas.at(21, 40).lightness(), 200);   // just inside the left edge
        EXPECT_EQ(canvas.at(40, 40), QColor(Qt::white));  // the middle is untouched
        EXPECT_EQ(canvas.at(18, 40), QColor(Qt::white));  // nothing falls outside
    }
    {
        Canvas canvas(80);
        drawOuterShadow(square, canvas.painter, shadow);
        EXPECT_LT(canvas.at(18, 40).lightness(), 200);
        EXPECT_EQ(canvas.at(21, 40), QColor(Qt::white));
        EXPECT_EQ(canvas.at(40, 40), QColor(Qt::white));
    }
    {
        // An offset moves the shadow up in y-up coordinates: more falls above the shape than below it.
        Canvas canvas(80);
        drawShadow(canvas.painter, square.painterPath(), shadowWithColor(Qt::black, 2, QSizeF(0, 6)));
        EXPECT_LT(canvas.at(40, 63).lightness(), 128);
        EXPECT_EQ(canvas.at(40, 15), QColor(Qt::white));
    }
}

namespace {

[[noreturn]] void checkTextOutlines()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "text";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    const BezierPath text = bezierPathWithString(QStringLiteral("H"), font);
    const QRectF first = text.bounds();
    bool ok = !text.isEmpty() && first.bottom() > 10 && first.top() >= -0.5 && first.left() >= 0;
    BezierPath more;
    more.moveTo(QPointF(100, 50));
    appendBezierPathWithString(more, QStringLiteral("H"), font);
    ok = ok && more.bounds().left() >= 100 && more.bounds().top() >= 49.5;
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

}  // namespace

TEST(BezierPathAdditionsDeathTest, TextOutlinesStandOnTheBaselineUpwardsAndContinue)
{
    EXPECT_EXIT(checkTextOutlines(), testing::ExitedWithCode(0), "");
}
