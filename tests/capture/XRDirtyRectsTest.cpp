#include "app/capture/pacer/XRDirtyRects.h"

#include "foundation/MVGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using platform::PixelBuffer;
using platform::PixelFormat;

std::shared_ptr<PixelBuffer> filledBuffer(int width, int height, PixelFormat format = PixelFormat::BGRA32)
{
    auto buffer = PixelBuffer::create(width, height, format);
    for (int y = 0; y < height; ++y)
        std::memset(buffer->baseAddress() + y * buffer->bytesPerRow(), 0x40, buffer->bytesPerRow());
    return buffer;
}

std::shared_ptr<PixelBuffer> copyOf(const std::shared_ptr<PixelBuffer>& source)
{
    auto buffer = PixelBuffer::create(source->width(), source->height(), source->pixelFormat());
    std::memcpy(buffer->baseAddress(), source->baseAddress(), source->bytesPerRow() * source->height());
    return buffer;
}

// Changes one pixel (top-left origin).
void touch(const std::shared_ptr<PixelBuffer>& buffer, int x, int y)
{
    const int bytesPerPixel = buffer->pixelFormat() == PixelFormat::YUV422_2vuy ? 2 : 4;
    buffer->baseAddress()[y * buffer->bytesPerRow() + x * bytesPerPixel] ^= 0xFF;
}

std::string text(const std::vector<QRectF>& rects)
{
    std::string out;
    for (const QRectF& r : rects)
        out += "(" + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + "," +
               std::to_string(int(r.width())) + "," + std::to_string(int(r.height())) + ")";
    return out;
}

std::string text(const QList<QRectF>& rects)
{
    return text(std::vector<QRectF>(rects.begin(), rects.end()));
}

struct ScanCase {
    const char* name;
    PixelFormat format;
    int width, height;
    std::vector<std::pair<int, int>> changedPixels;
    const char* expected;
};

class XRGetDirtyRectsWholeBuffer : public testing::TestWithParam<ScanCase> {};

TEST_P(XRGetDirtyRectsWholeBuffer, FindsTheChangedTiles)
{
    const ScanCase& c = GetParam();
    auto previous = filledBuffer(c.width, c.height, c.format);
    auto current = copyOf(previous);
    for (auto [x, y] : c.changedPixels)
        touch(current, x, y);
    std::vector<QRectF> rects{QRectF(1, 2, 3, 4)};  // stale content is replaced
    const QRectF whole(0, 0, c.width, c.height);
    ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsBottomLeftOrigin, rects, whole, whole));
    EXPECT_EQ(text(rects), c.expected);
    EXPECT_EQ(previous->lockCount(), 0);
    EXPECT_EQ(current->lockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, XRGetDirtyRectsWholeBuffer,
    testing::Values(
        ScanCase{"Identical", PixelFormat::BGRA32, 200, 100, {}, ""},
        ScanCase{"OnePixel", PixelFormat::BGRA32, 200, 100, {{100, 10}}, "(64,0,64,64)"},
        ScanCase{"BottomRightCorner", PixelFormat::BGRA32, 200, 100, {{199, 99}}, "(192,64,8,36)"},
        ScanCase{"SideBySideIsOneRun", PixelFormat::BGRA32, 256, 128, {{10, 10}, {70, 10}}, "(0,0,128,64)"},
        ScanCase{"RunToTheCutLastColumn", PixelFormat::BGRA32, 200, 100, {{130, 5}, {199, 5}}, "(128,0,72,64)"},
        ScanCase{"StackedTilesCondense", PixelFormat::BGRA32, 256, 256, {{10, 10}, {10, 70}}, "(0,0,64,128)"},
        ScanCase{"FarApartStayTwo", PixelFormat::BGRA32, 1024, 1024, {{0, 0}, {1023, 1023}},
                 "(0,0,64,64)(960,960,64,64)"},
        ScanCase{"ArgbToo", PixelFormat::ARGB32, 200, 100, {{100, 10}}, "(64,0,64,64)"},
        ScanCase{"TwoVuyTiles", PixelFormat::YUV422_2vuy, 100, 64, {{40, 40}}, "(32,32,32,32)"},
        ScanCase{"TwoVuyCutColumn", PixelFormat::YUV422_2vuy, 100, 64, {{99, 0}}, "(96,0,4,32)"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(XRGetDirtyRects, AreaRectanglesFollowTheMode)
{
    auto previous = filledBuffer(256, 256);
    auto current = copyOf(previous);
    // The area is 128 × 128; in the current buffer it starts at column 128, row 0 (top-left).
    touch(current, 128 + 70, 0 + 5);
    std::vector<QRectF> rects;
    ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsTopLeftOrigin, rects, QRectF(128, 0, 128, 128),
                                QRectF(128, 0, 128, 128)));
    EXPECT_EQ(text(rects), "(64,0,64,64)");
    // The same area given with a bottom-left origin: y = 256 − 0 − 128.
    ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsBottomLeftOrigin, rects, QRectF(128, 128, 128, 128),
                                QRectF(128, 128, 128, 128)));
    EXPECT_EQ(text(rects), "(64,0,64,64)");
    // A change outside the area is not seen.
    ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsTopLeftOrigin, rects, QRectF(0, 0, 128, 128),
                                QRectF(0, 0, 128, 128)));
    EXPECT_EQ(text(rects), "");
}

