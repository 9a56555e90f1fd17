#include "app/pixels/XRColorSpaces.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/Exception.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <cstring>

using platform::PixelBuffer;
using platform::PixelBufferPool;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

PixelBufferRef makeFilled(int width, int height, PixelFormat format, const std::uint8_t pixel[4])
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + 4 * x, pixel, 4);
    return buffer;
}

PixelBufferPool::Attributes poolAttributes(int width, int height)
{
    PixelBufferPool::Attributes attributes;
    attributes.width = width;
    attributes.height = height;
    return attributes;
}

const std::uint8_t* pixelAt(const PixelBufferRef& buffer, int x, int y)
{
    return buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + 4 * std::size_t(x);
}

struct BlackCase {
    PixelFormat format;
    std::uint8_t expected[4];
};

class FillWithBlack : public testing::TestWithParam<BlackCase> {};

TEST_P(FillWithBlack, PutsOpaqueAlphaInTheFormatsAlphaByte)
{
    const std::uint8_t white[4] = {255, 255, 255, 255};
    PixelBufferRef buffer = makeFilled(3, 2, GetParam().format, white);
    XRFillPixelBufferWithBlack(buffer);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(std::memcmp(pixelAt(buffer, x, y), GetParam().expected, 4), 0) << x << "," << y;
    EXPECT_EQ(buffer->lockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FillWithBlack,
                         testing::Values(BlackCase{PixelFormat::BGRA32, {0, 0, 0, 255}},
                                         BlackCase{PixelFormat::ARGB32, {255, 0, 0, 0}}));

TEST(ResizePixelBuffer, SameSizeReturnsTheSourceAndTouchesNoPool)
{
    const std::uint8_t grey[4] = {1, 2, 3, 4};
    PixelBufferRef source = makeFilled(8, 4, PixelFormat::BGRA32, grey);
    auto pool = PixelBufferPool::create(poolAttributes(8, 4));
    EXPECT_EQ(XRResizePixelBuffer(source, XRResizeModeToFit, 8, 4, pool, nullptr), source);
    EXPECT_EQ(pool->buffersInUse(), 0);
    EXPECT_EQ(XRResizePixelBuffer(source, XRResizeModeToFit, 8, 4, nullptr, nullptr), source);
}

TEST(ResizePixelBuffer, MisuseRaisesInvalidArgument)
{
    const std::uint8_t grey[4] = {1, 2, 3, 4};
    PixelBufferRef source = makeFilled(8, 4, PixelFormat::BGRA32, grey);
    auto raisesInvalidArgument = [](auto call, const char* reason) {
        try {
            call();
            ADD_FAILURE() << "no exception: " << reason;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), platform::NSInvalidArgumentException);
            EXPECT_EQ(e.reason(), QString::fromUtf8(reason));
        }
    };
    raisesInvalidArgument([&] { XRResizePixelBuffer(source, XRResizeModeToFit, 4, 2, nullptr, nullptr); },
                          "Either an output pixel buffer or pixel buffer pool must be passed in.");
    raisesInvalidArgument(
        [&] {
            XRResizePixelBuffer(source, XRResizeModeToFit, 4, 2, nullptr,
                                PixelBuffer::create(5, 2, PixelFormat::BGRA32));
        },
        "Input and output dimensions do not match.");
}

