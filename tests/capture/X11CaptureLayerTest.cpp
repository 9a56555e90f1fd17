#include "platform/X11Cursor.h"
#include "platform/X11Damage.h"
#include "platform/X11ScreenCapture.h"
#include "platform/X11Screens.h"
#include "tests/common/PrivateXServer.h"
#include "tests/capture/X11TestScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace platform;

namespace {

std::vector<std::uint32_t> gradient(const QRect& rect)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            pixels.push_back(std::uint32_t((x * 7) & 0xff) << 16 | std::uint32_t((y * 5) & 0xff) << 8 |
                             std::uint32_t((x + y) & 0xff));
    return pixels;
}

// Whether the buffer's top-left `size` holds `pixels` (0x00RRGGBB) as BGRx.
::testing::AssertionResult holdsPixels(const PixelBuffer& buffer, QSize size, const std::vector<std::uint32_t>& pixels)
{
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const std::uint8_t* p = buffer.baseAddress() + buffer.bytesPerRow() * y + 4 * x;
            const std::uint32_t want = pixels[std::size_t(y) * size.width() + x];
            if (p[0] != (want & 0xff) || p[1] != ((want >> 8) & 0xff) || p[2] != ((want >> 16) & 0xff))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(X11Coordinates, FlipAroundThePrimaryMonitor)
{
    struct Case {
        QRect primary;
        QRectF x11;
        QRectF global;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QRectF(0, 0, 100, 50), QRectF(0, 1030, 100, 50)},
        {QRect(0, 0, 1920, 1080), QRectF(10, 1070, 10, 10), QRectF(10, 0, 10, 10)},
        // A second monitor left of and above the primary one reaches negative global x and y above its height.
        {QRect(1280, 200, 1920, 1080), QRectF(0, 0, 1280, 1024), QRectF(-1280, 256, 1280, 1024)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11Screens::globalRectFromX11(c.x11, c.primary), c.global);
        EXPECT_EQ(X11Screens::x11RectFromGlobal(c.global, c.primary), c.x11);
    }
}

TEST(X11Screens, ListsThePrimaryMonitorOfTheTestServer)
{
    SKIP_WITHOUT_DISPLAY();
    Error error;
    auto screens = X11Screens::open(&error);
    ASSERT_TRUE(screens) << error.description().toStdString();
    const std::vector<X11Monitor> monitors = screens->monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_TRUE(monitors.front().primary);
    EXPECT_NE(monitors.front().displayID, 0u);
    EXPECT_EQ(monitors.front().geometry.size(), screens->connection().rootSize());
    EXPECT_FALSE(screens->takeConfigurationChanged());
}

TEST(X11ScreenCapture, ReadsAPaintedPictureAndKeepsEveryHeldImage)
{
    SKIP_WITHOUT_DISPLAY();
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    const QRect rect(1500, 40, 133, 71);  // odd sizes: rows are not a multiple of any alignment
    const std::vector<std::uint32_t> pixels = gradient(rect);
    screen.putImage(rect, pixels);

    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture) << error.description().toStdString();
    EXPECT_TRUE(capture->usesSharedMemory());
    PixelBufferRef first = capture->captureImage(rect, &error);
    ASSERT_TRUE(first) << error.description().toStdString();
    EXPECT_EQ(QSize(first->width(), first->height()), rect.size());
    EXPECT_EQ(first->pixelFormat(), PixelFormat::BGRA32);
    EXPECT_TRUE(holdsPixels(*first, rect.size(), pixels));

    // Images still held are never written again: the next picture goes elsewhere, and the first stays whole.
    std::vector<std::uint32_t> inverted = pixels;
    for (std::uint32_t& p : inverted)
        p = ~p & 0xffffffu;
    screen.putImage(rect, inverted);
    PixelBufferRef second = capture->captureImage(rect, &error);
    ASSERT_TRUE(second);
    EXPECT_TRUE(holdsPixels(*second, rect.size(), inverted));
    EXPECT_TRUE(holdsPixels(*first, rect.size(), pixels));

    // Images let go are read again, by the capture or after it is gone; other sizes keep working.
    first.reset();
    PixelBufferRef third = capture->captureImage(rect, &error);
    ASSERT_TRUE(third);
    EXPECT_TRUE(holdsPixels(*third, rect.size(), inverted));
    const QRect larger(1400, 40, 300, 120);
    PixelBufferRef big = capture->captureImage(larger, &error);
    ASSERT_TRUE(big);
    const std::uint8_t* p = big->baseAddress() + big->bytesPerRow() * 1 + 4 * 101;
    EXPECT_EQ(p[2], (~(1 * 7)) & 0xff);
    EXPECT_EQ(p[1], (~(1 * 5)) & 0xff);
    capture.reset();
    EXPECT_TRUE(holdsPixels(*second, rect.size(), inverted));
    second.reset();
    third.reset();
}