TEST(XRGetDirtyRects, AreaOutsideEitherBufferFailsWithoutTouchingTheResult)
{
    auto previous = filledBuffer(256, 256);
    auto current = copyOf(previous);
    auto smaller = filledBuffer(128, 128);
    const std::vector<QRectF> stale{QRectF(1, 2, 3, 4)};
    struct Case {
        std::shared_ptr<PixelBuffer> current;
        QRectF previousRect, currentRect;
    };
    const Case cases[] = {
        {current, QRectF(200, 0, 128, 128), QRectF(200, 0, 128, 128)},  // past the right edge
        {current, QRectF(-1, 0, 128, 128), QRectF(0, 0, 128, 128)},     // before the left edge
        {current, QRectF(0, 0, 128, 300), QRectF(0, 0, 128, 300)},      // taller than the buffers
        {smaller, QRectF(0, 0, 256, 256), QRectF(0, 0, 256, 256)},      // whole-buffer shortcut, smaller current
        {smaller, QRectF(64, 0, 128, 64), QRectF(64, 0, 128, 64)},      // inside the previous only
    };
    for (const Case& c : cases) {
        std::vector<QRectF> rects = stale;
        EXPECT_FALSE(XRGetDirtyRects(previous, c.current, XRDirtyRectsTopLeftOrigin, rects, c.previousRect,
                                     c.currentRect));
        EXPECT_EQ(text(rects), text(stale));
        EXPECT_EQ(previous->lockCount(), 0);
        EXPECT_EQ(c.current->lockCount(), 0);
    }
}

// Random sizes, formats, areas and changes: whatever the finder merges, every changed pixel of the compared area
// lies inside a rectangle it returns, and no rectangle reaches outside the area.
TEST(XRGetDirtyRects, RectanglesCoverEveryChangedPixelOfRandomChanges)
{
    std::mt19937 random(20261218);
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 300; ++round) {
        const PixelFormat format = uniform(0, 3) == 0 ? PixelFormat::YUV422_2vuy : PixelFormat::BGRA32;
        const int bytesPerPixel = format == PixelFormat::YUV422_2vuy ? 2 : 4;
        // 2vuy holds two pixels per word: its widths and x offsets are even.
        const int step = format == PixelFormat::YUV422_2vuy ? 2 : 1;
        const int width = uniform(1, 330 / step) * step;
        const int height = uniform(1, 260);
        auto previous = filledBuffer(width, height, format);
        auto current = copyOf(previous);
        // The area: the whole buffer or a part of it at the same place in both buffers (top-left rectangles).
        QRect area(0, 0, width, height);
        if (uniform(0, 1) == 1) {
            const int w = uniform(1, width / step) * step;
            const int h = uniform(1, height);
            area = QRect(uniform(0, (width - w) / step) * step, uniform(0, height - h), w, h);
        }
        // Scattered single bytes (any byte of a pixel, the 32-bit alpha too) and a few filled blobs.
        auto change = [&](int x, int y, int byte) {
            current->baseAddress()[std::size_t(y) * current->bytesPerRow() + std::size_t(x) * bytesPerPixel + byte] ^=
                std::uint8_t(uniform(1, 255));
        };
        const int scattered = uniform(0, 12);
        for (int n = 0; n < scattered; ++n)
            change(uniform(0, width - 1), uniform(0, height - 1), uniform(0, bytesPerPixel - 1));
        const int blobs = uniform(0, 3);
        for (int n = 0; n < blobs; ++n) {
            const int x0 = uniform(0, width - 1), y0 = uniform(0, height - 1);
            const int x1 = std::min(width, x0 + uniform(1, 90)), y1 = std::min(height, y0 + uniform(1, 90));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    change(x, y, 0);
        }
        // What changed, pixel by pixel, inside the area (two changes of one byte may have cancelled out).
        std::vector<std::pair<int, int>> changed;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const std::size_t at = std::size_t(y) * current->bytesPerRow() + std::size_t(x) * bytesPerPixel;
                if (std::memcmp(previous->baseAddress() + at, current->baseAddress() + at, bytesPerPixel) != 0)
                    changed.emplace_back(x, y);
            }

        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height << ", area "
                                        << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
                                        << (bytesPerPixel == 2 ? ", 2vuy" : ", BGRA"));
        std::vector<QRectF> rects;
        ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsTopLeftOrigin, rects, QRectF(area), QRectF(area)));
        const QRectF bounds(0, 0, area.width(), area.height());
        for (const QRectF& r : rects)
            EXPECT_TRUE(bounds.contains(r)) << text(std::vector<QRectF>{r});
        for (auto [x, y] : changed) {
            const QPointF centre(x - area.x() + 0.5, y - area.y() + 0.5);
            const bool covered =
                std::any_of(rects.begin(), rects.end(), [&](const QRectF& r) { return r.contains(centre); });
            ASSERT_TRUE(covered) << "pixel " << x << "," << y << " outside " << text(rects);
        }
        if (changed.empty()) {
            EXPECT_EQ(text(rects), "");
        }
    }
}

