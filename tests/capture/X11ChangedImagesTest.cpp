// Images made from the previous one into reused buffers: whatever buffer comes back and however old its image
// is, the result must be byte for byte the previous image with the changed parts read again.

#include "platform/X11Damage.h"
#include "platform/X11ScreenCapture.h"
#include "tests/capture/X11TestScreen.h"
#include "tests/common/PrivateXServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

std::vector<std::uint32_t> pattern(const QRect& rect, std::uint32_t seed)
{
    std::vector<std::uint32_t> pixels;
    pixels.reserve(std::size_t(rect.width()) * rect.height());
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            pixels.push_back((std::uint32_t(x * 7 + seed * 13) & 0xff) << 16 | (std::uint32_t(y * 5 + seed) & 0xff) << 8 |
                             (std::uint32_t(x + y + seed * 29) & 0xff));
    return pixels;
}

// What the whole-frame way gives: all of `previous`, then the parts of `changed` inside `area` from `truth` (a
// whole read of the screen as it is now).
std::vector<std::uint8_t> wholeFrameResult(const PixelBuffer& previous, const PixelBuffer& truth, const QRect& area,
                                           const std::vector<QRect>& changed)
{
    const std::size_t rowBytes = std::size_t(area.width()) * 4;
    std::vector<std::uint8_t> bytes(rowBytes * std::size_t(area.height()));
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(bytes.data() + rowBytes * y, previous.baseAddress() + previous.bytesPerRow() * y, rowBytes);
    for (const QRect& rect : changed) {
        const QRect part = (rect & area).translated(-area.topLeft());
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(bytes.data() + rowBytes * y + std::size_t(part.x()) * 4,
                        truth.baseAddress() + truth.bytesPerRow() * y + std::size_t(part.x()) * 4,
                        std::size_t(part.width()) * 4);
    }
    return bytes;
}

// The first differing pixel, as text, or empty when `image` holds exactly `bytes`.
std::string firstDifference(const PixelBuffer& image, const std::vector<std::uint8_t>& bytes, const QSize& size)
{
    const std::size_t rowBytes = std::size_t(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y) {
        const std::uint8_t* row = image.baseAddress() + image.bytesPerRow() * y;
        if (std::memcmp(row, bytes.data() + rowBytes * y, rowBytes) == 0)
            continue;
        for (int x = 0; x < size.width(); ++x)
            if (std::memcmp(row + 4 * x, bytes.data() + rowBytes * y + 4 * x, 4) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
    return {};
}

}  // namespace

TEST(X11ScreenCaptureChanges, EqualTheWholeFrameCopyWhateverBufferIsReused)
{
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture) << error.description().toStdString();
    auto reference = X11ScreenCapture::open(&error);  // whole reads of its own, apart from the buffers under test
    ASSERT_TRUE(reference);
    if (!capture->usesSharedMemory())
        GTEST_SKIP() << "no MIT-SHM: every image is a whole read";
    const QRect area(QPoint(0, 0), capture->connection().rootSize());

    using Changes = std::function<std::vector<QRect>(int step)>;
    struct Case {
        const char* name;
        Changes changes;
    };
    const Case patterns[] = {
        {"nothing", [](int) { return std::vector<QRect>{}; }},
        {"one glyph", [](int step) { return std::vector<QRect>{QRect(300 + 9 * step, 200, 8, 16)}; }},
        {"many rectangles",
         [](int step) {
             std::vector<QRect> rects;
             for (int i = 0; i < 12; ++i)
                 rects.push_back(QRect((97 * i + 31 * step) % 1800, (53 * i + 17 * step) % 1000, 10 + 7 * i, 6 + 3 * i));
             return rects;
         }},
        {"the edges",
         [](int step) {
             return std::vector<QRect>{QRect(0, 0, 1920, 1 + step), QRect(0, 0, 3, 1080), QRect(1917 - step, 0, 3 + step, 1080),
                                       QRect(0, 1079 - step, 1920, 1 + step), QRect(-20, -20, 40, 40),
                                       QRect(1900, 1060, 50, 50)};
         }},
        {"overlapping and moving",
         [](int step) {
             return std::vector<QRect>{QRect(400 + 40 * step, 300, 200, 150), QRect(450 + 40 * step, 350, 200, 150)};
         }},
        {"the whole screen", [](int) { return std::vector<QRect>{QRect(0, 0, 1920, 1080)}; }},
    };
    struct Holding {
        const char* name;
        std::size_t held;        // images kept alive, the previous one among them
        bool wholeReadAtStep2;   // one image read whole in between
        bool drawingLeftOut;     // one drawing not listed as changed: it must stay as the previous image had it
    };
    const Holding holdings[] = {
        {"the previous image only", 1, false, false},
        {"three images", 3, false, false},
        {"eleven images, as around a key frame held by the compressor", 11, false, false},
        {"a whole read in between", 2, true, false},
        {"a drawing left out", 2, false, true},
    };

    std::uint32_t seed = 1;
    for (const Case& c : patterns)
        for (const Holding& h : holdings) {
            SCOPED_TRACE(std::string(c.name) + ", " + h.name);
            screen.putImage(area, pattern(area, seed++));
            std::deque<PixelBufferRef> kept;
            kept.push_back(capture->captureImage(area, &error));
            ASSERT_TRUE(kept.back());
            for (int step = 0; step < 14; ++step) {
                const std::vector<QRect> changed = c.changes(step);
                for (const QRect& rect : changed)
                    screen.putImage(rect & area, pattern(rect & area, seed++));
                if (h.drawingLeftOut)
                    screen.fill(QRect(1000 + step, 700, 30, 30), 0x0000ff * std::uint32_t(step + 1));
                const PixelBufferRef previous = kept.back();
                PixelBufferRef image = h.wholeReadAtStep2 && step == 2
                                           ? capture->captureImage(area, &error)
                                           : capture->captureChanges(area, *previous, changed, &error);
                ASSERT_TRUE(image) << error.description().toStdString();
                const PixelBufferRef truth = reference->captureImage(area, &error);
                ASSERT_TRUE(truth);
                const std::vector<std::uint8_t> expected =
                    h.wholeReadAtStep2 && step == 2 ? wholeFrameResult(*truth, *truth, area, {})
                                                    : wholeFrameResult(*previous, *truth, area, changed);
                ASSERT_EQ(firstDifference(*image, expected, area.size()), "") << "step " << step;
                kept.push_back(std::move(image));
                while (kept.size() > h.held)
                    kept.pop_front();
            }
        }
}

