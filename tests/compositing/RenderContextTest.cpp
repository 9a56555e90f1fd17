#include "CompositingTestSupport.h"

#include "app/compositing/compositor/PLCCIContext.h"

using namespace compositingtest;

namespace {

std::unique_ptr<PLCCIContext> makeContext(platform::PixelFormat format)
{
    platform::Error error(QStringLiteral("before"), 1);
    auto context = PLCCIContext::create(CGColorSpaceForRec709(), format, &error);
    EXPECT_TRUE(context);
    EXPECT_TRUE(error.isNull());
    return context;
}

XRImageRegion regionOf(const platform::PixelBuffer& buffer)
{
    return {buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow()};
}

struct YCbCr {
    int y, cb, cr;
};

YCbCr sampleAt(const platform::PixelBuffer& nv12, int x, int y)
{
    const std::uint8_t luma = nv12.baseAddress(0)[std::size_t(y) * nv12.bytesPerRow(0) + std::size_t(x)];
    const std::uint8_t* chroma = nv12.baseAddress(1) + std::size_t(y / 2) * nv12.bytesPerRow(1) + std::size_t(x / 2) * 2;
    return {luma, chroma[0], chroma[1]};
}

struct ColourCase {
    const char* name;
    Bgra colour;
    YCbCr expected;
};

class VideoRangeColours : public testing::TestWithParam<ColourCase>
{
};

}  // namespace

TEST_P(VideoRangeColours, AreBT709StudioRange)
{
    const auto& c = GetParam();
    auto context = makeContext(platform::PixelFormat::NV12VideoRange);
    auto source = solidBuffer(16, 9, c.colour);  // an odd height keeps its last chroma row
    auto output = platform::PixelBuffer::create(16, 9, platform::PixelFormat::NV12VideoRange);
    context->render(regionOf(*source), output);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 8}, std::pair{7, 4}}) {
        const YCbCr sample = sampleAt(*output, x, y);
        EXPECT_NEAR(sample.y, c.expected.y, 1) << c.name << " at " << x << ", " << y;
        EXPECT_NEAR(sample.cb, c.expected.cb, 1) << c.name;
        EXPECT_NEAR(sample.cr, c.expected.cr, 1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(RenderContext, VideoRangeColours,
                         testing::Values(ColourCase{"white", {255, 255, 255}, {235, 128, 128}},
                                         ColourCase{"black", {0, 0, 0}, {16, 128, 128}},
                                         ColourCase{"red", {0, 0, 255}, {63, 102, 240}},
                                         ColourCase{"blue", {255, 0, 0}, {32, 240, 118}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderContext, VideoRangeFramesAreUpright)
{
    auto context = makeContext(platform::PixelFormat::NV12VideoRange);
    auto source = solidBuffer(8, 8, {255, 255, 255});
    for (int x = 0; x < 8; ++x)
        std::memcpy(source->baseAddress() + 4 * x, "\x00\x00\xff\xff", 4);  // the top row red
    auto output = platform::PixelBuffer::create(8, 8, platform::PixelFormat::NV12VideoRange);
    context->render(regionOf(*source), output);
    EXPECT_NEAR(sampleAt(*output, 3, 0).y, 63, 1);
    EXPECT_NEAR(sampleAt(*output, 3, 7).y, 235, 1);
}

TEST(RenderContext, BgraAndArgbOutputsKeepTheRowsAndTheBytesInTheirOrder)
{
    auto source = solidBuffer(4, 3, {10, 20, 30, 255});
    std::memcpy(source->baseAddress(), "\x01\x02\x03\xff", 4);
    auto bgra = platform::PixelBuffer::create(4, 3, platform::PixelFormat::BGRA32);
    int calls = 0;
    makeContext(platform::PixelFormat::BGRA32)->render(regionOf(*source), bgra,
                                                       [&](const platform::PixelBufferRef& b) {
                                                           EXPECT_EQ(b, bgra);
                                                           ++calls;
                                                       },
                                                       0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixelAt(*bgra, 0, 0), (Bgra{1, 2, 3, 255}));
    EXPECT_EQ(pixelAt(*bgra, 3, 2), (Bgra{10, 20, 30, 255}));

    auto argb = platform::PixelBuffer::create(4, 3, platform::PixelFormat::ARGB32);
    makeContext(platform::PixelFormat::ARGB32)->render(regionOf(*source), argb);
    const std::uint8_t* first = argb->baseAddress();
    EXPECT_EQ((std::array<int, 4>{first[0], first[1], first[2], first[3]}), (std::array<int, 4>{255, 3, 2, 1}));
}

TEST(RenderContext, RefusesFormatsItCannotWrite)
{
    platform::Error error;
    EXPECT_FALSE(PLCCIContext::create(CGColorSpaceForRec709(), platform::PixelFormat::YUV422_2vuy, &error));
    EXPECT_EQ(error.code(), PLCCIContext::kErrorCannotCreateContext);
}
