#include "platform/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

struct LayoutCase {
    PixelFormat format;
    int width, height;
    int planes;
    std::size_t minBytesPerRow0;
    int plane1Width, plane1Height;
};

class PixelBufferLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PixelBufferLayout, PlanesHoldTheWholePicture)
{
    const LayoutCase& c = GetParam();
    std::int32_t status = -1;
    PixelBufferRef buffer = PixelBuffer::create(c.width, c.height, c.format, &status);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(status, kPixelBufferSuccess);
    EXPECT_EQ(buffer->planeCount(), c.planes);
    EXPECT_GE(buffer->bytesPerRow(0), c.minBytesPerRow0);
    EXPECT_EQ(buffer->bytesPerRow(0) % 64, 0u);
    if (c.planes == 2) {
        EXPECT_EQ(buffer->widthOfPlane(1), c.plane1Width);
        EXPECT_EQ(buffer->heightOfPlane(1), c.plane1Height);
        // The chroma plane starts after the last luma row: writing both planes whole never overlaps.
        EXPECT_GE(buffer->baseAddress(1), buffer->baseAddress(0) + buffer->bytesPerRow(0) * c.height);
    }
    // Touch every byte so AddressSanitizer sees a write past the allocation.
    for (int plane = 0; plane < buffer->planeCount(); ++plane)
        for (int row = 0; row < buffer->heightOfPlane(plane); ++row)
            std::fill_n(buffer->baseAddress(plane) + row * buffer->bytesPerRow(plane), buffer->bytesPerRow(plane), 0xAB);
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelBufferLayout,
    testing::Values(LayoutCase{PixelFormat::BGRA32, 1921, 1081, 1, 1921 * 4, 0, 0},
                    LayoutCase{PixelFormat::ARGB32, 1, 1, 1, 4, 0, 0},
                    LayoutCase{PixelFormat::NV12VideoRange, 1919, 1079, 2, 1919, 960, 540},
                    LayoutCase{PixelFormat::NV12FullRange, 2, 2, 2, 2, 1, 1},
                    LayoutCase{PixelFormat::YUV422_2vuy, 1920, 1080, 1, 3840, 0, 0}));

TEST(PixelBuffer, RefusesSizesAndFormatsItCannotHold)
{
    struct Case { int w, h; PixelFormat f; std::int32_t status; };
    const Case cases[] = {
        {0, 10, PixelFormat::BGRA32, kPixelBufferErrorInvalidSize},
        {10, -1, PixelFormat::BGRA32, kPixelBufferErrorInvalidSize},
        {65536, 1, PixelFormat::BGRA32, kPixelBufferErrorInvalidSize},
        {3, 2, PixelFormat::YUV422_2vuy, kPixelBufferErrorInvalidPixelFormat},
        {4, 4, PixelFormat(0x12345678), kPixelBufferErrorInvalidPixelFormat},
    };
    for (const Case& c : cases) {
        std::int32_t status = 0;
        EXPECT_FALSE(PixelBuffer::create(c.w, c.h, c.f, &status));
        EXPECT_EQ(status, c.status) << c.w << "x" << c.h;
    }
    std::uint8_t bytes[16];
    std::int32_t status = 0;
    EXPECT_FALSE(PixelBuffer::createWithBytes(4, 1, PixelFormat::BGRA32, bytes, 8, nullptr, &status));
    EXPECT_EQ(status, kPixelBufferErrorInvalidArgument);
}

TEST(PixelBuffer, WrappedBytesAreReleasedOnceWithTheBuffer)
{
    std::vector<std::uint8_t> memory(64 * 4);
    int releases = 0;
    {
        PixelBufferRef buffer = PixelBuffer::createWithBytes(
            8, 4, PixelFormat::BGRA32, memory.data(), 64, [&](void* base) {
                EXPECT_EQ(base, memory.data());
                ++releases;
            });
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->baseAddress(), memory.data());
        EXPECT_EQ(buffer->dataSize(), 256u);
    }
    EXPECT_EQ(releases, 1);
}

