#include "foundation/AppearanceAdditions.h"
#include "foundation/ColorAdditions.h"
#include "foundation/GradientAdditions.h"
#include "foundation/ImageAdditions.h"

#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace appkit;

struct GradientCase
{
    const char* name;
    std::optional<Gradient> (*make)();
    std::optional<std::pair<QColor, QColor>> colours;
};
class SelectionGradients : public testing::TestWithParam<GradientCase> {};

TEST_P(SelectionGradients, HaveTheirFixedColours)
{
    const GradientCase& c = GetParam();
    const std::optional<Gradient> gradient = c.make();
    ASSERT_EQ(gradient.has_value(), c.colours.has_value());
    if (!gradient)
        return;
    EXPECT_EQ(gradient->startingColor().toRgb(), c.colours->first.toRgb());
    EXPECT_EQ(gradient->endingColor().toRgb(), c.colours->second.toRgb());
}

INSTANTIATE_TEST_SUITE_P(
    All, SelectionGradients,
    testing::Values(
        GradientCase{"TigerFinder", activeGradientForTigerFinderSidebar, {{QColor(0, 95, 206), QColor(68, 154, 228)}}},
        GradientCase{"TigerFinderInactive", inactiveGradientForTigerFinderSidebar, std::nullopt},
        GradientCase{"TigerMail", activeGradientForTigerMailSidebar, {{QColor(69, 123, 216), QColor(111, 154, 230)}}},
        GradientCase{"TigerMailInactive", inactiveGradientForTigerMailSidebar,
                     {{QColor(143, 156, 181), QColor(173, 187, 208)}}},
        GradientCase{"LeopardFinder", activeGradientForLeopardFinderSidebar,
                     {{QColor::fromRgbF(0.12f, 0.41f, 0.73f), QColor::fromRgbF(0.43f, 0.64f, 0.86f)}}},
        GradientCase{"LeopardFinderInactive", inactiveGradientForLeopardFinderSidebar,
                     {{QColor::fromRgbF(0.61f, 0.61f, 0.61f), QColor::fromRgbF(0.75f, 0.75f, 0.75f)}}},
        GradientCase{"Graphite", graphiteGradient, {{QColor(115, 134, 172), QColor(161, 176, 207)}}},
        GradientCase{"DarkGraphite", darkGraphiteGradient, {{QColor(107, 125, 164), QColor(143, 157, 191)}}}),
    [](const testing::TestParamInfo<GradientCase>& info) { return std::string(info.param.name); });

TEST(GradientAdditions, AnglesRunInTheRectanglesOwnCoordinates)
{
    const Gradient gradient = Gradient::gradientWithStartingColor(Qt::black, Qt::white);
    const QLinearGradient up = gradient.linearGradient(QRectF(0, 0, 100, 20), 90);
    EXPECT_NEAR(up.start().y(), 0, 1e-9);
    EXPECT_NEAR(up.finalStop().y(), 20, 1e-9);
    EXPECT_NEAR(up.start().x(), 50, 1e-9);
    const QLinearGradient across = gradient.linearGradient(QRectF(0, 0, 100, 20), 0);
    EXPECT_NEAR(across.start().x(), 0, 1e-9);
    EXPECT_NEAR(across.finalStop().x(), 100, 1e-9);
}

TEST(ColorAdditions, ReplaceOneComponentAndKeepTheRest)
{
    const QColor red = QColor::fromRgbF(1, 0, 0, 0.5);
    EXPECT_EQ(colorWithHueComponent(red, 1.0 / 3.0).toRgb().green(), 255);
    EXPECT_NEAR(colorWithHueComponent(red, 1.0 / 3.0).alphaF(), 0.5, 0.01);
    EXPECT_EQ(colorWithSaturationComponent(red, 0).toRgb(), QColor::fromRgbF(1, 1, 1, 0.5).toRgb());
    EXPECT_EQ(colorWithBrightnessComponent(red, 0.5).toRgb().red(), 128);
    // A grey has no hue of its own; giving it saturation starts from red.
    EXPECT_EQ(colorWithSaturationComponent(QColor(128, 128, 128), 1).toRgb(), QColor(128, 0, 0));
}

TEST(AppearanceAdditions, DarkIsAWindowColourDarkerThanHalf)
{
    QPalette light(QColor(0xef, 0xef, 0xef));
    QPalette dark(QColor(0x35, 0x35, 0x35));
    EXPECT_FALSE(mv_isDark(light));
    EXPECT_TRUE(mv_isDark(dark));
    EXPECT_FALSE(mv_hasReducedTransparency());
}

TEST(ImageAdditions, RetinaLargestAndSolidFill)
{
    QImage big(21, 21, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    big.setPixelColor(3, 3, QColor(10, 20, 30, 128));
    platform::Image image(QSizeF(10.5, 10.5));
    image.addRepresentation(QImage(10, 10, QImage::Format_ARGB32));
    image.addRepresentation(big);
    EXPECT_TRUE(hasRetinaRepresentation(image));
    EXPECT_EQ(largestBitmapRep(image).size(), QSize(21, 21));
    EXPECT_EQ(CGImageFromNSImage(image).size(), QSize(10, 10));

    platform::Image small(QSizeF(10, 10));
    small.addRepresentation(QImage(19, 20, QImage::Format_ARGB32));
    EXPECT_FALSE(hasRetinaRepresentation(small));

    const platform::Image filled = imageWithSolidFillColor(image, Qt::red);
    ASSERT_EQ(filled.representations().size(), 2);
    EXPECT_EQ(filled.size(), image.size());
    const QColor shape = filled.representations()[1].pixelColor(3, 3);
    EXPECT_EQ(shape.alpha(), 128);
    EXPECT_GT(shape.red(), 250);
    EXPECT_EQ(shape.green(), 0);
    EXPECT_EQ(filled.representations()[1].pixelColor(0, 0).alpha(), 0);
}

TEST(ImageAdditions, ImagesFromFiles)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(png));
    EXPECT_EQ(CGImageCreateFromContentsOfFile(png).size(), QSize(7, 5));
    EXPECT_TRUE(CGImageCreateFromContentsOfFile(dir.filePath(QStringLiteral("missing.png"))).isNull());
    QFile text(dir.filePath(QStringLiteral("b.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_TRUE(CGImageCreateFromContentsOfFile(text.fileName()).isNull());
}
