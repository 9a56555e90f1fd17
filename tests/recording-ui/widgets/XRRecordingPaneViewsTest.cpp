#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRRecordingPaneViews.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace recordingui::test;

namespace {

QPalette appearance(bool dark)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(236, 236, 236));
    return palette;
}

// What a black line at `opacity` over `under` gives.
QRgb over(QRgb under, double opacity)
{
    const auto mix = [&](int c) { return int(std::lround(c * (1.0 - opacity))); };
    return qRgb(mix(qRed(under)), mix(qGreen(under)), mix(qBlue(under)));
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
}

TEST(PaneViews, TitleAreaIsOpaqueGreyOnlyInLight)
{
    application();
    for (const bool dark : {false, true}) {
        QWidget backdrop;
        backdrop.setPalette(appearance(dark));
        backdrop.setAutoFillBackground(true);
        backdrop.resize(200, 30);
        auto* title = new XRRecordingViewTitlebarView(&backdrop);
        title->setGeometry(0, 0, 200, 30);
        const QImage picture = backdrop.grab().toImage();
        const QRgb fill = dark ? appearance(true).color(QPalette::Window).rgb() : qRgb(241, 241, 241);
        EXPECT_TRUE(near(picture.pixel(100, 10), fill)) << dark << " " << std::hex << picture.pixel(100, 10);
        EXPECT_TRUE(near(picture.pixel(100, 28), over(fill, 0.1))) << dark;
        EXPECT_TRUE(near(picture.pixel(100, 29), over(fill, 0.05))) << dark;
        EXPECT_TRUE(title->mouseDownCanMoveWindow());
    }
}

TEST(PaneViews, SectionSeparatorOnlyWhenAskedAndDarkerInDark)
{
    application();
    for (const bool dark : {false, true}) {
        for (const bool separator : {false, true}) {
            QWidget backdrop;
            backdrop.setPalette(appearance(dark));
            backdrop.setAutoFillBackground(true);
            backdrop.resize(120, 40);
            auto* section = new XRRecordingViewSectionView(&backdrop);
            section->setGeometry(backdrop.rect());
            section->setShowsSeparator(separator);
            const QImage picture = backdrop.grab().toImage();
            const QRgb fill = appearance(dark).color(QPalette::Window).rgb();
            const QRgb expected = separator ? over(fill, dark ? 0.2 : 0.06) : fill;
            EXPECT_TRUE(near(picture.pixel(60, 39), expected)) << dark << separator;
            EXPECT_TRUE(near(picture.pixel(60, 38), fill)) << dark << separator;
            EXPECT_FALSE(section->mouseDownCanMoveWindow());
        }
    }
}

TEST(PaneViews, ClickablePopupActsOnPressOnlyWhileEnabled)
{
    application();
    XRClickablePopup popup;
    popup.addItems({"One", "Two"});
    popup.resize(120, 26);
    popup.show();
    QSignalSpy pressed(&popup, &XRClickablePopup::pressed);
    QTest::mousePress(&popup, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_FALSE(popup.view()->isVisible());
    QTest::mouseRelease(&popup, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
    popup.setEnabled(false);
    QTest::mouseClick(&popup, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_FALSE(popup.view()->isVisible());
}

TEST(PaneViews, OptionsButtonOpensMenuBelowAndOnlyWhileEnabled)
{
    application();
    QWidget window;
    window.resize(300, 200);
    auto* button = new XRRecordingOptionsButton(&window);
    button->setGeometry(20, 20, 80, 24);
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    button->setOptionsMenu(&menu);
    window.show();

    button->setEnabled(false);
    button->openMenu();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(button->isChecked());

    button->setEnabled(true);
    button->openMenu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(0, button->height() + 8)));
    menu.hide();
    EXPECT_FALSE(button->isChecked());
}

TEST(PaneViews, IndicatorKeepsFirstPlaceAndLeavesWithTheButton)
{
    application();
    QWidget window;
    window.setGeometry(100, 100, 400, 200);
    auto* button = new XRRecordingOptionsButton(&window);
    button->setGeometry(20, 30, 80, 24);
    window.show();
    button->indicateMenu();
    XRIndicatorWindow* indicator = button->indicatorWindow();
    ASSERT_NE(indicator, nullptr);
    const QPoint expected = window.mapToGlobal(QPoint(20 + 80 + 12, 30 + 12)) - XRIndicatorWindow::kHotSpot;
    EXPECT_EQ(indicator->pos(), expected);
    EXPECT_TRUE(indicator->isVisible());

    // Attaching again to the same window keeps the first place.
    indicator->attachIndicatorWindow(&window, QPoint(5, 5));
    EXPECT_EQ(indicator->pos(), expected);

    // A click on the picture detaches it; hiding the button does too.
    QTest::mouseClick(indicator->findChild<XRIndicatorImageView*>(), Qt::LeftButton);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(indicator->parentWindow(), nullptr);
    button->indicateMenu();
    EXPECT_TRUE(indicator->isVisible());
    button->hide();
    EXPECT_FALSE(indicator->isVisible());
}

}  // namespace
