#include "CompositingTestSupport.h"

#include "app/compositing/compositor/XRFrameCompositorCI.h"
#include "platform/Exception.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <cmath>

using namespace compositingtest;

namespace {

struct FitCase {
    const char* name;
    int cw, ch, ow, oh;
    QRectF expected;
};

class ScaledDestination : public testing::TestWithParam<FitCase>
{
};

std::shared_ptr<XRFrameCompositorOptions> plainOptions()
{
    auto options = std::make_shared<XRFrameCompositorOptions>();
    options->setMouseOptions(std::make_shared<XRMouseOptions>());
    options->setKeyboardOptions(std::make_shared<XRKeyboardOptions>());
    options->setEmblemOptions(std::make_shared<XREmblemOptions>());
    auto camera = std::make_shared<XRCameraOptions>();
    camera->setShowsCamera(false);
    options->setCameraOptions(camera);
    options->setOutputColorProfileData(ICCProfileForRec709());
    return options;
}

class FrameCompositor : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
    std::shared_ptr<XRFrameCompositor> make(XRVideoDimensions in, XRVideoDimensions out,
                                            std::shared_ptr<XRFrameCompositorOptions> options = plainOptions(),
                                            std::uint32_t format = 0)
    {
        platform::Error error;
        auto compositor = XRFrameCompositor::compositorWithInputSize(in, out, options, format, &error);
        EXPECT_TRUE(compositor) << qPrintable(error.description());
        return compositor;
    }
    platform::PixelBufferRef composite(XRFrameCompositor& compositor, platform::PixelBufferRef picture)
    {
        platform::Error error;
        auto frame = compositor.compositeFrame(frameWithPicture(std::move(picture), 1.0), &error);
        EXPECT_TRUE(frame) << qPrintable(error.description());
        return frame ? frame->pixelBuffer() : nullptr;
    }
};

// A picture whose top half is `top` and bottom half `bottom`.
platform::PixelBufferRef halves(int w, int h, Bgra top, Bgra bottom)
{
    auto buffer = solidBuffer(w, h, bottom);
    auto upper = solidBuffer(w, h / 2, top);
    for (int y = 0; y < h / 2; ++y)
        std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(),
                    upper->baseAddress() + std::size_t(y) * upper->bytesPerRow(), std::size_t(w) * 4);
    return buffer;
}

// A stand-in archive of the options that leaves out every key but the mouse options.
class SparseOptions : public platform::Coding
{
public:
    QStringList classHierarchy() const override { return XRFrameCompositorOptions::codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeObject(platform::CodingPtr(std::make_shared<XRMouseOptions>()), QStringLiteral("mouseOptions"));
    }
};

}  // namespace

