#include "AppKitTestSupport.h"

#include "appkit/ActionRouter.h"
#include "appkit/MVDisclosureButton.h"
#include "appkit/MVNSSegmentedControl.h"
#include "appkit/MVSimpleColoredView.h"
#include "appkit/ResourceBundle.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

QImage rendered(QWidget& widget, QColor below)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(below);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(MVSimpleColoredView, DefaultsToLightGreyWithLinesAtTopAndBottomOnly)
{
    test::application();
    MVSimpleColoredView view;
    view.resize(20, 10);
    const QImage image = rendered(view, Qt::red);
    const QRgb background = QColor::fromRgbF(0.89f, 0.89f, 0.89f).rgba();
    const QRgb border = QColor::fromRgbF(0.83f, 0.83f, 0.83f).rgba();
    EXPECT_EQ(image.pixel(10, 0), border);
    EXPECT_EQ(image.pixel(10, 9), border);
    EXPECT_EQ(image.pixel(0, 5), background);
    EXPECT_EQ(image.pixel(19, 5), background);
    EXPECT_EQ(image.pixel(10, 5), background);
}

class BorderSide : public testing::TestWithParam<std::pair<unsigned, QPoint>> {};

// Each bit draws its own edge of a 20 × 10 view: 1 left, 2 bottom, 4 right, 8 top.
TEST_P(BorderSide, DrawsOnlyItsEdge)
{
    test::application();
    const auto [side, onEdge] = GetParam();
    MVSimpleColoredView view;
    view.resize(20, 10);
    view.setBorderSides(side);
    view.setBorderColor(Qt::black);
    const QImage image = rendered(view, Qt::red);
    for (QPoint probe : {QPoint(0, 5), QPoint(10, 9), QPoint(19, 5), QPoint(10, 0)})
        EXPECT_EQ(image.pixelColor(probe) == QColor(Qt::black), probe == onEdge) << side << " at " << probe.x() << "," << probe.y();
}
INSTANTIATE_TEST_SUITE_P(Bits, BorderSide,
                         testing::Values(std::pair{1u, QPoint(0, 5)}, std::pair{2u, QPoint(10, 9)},
                                         std::pair{4u, QPoint(19, 5)}, std::pair{8u, QPoint(10, 0)}));

TEST(MVSimpleColoredView, ATranslucentBackgroundReplacesWhatIsBelowAndSettersDoNotRepaint)
{
    test::application();
    MVSimpleColoredView view;
    view.resize(20, 10);
    view.setDrawsBorder(false);
    view.setBackgroundColor(QColor(0, 0, 255, 128));
    const QImage image = rendered(view, Qt::red);
    const QColor pixel = image.pixelColor(10, 5);
    EXPECT_EQ(pixel.red(), 0);
    EXPECT_NEAR(pixel.alpha(), 128, 1);

    view.setDrawsBackground(false);
    EXPECT_EQ(rendered(view, Qt::red).pixelColor(10, 5), QColor(Qt::red));
    view.setBorderSides(0);
    view.setDrawsBorder(true);
    EXPECT_EQ(rendered(view, Qt::red).pixelColor(10, 0), QColor(Qt::red));
}

TEST(MVDisclosureButton, ShowsTheTriangleOfItsStateAndPress)
{
    test::application();
    EXPECT_EQ(MVDisclosureButton::imageNameFor(true, true), QStringLiteral("ExpandedTriangleWhite_Pressed"));
    EXPECT_EQ(MVDisclosureButton::imageNameFor(false, false), QStringLiteral("CollapsedTriangleWhite"));
    for (const char* name : {"CollapsedTriangleWhite", "CollapsedTriangleWhite_Pressed", "ExpandedTriangleWhite",
                             "ExpandedTriangleWhite_Pressed"})
        EXPECT_EQ(kitImageNamed(QString::fromLatin1(name)).size(), QSizeF(16, 16)) << name;

    MVDisclosureButton button;
    button.resize(16, 16);
    // Collapsed points right: white in the left middle, nothing at the bottom middle; expanded the reverse.
    QImage collapsed = rendered(button, Qt::black);
    EXPECT_GT(collapsed.pixelColor(7, 8).lightness(), 200);
    EXPECT_LT(collapsed.pixelColor(8, 12).lightness(), 50);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    QImage expanded = rendered(button, Qt::black);
    EXPECT_GT(expanded.pixelColor(8, 9).lightness(), 200);
    EXPECT_LT(expanded.pixelColor(12, 14).lightness(), 50);
    button.setDown(true);
    EXPECT_LT(rendered(button, Qt::black).pixelColor(8, 9).lightness(), 220);  // the pressed one is darker

    // Style 2 draws nothing but still takes clicks.
    button.setDown(false);
    button.setDisclosureStyle(2);
    const QImage invisible = rendered(button, Qt::black);
    EXPECT_EQ(invisible.pixelColor(8, 9), QColor(Qt::black));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
}