// What DAMAGE reports drawn, and an image made from the previous one with only those parts read again.
TEST(X11ScreenCapture, ReadsOnlyWhatWasDrawnOntoThePreviousImage)
{
    // A server of its own: drawings by tests running beside this one would show up in what DAMAGE reports.
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    const QRect area(600, 300, 200, 120);
    const std::vector<std::uint32_t> pixels = gradient(area);
    screen.putImage(area, pixels);
    screen.sync();

    Error error;
    auto damage = X11Damage::open(&error);
    ASSERT_TRUE(damage) << error.description().toStdString();
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture) << error.description().toStdString();
    std::vector<QRect> changed;
    damage->takeDamage(area, &changed);  // forgets the painting above
    PixelBufferRef previous = capture->captureImage(area, &error);
    ASSERT_TRUE(previous);
    EXPECT_FALSE(damage->takeDamage(area, &changed));
    EXPECT_TRUE(changed.empty());

    // Two drawings inside the area, one nested in another, one outside it.
    const QRect glyph(610, 310, 8, 12), line(605, 305, 60, 20), other(700, 380, 30, 10);
    screen.fill(glyph, 0x112233);
    screen.fill(line, 0x445566);
    screen.fill(other, 0x778899);
    screen.fill(QRect(10, 10, 20, 20), 0xffffff);
    screen.sync();
    ASSERT_TRUE(damage->takeDamage(area, &changed));
    std::sort(changed.begin(), changed.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    EXPECT_EQ(changed, (std::vector<QRect>{line, other}));

    // Only the listed parts are read: the drawing left out of the list stays as the previous image had it.
    PixelBufferRef partial = capture->captureChanges(area, *previous, {line}, &error);
    ASSERT_TRUE(partial) << error.description().toStdString();
    EXPECT_NE(partial, previous);
    PixelBufferRef whole = capture->captureImage(area, &error);
    ASSERT_TRUE(whole);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const bool inOther = other.contains(QPoint(area.x() + x, area.y() + y));
            const PixelBuffer& expected = inOther ? *previous : *whole;
            const std::uint8_t* a = partial->baseAddress() + partial->bytesPerRow() * y + 4 * x;
            const std::uint8_t* b = expected.baseAddress() + expected.bytesPerRow() * y + 4 * x;
            ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "pixel " << x << "," << y;
        }
    EXPECT_TRUE(holdsPixels(*previous, area.size(), pixels));

    // Many drawings come back as their bounds; a previous image of another size makes a whole read.
    for (int i = 0; i < int(X11Damage::kMaxChangedRects) + 4; ++i)
        screen.fill(QRect(620 + 8 * i, 400, 4, 4), 0x010203u * std::uint32_t(i));
    screen.sync();
    ASSERT_TRUE(damage->takeDamage(area, &changed));
    EXPECT_EQ(changed, (std::vector<QRect>{QRect(620, 400, 8 * (int(X11Damage::kMaxChangedRects) + 3) + 4, 4)}));
    PixelBufferRef smaller = capture->captureImage(QRect(600, 300, 50, 50), &error);
    ASSERT_TRUE(smaller);
    PixelBufferRef fresh = capture->captureChanges(area, *smaller, changed, &error);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(QSize(fresh->width(), fresh->height()), area.size());
    const std::uint8_t* p = fresh->baseAddress() + fresh->bytesPerRow() * (line.y() - area.y()) + 4 * (line.x() - area.x());
    EXPECT_EQ(p[0], 0x66);
}

TEST(X11ScreenCapture, RefusesRectanglesOutsideTheScreen)
{
    SKIP_WITHOUT_DISPLAY();
    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture);
    const QSize root = capture->connection().rootSize();
    for (const QRect& rect : {QRect(-1, 0, 10, 10), QRect(root.width() - 5, 0, 10, 10), QRect(0, 0, 0, 10)}) {
        EXPECT_FALSE(capture->captureImage(rect, &error));
        EXPECT_EQ(error.domain(), X11ErrorDomain);
        EXPECT_EQ(error.code(), kX11ErrorRectangleOutsideScreen);
    }
}

TEST(X11Connection, WithoutADisplayReportsIt)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    Error error;
    EXPECT_FALSE(X11ScreenCapture::open(&error));
    EXPECT_EQ(error.domain(), X11ErrorDomain);
    EXPECT_EQ(error.code(), kX11ErrorNoDisplay);
    qputenv("DISPLAY", ":99999");
    EXPECT_FALSE(X11Cursor::open(&error));
    EXPECT_EQ(error.domain(), X11ErrorDomain);
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
    else
        qunsetenv("DISPLAY");
}