TEST(ResizePixelBuffer, PooledDestinationCarriesTheSourcesAttachments)
{
    const std::uint8_t blue[4] = {200, 0, 0, 255};
    PixelBufferRef source = makeFilled(8, 8, PixelFormat::BGRA32, blue);
    source->setAttachment(QStringLiteral("CVImageBufferYCbCrMatrix"), QStringLiteral("ITU_R_709_2"));
    source->setColorSpace(CGColorSpaceForRec709());
    auto pool = PixelBufferPool::create(poolAttributes(4, 4));

    PixelBufferRef scaled = XRResizePixelBuffer(source, XRResizeModeToFit, 4, 4, pool, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->attachment(QStringLiteral("CVImageBufferYCbCrMatrix")), QStringLiteral("ITU_R_709_2"));
    EXPECT_TRUE(platform::colorSpacesEqual(scaled->colorSpace(), CGColorSpaceForRec709()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(pixelAt(scaled, x, y), blue, 4), 0);
    EXPECT_EQ(source->lockCount(), 0);
    EXPECT_EQ(scaled->lockCount(), 0);
}

TEST(ResizePixelBuffer, LetterboxKeepsTheAspectBetweenBlackBars)
{
    const std::uint8_t white[4] = {255, 255, 255, 255};
    PixelBufferRef source = makeFilled(8, 4, PixelFormat::BGRA32, white);  // 2:1 into a square
    PixelBufferRef destination = makeFilled(8, 8, PixelFormat::BGRA32, white);

    ASSERT_EQ(XRResizePixelBuffer(source, XRResizeModeLetterbox, 8, 8, nullptr, destination), destination);
    const std::uint8_t black[4] = {0, 0, 0, 255};
    for (int y = 0; y < 8; ++y) {
        const bool inBand = y >= 2 && y < 6;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(std::memcmp(pixelAt(destination, x, y), inBand ? white : black, 4), 0) << x << "," << y;
    }
}

TEST(ImageFromPixelBuffer, ReadsEachFormatsByteOrder)
{
    // One orange pixel, R 200, G 100, B 50, opaque, in each 32-bit layout.
    const std::uint8_t bgra[4] = {50, 100, 200, 255};
    const std::uint8_t argb[4] = {255, 200, 100, 50};
    for (const auto& [format, bytes] : {std::pair{PixelFormat::BGRA32, bgra}, std::pair{PixelFormat::ARGB32, argb}}) {
        const QImage image = CGImageFromCVPixelBuffer(makeFilled(2, 2, format, bytes), true);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(2, 2));
        EXPECT_EQ(image.pixel(1, 1), qRgba(200, 100, 50, 255)) << std::uint32_t(format);
    }
}

TEST(ImageFromPixelBuffer, WithoutCopyWrapsTheBufferAndKeepsItAlive)
{
    const std::uint8_t bgra[4] = {50, 100, 200, 255};
    PixelBufferRef buffer = makeFilled(4, 2, PixelFormat::BGRA32, bgra);
    buffer->setColorSpace(CGColorSpaceForRec709WithGamma1_96());
    const std::uint8_t* base = buffer->baseAddress();
    std::weak_ptr<PixelBuffer> weak = buffer;

    const QImage wrapped = CGImageFromCVPixelBuffer(buffer, false);
    const QImage copied = CGImageFromCVPixelBuffer(buffer, true);
    EXPECT_EQ(wrapped.constBits(), base);
    EXPECT_NE(copied.constBits(), base);
    EXPECT_EQ(wrapped.colorSpace().iccProfile(), ICCProfileForRec709WithGamma1_96());
    buffer.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(wrapped.pixel(3, 1), qRgba(200, 100, 50, 255));
}

TEST(ImageFromPixelBuffer, TwoVuyIsConvertedAndOtherFormatsGiveNone)
{
    PixelBufferRef yuv = PixelBuffer::create(4, 2, PixelFormat::YUV422_2vuy);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = yuv->baseAddress() + std::size_t(y) * yuv->bytesPerRow();
        for (int x = 0; x < 2; ++x) {
            const std::uint8_t mid[4] = {128, 126, 128, 126};  // Cb Y0 Cr Y1: a mid grey
            std::memcpy(row + 4 * x, mid, 4);
        }
    }
    const platform::Image image = NSImageFromCVPixelBuffer(yuv, false);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSizeF(4, 2));
    const QRgb grey = image.representations().first().pixel(2, 1);
    EXPECT_NEAR(qRed(grey), 128, 4);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qAlpha(grey), 255);

    EXPECT_TRUE(CGImageFromCVPixelBuffer(PixelBuffer::create(4, 2, PixelFormat::NV12VideoRange), false).isNull());
    EXPECT_TRUE(NSImageFromCVPixelBuffer(nullptr, true).isNull());
}

}  // namespace