// A previous image that is not the last one made, and a change of size in between, start from a whole copy.
TEST(X11ScreenCaptureChanges, FromAnOlderImageOrAfterAnotherSize)
{
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture);
    auto reference = X11ScreenCapture::open(&error);
    ASSERT_TRUE(reference);
    const QRect area(200, 100, 640, 480);
    screen.putImage(area, pattern(area, 3));

    PixelBufferRef older = capture->captureImage(area, &error);
    ASSERT_TRUE(older);
    const QRect first(250, 150, 100, 40), second(500, 400, 60, 60), third(300, 300, 20, 20);
    screen.fill(first, 0x203040);
    PixelBufferRef middle = capture->captureChanges(area, *older, {first}, &error);
    ASSERT_TRUE(middle);
    screen.fill(second, 0x506070);
    PixelBufferRef last = capture->captureChanges(area, *middle, {second}, &error);
    ASSERT_TRUE(last);
    middle.reset();  // comes back holding the drawing of `first`, which the older image lacks
    screen.fill(third, 0x607080);
    PixelBufferRef fromOlder = capture->captureChanges(area, *older, {third}, &error);
    ASSERT_TRUE(fromOlder);
    PixelBufferRef truth = reference->captureImage(area, &error);
    ASSERT_TRUE(truth);
    EXPECT_EQ(firstDifference(*fromOlder, wholeFrameResult(*older, *truth, area, {third}), area.size()), "");
    // The image after it goes into the buffer of `last`, which holds the drawing of `second` that this one lacks.
    last.reset();
    screen.fill(third, 0x102030);
    PixelBufferRef next = capture->captureChanges(area, *fromOlder, {third}, &error);
    ASSERT_TRUE(next);
    truth = reference->captureImage(area, &error);
    EXPECT_EQ(firstDifference(*next, wholeFrameResult(*fromOlder, *truth, area, {third}), area.size()), "");

    // Another size in between: the buffers of the first size are no base any more.
    PixelBufferRef small = capture->captureImage(QRect(0, 0, 64, 64), &error);
    ASSERT_TRUE(small);
    screen.fill(first, 0x708090);
    PixelBufferRef again = capture->captureChanges(area, *fromOlder, {first}, &error);
    ASSERT_TRUE(again);
    truth = reference->captureImage(area, &error);
    EXPECT_EQ(firstDifference(*again, wholeFrameResult(*fromOlder, *truth, area, {first}), area.size()), "");
}