TEST_P(ScaledDestination, StretchesWithinFivePixelsAndLetterboxesBeyond)
{
    const auto& c = GetParam();
    EXPECT_EQ(XRFrameCompositorCI::scaledDestinationRect(c.cw, c.ch, c.ow, c.oh), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(FrameCompositor, ScaledDestination,
                         testing::Values(FitCase{"Wide", 1366, 768, 1920, 1080, {0, 0, 1920, 1080}},
                                         FitCase{"Square", 1000, 1000, 1920, 1080, {420, 0, 1080, 1080}},
                                         FitCase{"Same", 1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
                                         FitCase{"Sixteen", 1440, 900, 1280, 720, {64, 0, 1152, 720}},
                                         FitCase{"Tall", 1920, 600, 1280, 720, {0, 160, 1280, 400}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCompositorGamma, ZeroNegativeAndNaNCountAsOne)
{
    EXPECT_DOUBLE_EQ(XRFrameCompositorCI::effectiveGamma(0.0), 1.0);
    EXPECT_DOUBLE_EQ(XRFrameCompositorCI::effectiveGamma(-2.0), 1.0);
    EXPECT_DOUBLE_EQ(XRFrameCompositorCI::effectiveGamma(std::nan("")), 1.0);
    EXPECT_DOUBLE_EQ(XRFrameCompositorCI::effectiveGamma(1.8), 1.8);
}

TEST_F(FrameCompositor, WithoutChangesTheOutputIsThePictureTaggedRec709)
{
    auto compositor = make({64, 32}, {64, 32});
    auto ci = std::dynamic_pointer_cast<XRFrameCompositorCI>(compositor);
    ASSERT_TRUE(ci);
    EXPECT_TRUE(ci->isThreadSafe());
    EXPECT_EQ(ci->outputPixelFormat(), platform::PixelFormat::BGRA32);
    EXPECT_FALSE(ci->needsResizing());
    EXPECT_EQ(ci->metalDevice(), nullptr);
    auto picture = halves(64, 32, {10, 20, 30}, {40, 50, 60});
    auto output = composite(*compositor, picture);
    ASSERT_TRUE(output);
    EXPECT_NE(output, picture);  // the recorded picture is never drawn on
    EXPECT_EQ(pixelAt(*output, 3, 3), (Bgra{10, 20, 30, 255}));
    EXPECT_EQ(pixelAt(*output, 60, 30), (Bgra{40, 50, 60, 255}));
    EXPECT_TRUE(CGColorSpacesEqual(output->colorSpace(), CGColorSpaceForRec709()));
}

TEST_F(FrameCompositor, ACropCountsItsRowsFromTheBottom)
{
    auto options = plainOptions();
    options->setCrop(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{0, 0, 64, 16}));
    auto compositor = make({64, 32}, {64, 16}, options);
    auto output = composite(*compositor, halves(64, 32, {0, 0, 255}, {0, 255, 0}));
    EXPECT_EQ(pixelAt(*output, 10, 0), (Bgra{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(*output, 10, 15), (Bgra{0, 255, 0, 255}));
}

TEST_F(FrameCompositor, ASquareIntoAWideOutputGetsBlackPillarBars)
{
    auto compositor = make({100, 100}, {192, 108});
    auto output = composite(*compositor, solidBuffer(100, 100, {0, 0, 255}));
    // Fit rectangle (42, 0, 108, 108).
    EXPECT_EQ(pixelAt(*output, 20, 54), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*output, 170, 54), (Bgra{0, 0, 0, 255}));
    EXPECT_NEAR(pixelAt(*output, 96, 54).r, 255, 3);  // bilinear scaling rounds down slightly
    EXPECT_EQ(pixelAt(*output, 96, 54).b, 0);
}

TEST_F(FrameCompositor, VideoRangeOutputsAreBT709)
{
    auto compositor = make({64, 32}, {32, 16}, plainOptions(), quint32(platform::PixelFormat::NV12VideoRange));
    auto output = composite(*compositor, solidBuffer(64, 32, {255, 255, 255}));
    ASSERT_EQ(output->pixelFormat(), platform::PixelFormat::NV12VideoRange);
    EXPECT_NEAR(output->baseAddress(0)[5], 235, 1);
    EXPECT_NEAR(output->baseAddress(1)[0], 128, 1);
}

TEST_F(FrameCompositor, AFormatTheContextCannotWriteFallsBackToBgra)
{
    auto compositor = make({16, 16}, {16, 16}, plainOptions(), quint32(platform::PixelFormat::YUV422_2vuy));
    EXPECT_EQ(std::dynamic_pointer_cast<XRFrameCompositorCI>(compositor)->outputPixelFormat(),
              platform::PixelFormat::BGRA32);
}

TEST_F(FrameCompositor, GammaAndColourMatchingChangeTheValues)
{
    auto options = plainOptions();
    options->setUserGammaValue(2.0);
    auto darker = composite(*make({8, 8}, {8, 8}, options), solidBuffer(8, 8, {128, 128, 128}));
    EXPECT_NEAR(pixelAt(*darker, 4, 4).g, 64, 1);

    auto matched = plainOptions();
    matched->setInputColorProfileData(ICCProfileForRec709WithGamma1_96());
    // Dark greys differ most between a pure 1.96 power curve and the BT.709 curve with its linear toe.
    auto converted = composite(*make({8, 8}, {8, 8}, matched), solidBuffer(8, 8, {16, 16, 16}));
    const Bgra p = pixelAt(*converted, 4, 4);
    EXPECT_GT(std::abs(p.g - 16), 3);
    EXPECT_EQ(p.a, 255);
}

TEST_F(FrameCompositor, OptionChangesKeepTheCropAndThePreparedVisualizers)
{
    auto compositor = make({64, 32}, {64, 32});
    const auto before = compositor->setup();
    ASSERT_TRUE(compositor->changeOptions(plainOptions()));
    const auto after = compositor->setup();
    EXPECT_EQ(after->emblem, before->emblem);
    EXPECT_EQ(after->camera, before->camera);
    EXPECT_NE(after->mouse, before->mouse);
    EXPECT_NE(after->keyboard, before->keyboard);

    auto emblem = plainOptions();
    emblem->emblemOptions()->setEmblemPosition(3);
    ASSERT_TRUE(compositor->changeOptions(emblem));
    EXPECT_NE(compositor->setup()->emblem, after->emblem);

    auto cropped = plainOptions();
    cropped->setCrop(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{0, 0, 32, 32}));
    EXPECT_FALSE(compositor->changeOptions(cropped));
}

TEST_F(FrameCompositor, AMissingOutputProfileIsABrokenInvariant)
{
    auto options = plainOptions();
    options->setOutputColorProfileData(QByteArray());
    platform::Error error;
    EXPECT_THROW(XRFrameCompositor::compositorWithInputSize({8, 8}, {8, 8}, options, 0, &error), platform::Exception);
}

TEST(FrameCompositorOptions, ArchiveKeepsTheValuesAndAMissingGammaReadsZero)
{
    XRFrameCompositorOptions::registerClasses();
    auto options = plainOptions();
    options->setUserGammaValue(1.4);
    options->setCrop(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{1, 2, 30, 40}));
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(options), &error);
    auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRFrameCompositorOptions>(data, &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    EXPECT_DOUBLE_EQ(back->userGammaValue(), 1.4);
    EXPECT_EQ(back->outputColorProfileData(), ICCProfileForRec709());
    ASSERT_TRUE(back->crop());
    EXPECT_EQ(back->crop()->cropRect(), (XRCropRect{1, 2, 30, 40}));

    const QByteArray sparse = platform::KeyedArchiver::archivedData(platform::CodingPtr(std::make_shared<SparseOptions>()), &error);
    auto partial = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRFrameCompositorOptions>(sparse, &error);
    ASSERT_TRUE(partial) << qPrintable(error.description());
    EXPECT_DOUBLE_EQ(partial->userGammaValue(), 0.0);
    EXPECT_FALSE(partial->crop());
}

TEST(FrameCompositorOptions, ACopySharesTheCropAndCopiesTheOptionRecords)
{
    auto options = plainOptions();
    options->setCrop(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{0, 0, 10, 10}));
    auto copy = options->copy();
    EXPECT_EQ(copy->crop(), options->crop());
    EXPECT_NE(copy->mouseOptions(), options->mouseOptions());
}
