#include "app/store/video/PLRawPartialFrame.h"
#include "app/store/codec/XRPixelHelpers.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <cstdlib>
#include <cstring>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

using storetest::caseName;

TEST(XRRawVideoFrame, StartsWithADefaultCursorAndNoDirtyRects)
{
    PixelBufferRef buffer = PixelBuffer::create(4, 4, PixelFormat::BGRA32);
    XRRawVideoFrame frame(buffer);
    EXPECT_EQ(frame.pixelBuffer(), buffer);
    ASSERT_TRUE(frame.cursor());
    EXPECT_FALSE(frame.cursor()->isVisible());
    EXPECT_EQ(frame.cursor()->scale(), 1.0);
    EXPECT_EQ(frame.flags(), 0u);
    EXPECT_FALSE(frame.usesDirtyRects());

    frame.setUsesDirtyRects(true);
    frame.setDirtyRectsWithinFrame({QRectF(1, 2, 3, 4)});
    frame.setDirtyRectsWithinBuffer({QRectF(0, 0, 3, 4)});
    frame.setNumberOfDirtyRects(1);
    EXPECT_EQ(frame.dirtyRectsWithinFrame().front(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(frame.numberOfDirtyRects(), 1u);
    EXPECT_EQ(frame.imageNoCopy().size(), QSizeF(4, 4));
}

TEST(XRRawVideoFrameDeathTest, DirtyRectsOfAFrameWithoutThemBreakAnInvariant)
{
    XRRawVideoFrame frame;
    EXPECT_DEATH(frame.numberOfDirtyRects(), "usesDirtyRects");
}

class TestPartialFrame : public PLRawPartialFrame
{
public:
    explicit TestPartialFrame(std::shared_ptr<platform::PixelBufferPool> pool) : PLRawPartialFrame(std::move(pool)) {}
    void startDecompression() override {}
    PixelBufferRef decompressedPixelBuffer() override { return nullptr; }
    std::optional<platform::Error> decompressionError() const override { return std::nullopt; }
};

TEST(PLRawPartialFrame, MakesBuffersFromItsPool)
{
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = 8;
    attributes.height = 2;
    TestPartialFrame frame(platform::PixelBufferPool::create(attributes));
    platform::Error error;
    PixelBufferRef buffer = frame.makePixelBuffer(&error);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width(), 8);
    EXPECT_TRUE(error.isNull());
}

// A pixel buffer whose every byte is 0xEE, and the bytes of a 2 × 2 rectangle of ascending values.
class Overlay : public testing::Test
{
protected:
    void SetUp() override
    {
        m_buffer = PixelBuffer::create(6, 4, PixelFormat::BGRA32);
        std::memset(m_buffer->baseAddress(), 0xEE, m_buffer->bytesPerRow() * 4);
        for (int i = 0; i < 16; ++i)
            m_rect[i] = std::uint8_t(i + 1);
        MVLogStartWritingToFile(logPath(), kMVLogLevelError, kMVLogFileDurable);
    }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.txt")); }
    bool loggedOutOfBounds() const
    {
        MVLogStopWritingToFile(logPath());
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly)
               && file.readAll().contains("XROverlayDirtyRectOntoPixelBuffer would write out of bounds.");
    }
    bool untouched() const
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 24; ++x)
                if (m_buffer->baseAddress()[std::size_t(y) * m_buffer->bytesPerRow() + x] != 0xEE)
                    return false;
        return true;
    }

    QTemporaryDir m_dir;
    PixelBufferRef m_buffer;
    std::uint8_t m_rect[16];
};

TEST_F(Overlay, CopiesTheRectangleRowsIntoPlace)
{
    XROverlayRGBDirtyRectOntoRGBPixelBuffer(m_rect, 8, m_buffer, QRectF(4, 2, 2, 2));
    const std::uint8_t* base = m_buffer->baseAddress();
    const std::size_t P = m_buffer->bytesPerRow();
    EXPECT_EQ(std::memcmp(base + 2 * P + 16, m_rect, 8), 0);
    EXPECT_EQ(std::memcmp(base + 3 * P + 16, m_rect + 8, 8), 0);
    EXPECT_EQ(base[2 * P + 15], 0xEE);
    EXPECT_EQ(m_buffer->lockCount(), 0);
    EXPECT_FALSE(loggedOutOfBounds());
}

struct OutOfBoundsCase {
    const char* name;
    QRectF rect;
    std::size_t sourceBytesPerRow;
};

class OverlayOutOfBounds : public Overlay, public testing::WithParamInterface<OutOfBoundsCase> {};

