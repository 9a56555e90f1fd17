#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRCameraVisualizer.h"
#include "app/compositing/visualizers/XREmblemVisualizer.h"

using namespace compositingtest;

namespace {

std::shared_ptr<XREmblemOptions> emblemOptions(qint64 duration, int position = 7, QSizeF points = QSizeF(100.7, 40.2))
{
    auto options = std::make_shared<XREmblemOptions>();
    QImage picture(int(points.width()), int(points.height()), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(255, 0, 0));
    auto image = std::make_shared<platform::Image>(platform::Image::withRepresentation(picture));
    image->setSize(points);
    options->setEmblemImage(image);
    options->setEmblemDuration(duration);
    options->setEmblemPosition(position);
    return options;
}

struct CameraSizeCase {
    const char* name;
    QSizeF camera;
    QSizeF destination;
    double size;
    QRectF expected;
};

class CameraSizes : public testing::TestWithParam<CameraSizeCase>
{
};

struct AlphaCase {
    qint64 code;
    double time;
    double emblem;
    double camera;
};

class EmblemAndCameraOpacity : public testing::TestWithParam<AlphaCase>
{
};

}  // namespace

TEST_P(CameraSizes, FollowTheSizeFractionBetweenTheLimits)
{
    const auto& c = GetParam();
    const QRectF rect = XRCameraVisualizer::frameForCamera(c.camera, c.destination, 7, c.size, 1.0);
    EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9) << c.name;
    EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9) << c.name;
    EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9) << c.name;
    EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    CameraVisualizer, CameraSizes,
    testing::Values(
        CameraSizeCase{"Smallest", {1280, 720}, {1920, 1080}, 0.0, {1920 - 50 - 120, 50, 120, 67.5}},
        CameraSizeCase{"Largest", {1280, 720}, {1920, 1080}, 1.0, {1920 - 50 - 960, 50, 960, 540}},
        CameraSizeCase{"Half", {1280, 720}, {1920, 1080}, 0.5, {1330, 50, 540, 303.75}},
        CameraSizeCase{"SquareFull", {1080, 1080}, {1920, 1080}, 1.0, {1920 - 50 - 540, 50, 540, 540}},
        CameraSizeCase{"Quarter", {640, 480}, {800, 600}, 0.25, {800 - 40 - 160, 40, 160, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EmblemAndCameraOpacity, FadeByTheDurationCode)
{
    const auto& c = GetParam();
    XREmblemVisualizer emblem(emblemOptions(c.code));
    EXPECT_NEAR(emblem.alphaForEmblemAtTime(c.time, 8.0), c.emblem, 1e-9) << c.code << " at " << c.time;
    EXPECT_NEAR(XRCameraVisualizer::alphaForCameraAtTime(c.time, 8.0, emblem), c.camera, 1e-9)
        << c.code << " at " << c.time;
}

INSTANTIATE_TEST_SUITE_P(EmblemVisualizer, EmblemAndCameraOpacity,
                         testing::Values(AlphaCase{5, 5.5, 0.5, 0.0}, AlphaCase{5, 6.0, 0.0, 0.0},
                                         AlphaCase{5, 6.5, 0.0, 0.5}, AlphaCase{5, 7.0, 0.0, 1.0},
                                         AlphaCase{0, 3.0, 1.0, 1.0}, AlphaCase{205, 2.0, 0.0, 0.0},
                                         AlphaCase{105, 2.0, 0.0, 0.0}, AlphaCase{105, 2.5, 0.5, 0.0},
                                         AlphaCase{105, 1.5, 0.0, 0.5}, AlphaCase{10, 10.0, 1.0, 0.0}));

TEST(EmblemVisualizer, IsPlacedAtItsTruncatedPointSize)
{
    XREmblemVisualizer emblem(emblemOptions(0, 7));
    EXPECT_EQ(emblem.frameForEmblemWithDestinationDimensions(1920, 1080), QRectF(1920 - 20 - 100, 20, 100, 40));
}

TEST(EmblemVisualizer, DrawsFadedInItsCorner)
{
    setUpEnvironment();
    XREmblemVisualizer emblem(emblemOptions(5, 5));
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0));
    XRCanvas canvas(image);
    auto frame = std::make_shared<XRUncompositedFrame>(solidBuffer(400, 200, {}), 5.5, 0u, QRectF(0, 0, 400, 200),
                                                       XRCursor(), false, 5.5, 0.1, XRTimeRange{},
                                                       std::vector<XREvent>{}, nullptr, 60.0);
    emblem.composite(canvas, 400, 200, *frame);
    EXPECT_NEAR(pixelAt(image, 20 + 50, 20 + 20).r, 128, 2);  // top left, half faded
    EXPECT_EQ(pixelAt(image, 300, 150).r, 0);
}

TEST(CameraVisualizer, ShapesCutACentredSquareWithRoundedCorners)
{
    EXPECT_EQ(XRCameraVisualizer::premaskCropRect(1280, 720), QRectF(280, 0, 720, 720));
    EXPECT_DOUBLE_EQ(XRCameraVisualizer::cornerRadiusForSide(720), 29);
    EXPECT_DOUBLE_EQ(XRCameraVisualizer::cornerRadiusForSide(100), 8);
    EXPECT_FALSE(XRCameraVisualizer::supportsPersonSegmentation());
}

TEST(CameraVisualizer, DrawsTheCameraAsACircleAndFadesForAnEmblemAtItsPosition)
{
    setUpEnvironment();
    auto options = std::make_shared<XRCameraOptions>();
    options->setShowsCamera(true);
    options->setPosition(7);
    options->setSize(1.0);
    options->setEdgePadding(0.0);
    options->setCropShape(2);
    options->setPersonSegmentationOption(1);  // drawn as recorded here
    XRCameraVisualizer camera(options);
    XREmblemVisualizer noEmblem(std::make_shared<XREmblemOptions>());
    auto frame = std::make_shared<XRUncompositedFrame>(solidBuffer(400, 200, {}), 1.0, 0u, QRectF(0, 0, 400, 200),
                                                       XRCursor(), false, 1.0, 0.1, XRTimeRange{},
                                                       std::vector<XREvent>{}, solidBuffer(160, 90, {0, 255, 0}), 60.0);
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0));
    XRCanvas canvas(image);
    camera.composite(canvas, XRCropRect{0, 0, 400, 200}, *frame, noEmblem);
    // A 90 × 90 circle (the square cut of 160 × 90, at most the camera's own pixels) at the lower right.
    EXPECT_EQ(pixelAt(image, 400 - 45, 200 - 45).g, 255);
    EXPECT_EQ(pixelAt(image, 400 - 89, 200 - 89).g, 0);  // the circle's corner is cut away
    EXPECT_EQ(pixelAt(image, 400 - 95, 200 - 45).g, 0);

    XREmblemVisualizer emblem(emblemOptions(5, 7));
    QImage hidden(400, 200, QImage::Format_ARGB32_Premultiplied);
    hidden.fill(QColor(0, 0, 0));
    XRCanvas hiddenCanvas(hidden);
    camera.composite(hiddenCanvas, XRCropRect{0, 0, 400, 200}, *frame, emblem);  // t = 1: the emblem owns the corner
    EXPECT_EQ(pixelAt(hidden, 400 - 45, 200 - 45).g, 0);
}