TEST(CondenseRects, MergesOnlyWhenLittleAreaIsWasted)
{
    std::vector<QRectF> rects{QRectF(0, 0, 64, 64), QRectF(64, 64, 64, 64)};  // diagonal: box wastes half
    CondenseRects(rects);
    EXPECT_EQ(text(rects), "(0,0,64,64)(64,64,64,64)");
    // A merge can enable another in the next pass: the first and third make a 128-wide row that then takes the
    // second.
    rects = {QRectF(0, 0, 64, 64), QRectF(0, 64, 128, 64), QRectF(64, 0, 64, 64)};
    CondenseRects(rects);
    EXPECT_EQ(text(rects), "(0,0,128,128)");
}

struct SubtractCase {
    const char* name;
    QList<QRectF> a, b;
    const char* expected;
};

class PLSubtraction : public testing::TestWithParam<SubtractCase> {};

TEST_P(PLSubtraction, LeavesTheAreaOutsideB)
{
    EXPECT_EQ(text(PLGetSubRectsOfRectListWhichDoNotIntersectRectsFromList(GetParam().a, GetParam().b)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PLSubtraction,
    testing::Values(
        SubtractCase{"Covered", {QRectF(0, 0, 10, 10)}, {QRectF(-5, -5, 30, 30)}, ""},
        SubtractCase{"Disjoint", {QRectF(0, 0, 10, 10)}, {QRectF(20, 20, 5, 5)}, "(0,0,10,10)"},
        SubtractCase{"TouchingIsDisjoint", {QRectF(0, 0, 10, 10)}, {QRectF(10, 0, 5, 10)}, "(0,0,10,10)"},
        SubtractCase{"RightHalf", {QRectF(0, 0, 10, 10)}, {QRectF(5, 0, 5, 10)}, "(0,0,5,10)"},
        SubtractCase{"Corner", {QRectF(0, 0, 10, 10)}, {QRectF(5, 5, 10, 10)}, "(0,0,5,5)(5,0,5,5)(0,5,5,5)"},
        SubtractCase{"Hole",
                     {QRectF(0, 0, 10, 10)},
                     {QRectF(2, 2, 4, 4)},
                     "(0,0,2,2)(2,0,4,2)(6,0,4,2)(0,2,2,4)(6,2,4,4)(0,6,2,4)(2,6,4,4)(6,6,4,4)"},
        SubtractCase{"TwoCutters",
                     {QRectF(0, 0, 10, 10), QRectF(20, 0, 10, 10)},
                     {QRectF(5, 0, 5, 10), QRectF(20, 0, 5, 10)},
                     "(0,0,5,10)(25,0,5,10)"}),
    [](const testing::TestParamInfo<SubtractCase>& info) { return std::string(info.param.name); });

}  // namespace

// Comparing only inside the rectangles known to hold every change gives what comparing everything gives: the
// rectangles drawn in are often larger than what really changed, and they may reach past the area.
TEST(XRGetDirtyRectsWithin, GivesTheWholeComparisonsResult)
{
    struct Case {
        const char* name;
        std::vector<QRect> drawn;  // area coordinates, top-left origin
    };
    const Case cases[] = {
        {"nothing", {}},
        {"one glyph", {QRect(130, 70, 8, 16)}},
        {"many rectangles",
         {QRect(5, 5, 30, 10), QRect(200, 40, 64, 64), QRect(63, 63, 2, 2), QRect(400, 300, 90, 20),
          QRect(600, 10, 1, 300), QRect(10, 500, 500, 1), QRect(128, 128, 64, 64)}},
        {"the edges and past them",
         {QRect(0, 0, 999, 1), QRect(0, 0, 1, 599), QRect(998, 0, 10, 599), QRect(0, 598, 1200, 10),
          QRect(-30, -30, 40, 40), QRect(960, 560, 100, 100)}},
        {"the whole area", {QRect(0, 0, 999, 599)}},
    };
    std::mt19937 random(20261219);
    for (const PixelFormat format : {PixelFormat::BGRA32, PixelFormat::YUV422_2vuy})
        for (const bool subArea : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (format == PixelFormat::BGRA32 ? ", BGRA" : ", 2vuy") +
                             (subArea ? ", part of the buffer" : ", whole buffer"));
                const int bytesPerPixel = format == PixelFormat::YUV422_2vuy ? 2 : 4;
                // The area is 998 x 599 at (22, 40) of a larger buffer, or the whole buffer: tiles cut at its edges.
                const QRect area = subArea ? QRect(22, 40, 998, 599) : QRect(0, 0, 998, 599);
                const QSize size = subArea ? QSize(1100, 700) : area.size();
                auto previous = filledBuffer(size.width(), size.height(), format);
                for (int y = 0; y < size.height(); ++y)
                    for (std::size_t x = 0; x < std::size_t(size.width()) * bytesPerPixel; ++x)
                        previous->baseAddress()[std::size_t(y) * previous->bytesPerRow() + x] = std::uint8_t(random());
                auto current = copyOf(previous);
                // A few bytes changed inside each drawn rectangle: its corners and some within.
                for (const QRect& drawn : c.drawn) {
                    const QRect inside = drawn & QRect(QPoint(0, 0), area.size());
                    if (inside.isEmpty())
                        continue;
                    std::vector<QPoint> points{inside.topLeft(), inside.bottomRight(), inside.topRight(),
                                               inside.bottomLeft()};
                    for (int n = 0; n < 3; ++n)
                        points.emplace_back(inside.x() + int(random() % unsigned(inside.width())),
                                            inside.y() + int(random() % unsigned(inside.height())));
                    for (const QPoint& p : points)
                        current->baseAddress()[std::size_t(area.y() + p.y()) * current->bytesPerRow() +
                                               std::size_t(area.x() + p.x()) * bytesPerPixel +
                                               random() % unsigned(bytesPerPixel)] ^= 0x5A;
                }
                // The pacer's way: areas given bottom-left.
                const QRectF flipped = NSFlipRect(QRectF(area), size.height());
                std::vector<QRectF> whole, within{QRectF(1, 2, 3, 4)};
                ASSERT_TRUE(XRGetDirtyRects(previous, current, XRDirtyRectsBottomLeftOrigin, whole, flipped, flipped));
                ASSERT_TRUE(XRGetDirtyRectsWithin(previous, current, XRDirtyRectsBottomLeftOrigin, within, flipped,
                                                  flipped, c.drawn));
                EXPECT_EQ(text(within), text(whole));
                if (!c.drawn.empty())
                    EXPECT_NE(text(whole), "");
            }

    // Nothing outside the rectangles is read: a change there goes unseen.
    auto previous = filledBuffer(300, 200);
    auto current = copyOf(previous);
    touch(current, 10, 10);
    touch(current, 250, 150);
    std::vector<QRectF> rects;
    ASSERT_TRUE(XRGetDirtyRectsWithin(previous, current, XRDirtyRectsTopLeftOrigin, rects, QRectF(0, 0, 300, 200),
                                      QRectF(0, 0, 300, 200), {QRect(240, 140, 20, 20)}));
    EXPECT_EQ(text(rects), "(192,128,64,64)");
}