namespace {

class SegmentTarget : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
public slots:
    void showScreens(QObject*) { calls << QStringLiteral("showScreens"); }
    void chooseArea(QObject*) { calls << QStringLiteral("chooseArea"); }
};

}  // namespace

TEST(MVNSSegmentedControl, SegmentsUseTheirOwnTargetAndActionElseTheControls)
{
    test::application();
    MVNSSegmentedControl control;
    control.setSegmentCount(3);
    SegmentTarget controlTarget, segmentTarget;
    control.setTarget(&controlTarget);
    control.setAction("chooseArea");
    QTest::mouseClick(control.buttonForSegment(1), Qt::LeftButton);
    EXPECT_EQ(controlTarget.calls, QStringList{QStringLiteral("chooseArea")});

    // Own action without own target: the action goes to the control's target.
    control.setAction("showScreens", 0);
    QTest::mouseClick(control.buttonForSegment(0), Qt::LeftButton);
    EXPECT_EQ(controlTarget.calls.last(), QStringLiteral("showScreens"));
    {
        SegmentTarget transient;
        control.setTarget(&transient, 0);
        QTest::mouseClick(control.buttonForSegment(0), Qt::LeftButton);
        EXPECT_EQ(transient.calls, QStringList{QStringLiteral("showScreens")});
    }
    // The segment's target went away: skipped, the control's target answers.
    const qsizetype before = controlTarget.calls.size();
    QTest::mouseClick(control.buttonForSegment(0), Qt::LeftButton);
    EXPECT_EQ(controlTarget.calls.size(), before + 1);
    control.setTarget(&segmentTarget, 2);
    control.setAction(QByteArray(), 0);
    EXPECT_EQ(control.actionForSegment(0), QByteArray("chooseArea"));

    // Lowering the count drops the entries of the segments that went; raising it does not bring them back.
    control.setSegmentCount(2);
    control.setSegmentCount(3);
    EXPECT_EQ(control.targetForSegment(2), &controlTarget);
}

TEST(MVNSSegmentedControl, SelectsByTagAndAnswersMinusOneWhenNothingIsSelected)
{
    test::application();
    MVNSSegmentedControl control;
    control.setSegmentCount(3);
    control.setTag(7, 0);
    control.setTag(9, 1);
    control.setTag(9, 2);
    EXPECT_EQ(control.selectedSegment(), -1);
    EXPECT_EQ(control.tagOfSelectedSegment(), -1);
    EXPECT_TRUE(control.selectSegmentWithTag(9));
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(control.tagOfSelectedSegment(), 9);
    EXPECT_FALSE(control.selectSegmentWithTag(42));
    EXPECT_EQ(control.selectedSegment(), -1);

    control.setTrackingMode(MVNSSegmentedControl::TrackingMode::SelectAny);
    control.selectSegmentWithTag(7);
    EXPECT_FALSE(control.selectSegmentWithTag(42));
    EXPECT_TRUE(control.isSelectedForSegment(0));

    // A momentary control remembers the clicked segment but has none selected, so it sends what it was given.
    control.setTrackingMode(MVNSSegmentedControl::TrackingMode::Momentary);
    control.setSelected(false, 0);
    QTest::mouseClick(control.buttonForSegment(2), Qt::LeftButton);
    EXPECT_EQ(control.selectedSegment(), -1);
}

TEST(MVNSSegmentedControl, AlwaysAllowsKeyboardFocusWhenVisibleInAWindow)
{
    test::application();
    QWidget window;
    auto* control = new MVNSSegmentedControl(&window);
    control->setSegmentCount(2);
    control->setAlwaysAllowsKeyboardFocus(true);
    EXPECT_FALSE(control->canBecomeKeyView());  // not shown yet
    window.show();
    EXPECT_TRUE(control->canBecomeKeyView());
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    control->hide();
    EXPECT_FALSE(control->canBecomeKeyView());
}

#include "SmallViewsTest.moc"