// Typing and scrolling in a terminal-like window, recorded the way the stream does it (DAMAGE, then the changed
// parts onto the previous image, a few images held downstream): every image equals a whole read.
TEST(X11ScreenCaptureChanges, TypingAndScrollingEqualWholeReads)
{
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    Error error;
    auto damage = X11Damage::open(&error);
    ASSERT_TRUE(damage) << error.description().toStdString();
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture);
    auto reference = X11ScreenCapture::open(&error);
    ASSERT_TRUE(reference);
    const QRect area(QPoint(0, 0), capture->connection().rootSize());
    const QRect terminal(100, 100, 80 * 8, 24 * 16);
    screen.putImage(area, pattern(area, 9));
    screen.fill(terminal, 0x101010);

    xcb_connection_t* c = screen.connection();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc, screen.root(), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    std::vector<QRect> changed;
    damage->takeDamage(area, &changed);
    std::deque<PixelBufferRef> held{capture->captureImage(area, &error)};
    ASSERT_TRUE(held.back());
    int column = 0, line = 0;
    for (int frame = 0; frame < 120; ++frame) {
        // A few keys a frame; at the end of a line a new line, at the bottom a scroll by one line.
        for (int key = 0; key < 1 + frame % 3; ++key) {
            const QRect glyph(terminal.x() + column * 8, terminal.y() + line * 16, 8, 16);
            screen.putImage(glyph, pattern(glyph, std::uint32_t(frame * 3 + key)));
            if (++column == 80) {
                column = 0;
                if (line == 23) {
                    xcb_copy_area(c, screen.root(), screen.root(), gc, terminal.x(), terminal.y() + 16, terminal.x(),
                                  terminal.y(), terminal.width(), terminal.height() - 16);
                    screen.fill(QRect(terminal.x(), terminal.bottom() - 15, terminal.width(), 16), 0x101010);
                } else {
                    ++line;
                }
            }
        }
        screen.sync();
        if (!damage->takeDamage(area, &changed))
            continue;
        PixelBufferRef image = capture->captureChanges(area, *held.back(), changed, &error);
        ASSERT_TRUE(image) << error.description().toStdString();
        const PixelBufferRef truth = reference->captureImage(area, &error);
        ASSERT_TRUE(truth);
        ASSERT_EQ(firstDifference(*image, wholeFrameResult(*truth, *truth, area, {}), area.size()), "")
            << "frame " << frame;
        held.push_back(std::move(image));
        // Downstream holds a varying number of images, so the buffer that comes back is one to four images old.
        while (held.size() > std::size_t(1 + frame % 4))
            held.pop_front();
    }
    xcb_free_gc(c, gc);
}