TEST_P(OverlayOutOfBounds, CopiesNothingAndLogs)
{
    // The source is sized for the rectangle, so a copy that went ahead would read only its own bytes.
    std::vector<std::uint8_t> source(std::size_t(GetParam().rect.height()) * GetParam().sourceBytesPerRow + 64);
    XROverlayRGBDirtyRectOntoRGBPixelBuffer(source.data(), GetParam().sourceBytesPerRow, m_buffer, GetParam().rect);
    EXPECT_TRUE(untouched()) << GetParam().name;
    EXPECT_TRUE(loggedOutOfBounds()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Rects, OverlayOutOfBounds,
    testing::Values(OutOfBoundsCase{"past the right edge (would wrap into the next row)", {5, 0, 2, 1}, 8},
                    OutOfBoundsCase{"past the last row", {0, 3, 2, 2}, 8},
                    OutOfBoundsCase{"past the end of the buffer", {0, 0, 6, 5}, 24},
                    OutOfBoundsCase{"source rows shorter than the rectangle", {0, 0, 4, 1}, 8},
                    OutOfBoundsCase{"huge width", {0, 0, 1e300, 1}, 8}),
    caseName<OutOfBoundsCase>);

TEST(XRFlipBuffer, CopiesRowsUpsideDownAlsoInPlace)
{
    const std::size_t bytesPerRow = 12;  // two pixels and 4 bytes of padding
    std::vector<std::uint8_t> source(3 * bytesPerRow);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i);
    std::vector<std::uint8_t> flipped(source.size(), 0);
    ASSERT_TRUE(XRFlipBuffer(source.data(), flipped.data(), 3, 2, bytesPerRow));
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(std::memcmp(flipped.data() + row * bytesPerRow, source.data() + (2 - row) * bytesPerRow, 8), 0);

    std::vector<std::uint8_t> inPlace = source;
    ASSERT_TRUE(XRFlipBuffer(inPlace.data(), inPlace.data(), 3, 2, bytesPerRow));
    EXPECT_EQ(std::memcmp(inPlace.data(), flipped.data(), 8), 0);
    EXPECT_EQ(std::memcmp(inPlace.data() + 2 * bytesPerRow, source.data(), 8), 0);

    EXPECT_FALSE(XRFlipBuffer(source.data(), flipped.data(), 3, 4, bytesPerRow));  // rows too short
}

TEST(XRMergeDirtyRects, ClipsAndSwallowsWhatItMeets)
{
    const QRectF bounds(0, 0, 100, 100);
    const QList<QRectF> merged = XRMergeDirtyRects(
        {QRectF(10, 10, 10, 10), QRectF(50, 50, 10, 10), QRectF(15, 15, 40, 40), QRectF(200, 200, 5, 5),
         QRectF(90, 0, 20, 10)},
        bounds);
    EXPECT_EQ(merged, (QList<QRectF>{QRectF(10, 10, 50, 50), QRectF(90, 0, 10, 10)}));
}

TEST(NSRectArray, GrowsByTenThenByHalf)
{
    QRectF* array = nullptr;
    std::size_t capacity = 0, count = 0;
    NSRectArrayCreate(&array, &capacity, &count);
    EXPECT_EQ(capacity, 2u);
    for (int i = 0; i < 3; ++i)
        NSRectArrayPush(&array, &capacity, &count, QRectF(i, 0, 1, 1));
    EXPECT_EQ(capacity, 12u);
    while (count < 22)
        NSRectArrayPush(&array, &capacity, &count, QRectF(double(count), 0, 1, 1));
    EXPECT_EQ(capacity, 22u);
    NSRectArrayPush(&array, &capacity, &count, QRectF(99, 0, 1, 1));
    EXPECT_EQ(capacity, 33u);

    NSRectArrayRemoveRect(array, &capacity, &count, QRectF(1, 0, 1, 1));
    EXPECT_EQ(count, 22u);
    EXPECT_EQ(array[1], QRectF(2, 0, 1, 1));
    NSRectArrayAddRectIfUnique(&array, &capacity, &count, QRectF(2, 0, 1, 1));
    EXPECT_EQ(count, 22u);
    NSRectArrayAddRectIfUnique(&array, &capacity, &count, QRectF(2, 0, 1, 2));
    EXPECT_EQ(count, 23u);
    EXPECT_EQ(NSRectArrayPop(array, &count), QRectF(2, 0, 1, 2));
    EXPECT_EQ(count, 22u);
    std::free(array);
}

}  // namespace