TEST(PixelBuffer, LockIsCountedAcrossThreads)
{
    PixelBufferRef buffer = PixelBuffer::create(16, 16, PixelFormat::BGRA32);
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                buffer->lockBaseAddress(kPixelBufferLockReadOnly);
                buffer->unlockBaseAddress(kPixelBufferLockReadOnly);
            }
        });
    buffer->lockBaseAddress(0);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(buffer->lockCount(), 1);
    buffer->unlockBaseAddress(0);
    EXPECT_EQ(buffer->lockCount(), 0);
}

TEST(PixelBufferPool, ReusesReturnedBuffersAndDropsOldOnes)
{
    auto now = PixelBufferPool::Clock::time_point{};
    auto pool = PixelBufferPool::create({64, 32, PixelFormat::BGRA32, 0.2, ColorSpace::deviceRGB()});
    ASSERT_TRUE(pool);
    pool->setClockForTesting([&] { return now; });

    std::uint8_t* firstBase = nullptr;
    {
        PixelBufferRef a = pool->createPixelBuffer();
        ASSERT_TRUE(a);
        a->setAttachment(QStringLiteral("note"), 1);
        firstBase = a->baseAddress();
        EXPECT_EQ(pool->buffersInUse(), 1);
    }
    EXPECT_EQ(pool->unusedBufferCount(), 1);

    now += std::chrono::milliseconds(100);
    PixelBufferRef b = pool->createPixelBuffer();
    EXPECT_EQ(b->baseAddress(), firstBase) << "a buffer younger than the maximum age is reused";
    EXPECT_TRUE(b->attachments().isEmpty()) << "attachments of the previous use do not leak into the next";
    EXPECT_TRUE(colorSpacesEqual(b->colorSpace(), ColorSpace::deviceRGB()));
    b.reset();

    now += std::chrono::milliseconds(300);
    PixelBufferRef c = pool->createPixelBuffer();
    EXPECT_EQ(pool->unusedBufferCount(), 0) << "the old buffer was freed, not kept";
}

TEST(PixelBufferPool, BuffersOutliveTheirPool)
{
    PixelBufferRef survivor;
    {
        auto pool = PixelBufferPool::create({8, 8, PixelFormat::NV12VideoRange, 1.0, nullptr});
        survivor = pool->createPixelBuffer();
    }
    ASSERT_TRUE(survivor);
    survivor->baseAddress(1)[0] = 1;
    survivor.reset();  // must free, not touch the destroyed pool
}

TEST(PixelBufferPool, PoolOfSizeKeepsAPoolOfThatSizeAndReplacesAnother)
{
    std::shared_ptr<PixelBufferPool> pool;
    PixelBufferPool::Attributes attributes;
    attributes.pixelFormat = PixelFormat::ARGB32;
    std::int32_t status = -1;
    const std::shared_ptr<PixelBufferPool> first = PixelBufferPool::poolOfSize(pool, 64, 32, attributes, &status);
    ASSERT_TRUE(first);
    EXPECT_EQ(status, kPixelBufferSuccess);
    EXPECT_EQ(first->attributes().pixelFormat, PixelFormat::ARGB32);
    EXPECT_EQ(PixelBufferPool::poolOfSize(pool, 64, 32, attributes), first);

    const std::shared_ptr<PixelBufferPool> other = PixelBufferPool::poolOfSize(pool, 32, 64, attributes);
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(pool, other);
    PixelBufferRef buffer = other->createPixelBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 32);
    EXPECT_EQ(buffer->height(), 64);

    // A size no buffer can have leaves no pool behind, and says why.
    EXPECT_FALSE(PixelBufferPool::poolOfSize(pool, 0, 64, attributes, &status));
    EXPECT_FALSE(pool);
    EXPECT_NE(status, kPixelBufferSuccess);
}
