#include "AppKitTestSupport.h"

#include "appkit/MVHUDControls.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

QImage renderedOver(QWidget& widget, QColor below, const QRegion& region = QRegion())
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(below);
    widget.render(&image, QPoint(), region, QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(MVHUDBox, PicksItsSeparatorFromItsBoundsEvenInAPartialRedraw)
{
    test::application();
    EXPECT_EQ(MVHUDBox::separatorLine(QRectF(0, 0, 5, 100)), QRectF(0, 0, 1, 100));
    EXPECT_EQ(MVHUDBox::separatorLine(QRectF(0, 0, 100, 5)), QRectF(0, 0, 100, 1));

    MVHUDBox tall;
    tall.setBoxType(MVHUDBox::Separator);
    tall.resize(5, 100);
    const QColor line = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
    // Only a 5 × 5 corner is redrawn: still the vertical line, not a horizontal one across the corner.
    const QImage partial = renderedOver(tall, Qt::black, QRegion(0, 0, 5, 5));
    EXPECT_EQ(partial.pixelColor(0, 2), line);
    EXPECT_EQ(partial.pixelColor(3, 0), QColor(Qt::black));
    MVHUDBox wide;
    wide.setBoxType(MVHUDBox::Separator);
    wide.resize(100, 5);
    const QImage whole = renderedOver(wide, Qt::black);
    EXPECT_EQ(whole.pixelColor(60, 0), line);
    EXPECT_EQ(whole.pixelColor(0, 3), QColor(Qt::black));
}

TEST(MVHUDTextField, IsFramedOnlyWhenEditable)
{
    test::application();
    MVHUDTextField field;
    field.setText(QStringLiteral("Untitled"));
    field.resize(120, 22);
    const QImage editable = renderedOver(field, Qt::black);
    const QColor border = editable.pixelColor(60, 0);
    EXPECT_GT(border.blue(), 150);
    EXPECT_EQ(editable.pixelColor(0, 11), border);
    EXPECT_EQ(editable.pixelColor(60, 11).blue(), editable.pixelColor(60, 11).red());  // no fill inside
    field.setReadOnly(true);
    const QImage fixed = renderedOver(field, Qt::black);
    EXPECT_EQ(fixed.pixelColor(60, 0), QColor(Qt::black));
    EXPECT_EQ(fixed.pixelColor(0, 11), QColor(Qt::black));
    // An empty value draws without failing.
    field.clear();
    EXPECT_FALSE(renderedOver(field, Qt::black).isNull());
}

TEST(MVHUDButton, DrawsAnEighteenPointBezelAtTheTopOfItsFrame)
{
    test::application();
    EXPECT_EQ(MVHUDButton::buttonRectWithFrame(QRectF(0, 0, 80, 30)), QRectF(0, 0, 80, 18));
    MVHUDButton button;
    button.setText(QStringLiteral("Done"));
    button.resize(80, 30);
    const QImage image = renderedOver(button, Qt::black);
    EXPECT_GT(image.pixelColor(40, 0).lightness(), 100);  // the stroke along the top
    EXPECT_EQ(image.pixelColor(40, 26), QColor(Qt::black));
    // The title sits in the bezel: white pixels only in its upper 18 points.
    int whiteRows = 0, lowest = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 20; x < 60; ++x) {
            if (image.pixelColor(x, y).lightness() > 200) {
                ++whiteRows;
                lowest = y;
                break;
            }
        }
    }
    EXPECT_GT(whiteRows, 4);
    EXPECT_LT(lowest, 18);
}

TEST(MVHUDPopUpButton, TheSmallSizeInsetsItsBorderAndTitle)
{
    EXPECT_EQ(MVHUDPopUpButton::frameForBorderAndBackground(QRectF(0, 0, 120, 22), 22, ControlSize::Small), QRectF(3, 1, 113, 18));
    EXPECT_EQ(MVHUDPopUpButton::titleRectForBounds(QRectF(0, 0, 120, 22), 22, ControlSize::Small), QRectF(11, 3, 84, 18));
    EXPECT_EQ(MVHUDPopUpButton::frameForBorderAndBackground(QRectF(0, 0, 120, 30), 26, ControlSize::Regular), QRectF(0, 0, 120, 26));
}

TEST(MVHUDCheckbox, DrawsItsBoxAndMarkAndNoTitleWhenEmpty)
{
    test::application();
    MVHUDCheckbox box;
    box.resize(80, 18);
    const QImage off = renderedOver(box, Qt::black);
    box.setChecked(true);
    const QImage on = renderedOver(box, Qt::black);
    EXPECT_GT(on.pixelColor(8, 10).lightness(), off.pixelColor(8, 10).lightness() + 80);  // the white mark
    for (int x = 24; x < 80; ++x)
        ASSERT_EQ(on.pixelColor(x, 9), QColor(Qt::black)) << x;
}