// A fresh whole read made from the last image says where it differs from it: bands of rows holding every changed
// pixel and no row that did not change, unless more bands than are kept had to be joined. Rows of a multiple of 64
// bytes go straight into the buffer's own memory, others through the kept segment: both ways are read.
TEST(X11ScreenCaptureChanges, AWholeReadFromTheLastImageSaysWhichRowsChanged)
{
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    X11TestScreen screen;
    ASSERT_TRUE(screen.isOpen());
    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture);
    if (!capture->usesSharedMemory())
        GTEST_SKIP() << "no MIT-SHM: every image is a whole read";
    auto reference = X11ScreenCapture::open(&error);
    ASSERT_TRUE(reference);
    struct Case {
        const char* name;
        std::vector<QRect> drawn;  // relative to the area
        bool joined;               // more bands than are kept: the bands may hold unchanged rows too
    };
    std::vector<QRect> manyLines;
    for (int i = 0; i < 30; ++i)
        manyLines.push_back(QRect(20 + 7 * i, 10 + 19 * i, 40, 2));
    const Case cases[] = {
        {"nothing drawn", {}, false},
        {"one glyph", {QRect(200, 150, 8, 16)}, false},
        {"two lines apart and the top and bottom rows",
         {QRect(0, 0, 800, 1), QRect(300, 250, 5, 3), QRect(50, 450, 20, 20), QRect(790, 596, 1, 1)}, false},
        {"thirty lines", manyLines, true},
        {"everything", {QRect(0, 0, 1000, 1000)}, false},
    };
    std::uint32_t seed = 40;
    for (const QRect& area : {QRect(100, 50, 800, 600), QRect(101, 51, 803, 597)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(area.width()) + " wide");
            screen.putImage(area, pattern(area, seed++));
            PixelBufferRef previous = capture->captureImage(area, &error);
            ASSERT_TRUE(previous);
            for (const QRect& rect : c.drawn)
                screen.fill(rect.translated(area.topLeft()) & area, 0x123456 + seed);
            screen.sync();
            const PixelBufferRef image = capture->captureChanges(area, *previous, {area}, &error);
            ASSERT_TRUE(image) << error.description().toStdString();
            const PixelBufferRef truth = reference->captureImage(area, &error);
            ASSERT_TRUE(truth);
            ASSERT_EQ(firstDifference(*image, wholeFrameResult(*truth, *truth, area, {}), area.size()), "");
            const std::vector<QRect>* bands = capture->changesOfLastImage();
            ASSERT_NE(bands, nullptr);
            EXPECT_LE(bands->size(), X11Damage::kMaxChangedRects);
            std::vector<bool> inBand(std::size_t(area.height()), false);
            for (const QRect& band : *bands) {
                EXPECT_EQ(band.x(), 0);
                EXPECT_EQ(band.width(), area.width());
                for (int y = std::max(0, band.top()); y <= std::min(area.height() - 1, band.bottom()); ++y)
                    inBand[std::size_t(y)] = true;
            }
            const std::size_t rowBytes = std::size_t(area.width()) * 4;
            for (int y = 0; y < area.height(); ++y) {
                const bool changed = std::memcmp(previous->baseAddress() + previous->bytesPerRow() * y,
                                                 image->baseAddress() + image->bytesPerRow() * y, rowBytes) != 0;
                if (changed) {
                    ASSERT_TRUE(inBand[std::size_t(y)]) << "row " << y << " changed outside the bands";
                } else if (!c.joined) {
                    ASSERT_FALSE(inBand[std::size_t(y)]) << "row " << y << " is in a band but did not change";
                }
            }
        }
        // From an image older than the last one made, nothing is known.
        PixelBufferRef older = capture->captureImage(area, &error);
        PixelBufferRef last = capture->captureImage(area, &error);
        ASSERT_TRUE(older && last);
        ASSERT_TRUE(capture->captureChanges(area, *older, {area}, &error));
        EXPECT_EQ(capture->changesOfLastImage(), nullptr);
    }
}

namespace {

// The shared memory segments this process made that still exist (attached by us or the X server).
int segmentsOfThisProcess()
{
    std::FILE* file = std::fopen("/proc/sysvipc/shm", "r");
    if (!file)
        return -1;
    char line[512];
    int count = 0;
    std::fgets(line, sizeof line, file);  // the heading
    while (std::fgets(line, sizeof line, file)) {
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (std::sscanf(line, "%ld %ld %lo %ld %ld", &key, &id, &perms, &size, &creator) == 5 && creator == ::getpid())
            ++count;
    }
    std::fclose(file);
    return count;
}

}  // namespace

// Buffers let go for good (another size, the capture gone) give their memory back on both sides: a long recording
// whose area changes now and then must not leave the server holding every buffer it ever had.
TEST(X11ScreenCaptureChanges, BuffersLetGoLeaveNoSegmentBehind)
{
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no Xvfb";
    if (segmentsOfThisProcess() < 0)
        GTEST_SKIP() << "no /proc/sysvipc/shm";
    Error error;
    auto capture = X11ScreenCapture::open(&error);
    ASSERT_TRUE(capture);
    if (!capture->usesSharedMemory())
        GTEST_SKIP() << "no MIT-SHM";
    const int before = segmentsOfThisProcess();
    PixelBufferRef heldPastTheCapture;
    for (int round = 0; round < 40; ++round) {
        const QRect area(0, 0, round % 2 ? 640 : 320, 240);
        std::vector<PixelBufferRef> images;
        for (int i = 0; i < 3; ++i)
            images.push_back(capture->captureImage(area, &error));
        ASSERT_TRUE(images.back());
        if (round == 39)
            heldPastTheCapture = images.back();
    }
    capture->captureImage(QRect(0, 0, 16, 16), &error);  // one more capture sends the last detaches
    server.sync();
    EXPECT_LE(segmentsOfThisProcess() - before, 4) << "the pool's few and the kept segment";
    capture.reset();
    ASSERT_TRUE(heldPastTheCapture);
    heldPastTheCapture.reset();
    // The server lets go of a closed connection's segments once it has read the close.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (segmentsOfThisProcess() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(segmentsOfThisProcess(), before);
}
