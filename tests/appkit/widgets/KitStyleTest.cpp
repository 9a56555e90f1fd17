#include "AppKitTestSupport.h"

#include "appkit/MVKitStyle.h"

#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The darkest window of the suite: the movies view's, whose fields are darker than the window and whose
// unchecked boxes Fusion outlines in about the fields' own colour.
QPalette moviesDarkPalette()
{
    QPalette palette(QColor(58, 58, 58), QColor(38, 38, 38));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    return palette;
}

// The widget drawn by `style` on its window colour, at scale 1, at its preferred size unless `keepSize`.
QImage render(QWidget& widget, QStyle* style, bool keepSize = false)
{
    widget.setStyle(style);
    if (!keepSize)
        widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How far the indicator's outline stands from the window behind it: the largest lightness step, in 255ths, along
// the middle row from the window just left of the indicator into it.
int indicatorEdgeContrast(const QImage& image, const QRect& indicator, const QColor& window)
{
    const int y = indicator.center().y();
    int contrast = 0;
    for (int x = indicator.left(); x <= indicator.left() + 2; ++x)
        contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - window.lightness()));
    return contrast;
}

struct IndicatorCase
{
    const char* name;
    bool radio;
    bool checked;
    bool enabled;
    bool moviesPalette;
};

class KitStyleIndicator : public appkit::test::WithApplication, public testing::TestWithParam<IndicatorCase> {};

TEST_P(KitStyleIndicator, HasAnEdgeThatReadsOnADarkWindow)
{
    const IndicatorCase& c = GetParam();
    std::unique_ptr<QAbstractButton> button;
    if (c.radio)
        button = std::make_unique<QRadioButton>(QStringLiteral("Option"));
    else
        button = std::make_unique<QCheckBox>(QStringLiteral("Option"));
    button->setChecked(c.checked);
    button->setEnabled(c.enabled);
    const QPalette palette = c.moviesPalette ? moviesDarkPalette() : appkit::test::darkPalette();
    button->setPalette(palette);
    const QColor window = palette.color(c.enabled ? QPalette::Active : QPalette::Disabled, QPalette::Window);

    const auto indicatorOf = [&](QStyle* style) {
        QStyleOptionButton option;
        option.initFrom(button.get());
        return style->subElementRect(c.radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                     &option, button.get());
    };
    MVKitStyle kit;
    const QImage ours = render(*button, &kit);
    // An enabled box stands out as clearly as a field's edge does on a light window; a disabled one less.
    const int wanted = c.enabled ? 60 : 25;
    EXPECT_GE(indicatorEdgeContrast(ours, indicatorOf(&kit), window), wanted);

    // Fusion alone is what left the box invisible; this fixture shows it.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage theirs = render(*button, fusion.get());
    EXPECT_LT(indicatorEdgeContrast(theirs, indicatorOf(fusion.get()), window), wanted);
    button->setStyle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, KitStyleIndicator,
                         testing::Values(IndicatorCase{"UncheckedBoxOnTheMoviesView", false, false, true, true},
                                         IndicatorCase{"CheckedBoxOnTheMoviesView", false, true, true, true},
                                         IndicatorCase{"UncheckedBoxInDarkPreferences", false, false, true, false},
                                         IndicatorCase{"DisabledBox", false, false, false, true},
                                         IndicatorCase{"UncheckedRadioButton", true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KitStyle, LeavesLightIndicatorsAsFusionDrawsThem)
{
    appkit::test::application();
    MVKitStyle kit;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const bool radio : {false, true}) {
        std::unique_ptr<QAbstractButton> button;
        if (radio)
            button = std::make_unique<QRadioButton>(QStringLiteral("Option"));
        else
            button = std::make_unique<QCheckBox>(QStringLiteral("Option"));
        button->setPalette(appkit::test::lightPalette());
        const QImage ours = render(*button, &kit);
        const QImage theirs = render(*button, fusion.get());
        EXPECT_EQ(ours, theirs) << radio;
        button->setStyle(nullptr);
    }
}

// The columns holding ink (pixels away from the button's own face) in the button's middle band.
std::vector<bool> inkColumns(const QImage& image)
{
    const QColor face = image.pixelColor(3, image.height() / 2);
    std::vector<bool> ink(image.width(), false);
    for (int x = 3; x < image.width() - 3; ++x)
        for (int y = 3; y < image.height() - 3; ++y)
            if (std::abs(image.pixelColor(x, y).lightness() - face.lightness()) > 80)
                ink[x] = true;
    return ink;
}

TEST(KitStyle, GivesAPopUpButtonsArrowRoomBesideItsText)
{
    appkit::test::application();
    // A button with a menu, and one that opens a popover of its own and asks for the arrow; each light and dark.
    for (const auto& [dark, popover] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                        std::pair{true, true}}) {
        QToolButton button;
        button.setPalette(dark ? moviesDarkPalette() : appkit::test::lightPalette());
        QMenu menu;
        if (popover) {
            button.setProperty(MVKitStyle::kPopUpArrowProperty, true);
        } else {
            button.setPopupMode(QToolButton::InstantPopup);
            menu.addAction(QStringLiteral("Save as Preset…"));
            button.setMenu(&menu);
        }
        MVKitStyle kit;
        button.setStyle(&kit);
        // With the text, then the arrow alone at the same size (a blank text keeps it a text button).
        button.setText(QStringLiteral("Presets"));
        const QImage image = render(button, &kit);
        const std::vector<bool> all = inkColumns(image);
        button.setText(QStringLiteral(" "));
        const std::vector<bool> arrow = inkColumns(render(button, &kit, true));
        button.setStyle(nullptr);

        const int textWidth = button.fontMetrics().horizontalAdvance(QStringLiteral("Presets"));
        EXPECT_GE(image.width(), textWidth + kit.menuArrowRoom(nullptr, &button) + 6) << dark << popover;
        const auto firstArrow = std::find(arrow.begin(), arrow.end(), true);
        ASSERT_NE(firstArrow, arrow.end()) << dark << popover;
        const int arrowLeft = int(firstArrow - arrow.begin());
        int textRight = -1;
        for (int x = 0; x < int(all.size()); ++x)
            if (all[x] && !arrow[x])
                textRight = x;
        ASSERT_GE(textRight, 0) << dark << popover;
        // The text ends a few pixels before the arrow begins, as on a pop-up button.
        EXPECT_LE(textRight + 3, arrowLeft) << dark << popover;
        for (int x = arrowLeft; x < int(all.size()); ++x)
            EXPECT_FALSE(all[x] && !arrow[x]) << "text under the arrow at x " << x << (dark ? " (dark)" : "") << (popover ? " (popover)" : "");
    }
}

}  // namespace
