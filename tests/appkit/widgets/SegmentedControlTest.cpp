#include "AppKitTestSupport.h"

#include "appkit/KitPainting.h"
#include "appkit/MVSegmentedControl.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

// Qt's point for a y-up point of the control.
QPoint qtPoint(const MVSegmentedControl& control, QPointF yUp)
{
    return QPoint(int(yUp.x()), int(control.height() - yUp.y()));
}

QPoint centreOf(MVSegmentedControl& control, int segment)
{
    control.layoutSegments();
    return qtPoint(control, control.segmentAtIndex(segment)->cellFrame().center());
}

// One segment for each of `widths`, asked for that width.
void setSegmentWidths(MVSegmentedControl& control, const QList<double>& widths)
{
    control.setSegmentCount(int(widths.size()));
    for (int index = 0; index < widths.size(); ++index)
        control.setWidth(widths[index], index);
}

}  // namespace

TEST(MVSegmentedControl, StartsWithTwoFortyPointSegmentsTheFirstSelected)
{
    test::application();
    MVSegmentedControl control;
    EXPECT_EQ(control.segmentCount(), 2);
    EXPECT_EQ(control.widthForSegment(0), 40);
    EXPECT_EQ(control.widthForSegment(1), 40);
    EXPECT_EQ(control.titleForSegment(0), QString(""));
    EXPECT_FALSE(control.titleForSegment(0).isNull());
    EXPECT_EQ(control.selectedSegments(), std::set<int>{0});
    EXPECT_EQ(control.segmentAtIndex(0)->state(), 1);
    EXPECT_EQ(control.style(), 3);
    EXPECT_EQ(control.height(), 20);
    EXPECT_EQ(control.trackingMode(), MVSegmentedControl::SelectOne);
}

TEST(MVSegmentedControl, LaysSegmentsOutWithFifteenPointsAtEachEnd)
{
    test::application();
    MVSegmentedControl control;
    setSegmentWidths(control, {40, 50, 60});
    EXPECT_EQ(control.intrinsicWidth(), 181);
    control.layoutSegments();  // the small gray style resizes the control to fit
    EXPECT_EQ(control.width(), 181);
    const QRectF expected[] = {QRectF(0, 0, 55, 20), QRectF(55, 0, 50, 20), QRectF(105, 0, 75, 20)};
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(control.segmentAtIndex(index)->cellFrame(), expected[index]) << index;

    MVSegmentedControl lone;
    lone.setSegmentCount(1);
    EXPECT_EQ(lone.intrinsicWidth(), 1 + 40 + 15);
    EXPECT_EQ(MVSegmentedControl::positionOfSegment(0, 1), kSegmentPositionFirst);
    EXPECT_EQ(MVSegmentedControl::positionOfSegment(1, 2), kSegmentPositionLast);
    EXPECT_EQ(MVSegmentedControl::positionOfSegment(1, 3), kSegmentPositionMiddle);
}

TEST(MVSegmentedControl, AWidthBelowOnePointSizesToTheTitleAndTheMinimumWins)
{
    test::application();
    MVSegmentedControl control;
    control.setTitle(QStringLiteral("Window"), 0);
    control.setWidth(0.6, 0);
    const StyledTitle title = control.styleDelegate()->attributedStringForSegment(*control.segmentAtIndex(0), control);
    EXPECT_EQ(control.segmentAtIndex(0)->desiredCellWidth(), std::ceil(title.size().width() + 8));

    // Minimum first: the width is raised and answers 50. Width first: it stays 30 but lays out 50.
    MVSegmentedCell* segment = control.segmentAtIndex(1);
    segment->setMinimumWidth(50);
    segment->setWidth(30);
    EXPECT_EQ(segment->width(), 50);
    MVSegmentedCell other;
    other.setWidth(30);
    other.setMinimumWidth(50);
    EXPECT_EQ(other.width(), 30);
    EXPECT_EQ(other.desiredCellWidth(), 50);
}

struct StyleWidthsCase
{
    int style;
    double controlWidth;
    QList<double> desiredWidths;
    QList<double> expectedWidths;
    double expectedHeight;
};

class SegmentedStyleWidths : public testing::TestWithParam<StyleWidthsCase> {};
void PrintTo(const StyleWidthsCase& c, std::ostream* os)
{
    *os << "style " << c.style << " in " << c.controlWidth;
}

TEST_P(SegmentedStyleWidths, LayOutTheSegments)
{
    test::application();
    const StyleWidthsCase& c = GetParam();
    MVSegmentedControl control;
    control.setStyle(c.style);
    control.resize(int(c.controlWidth), control.height());
    setSegmentWidths(control, c.desiredWidths);
    control.layoutSegments();
    double x = 0;
    for (int index = 0; index < c.expectedWidths.size(); ++index) {
        const QRectF frame = control.segmentAtIndex(index)->cellFrame();
        EXPECT_EQ(frame.x(), x) << index;
        EXPECT_EQ(frame.width(), c.expectedWidths[index]) << index;
        EXPECT_EQ(frame.height(), c.expectedHeight) << index;
        x += frame.width();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SegmentedStyleWidths,
    testing::Values(StyleWidthsCase{5, 300, {30, 40, 70}, {80, 60, 90}, 71},    // toolbar: +20, 80 below 60
                    StyleWidthsCase{6, 301, {10, 10, 10}, {100, 100, 101}, 38},  // large flat: the last takes the rest
                    StyleWidthsCase{4, 300, {30, 40, 50}, {30, 41, 51}, 20}));   // square gradient: +1 after the first

TEST(MVSegmentedControl, StylesAnswerTheirSizes)
{
    test::application();
    MVSegmentedControl control;
    setSegmentWidths(control, {30, 40, 70});
    control.setStyle(5);
    EXPECT_EQ(control.height(), 71);
    EXPECT_EQ(control.desiredSize(), QSizeF(230, 71));
    control.setSegmentCount(0);
    EXPECT_EQ(control.desiredSize(), QSizeF(0, 71));
    EXPECT_EQ(toolbarSegmentWidth(39.5), 80);
    EXPECT_EQ(largeFlatSegmentWidths(10, 3), (QList<double>{3, 3, 4}));

    // Style 1 has no style object: every question answers zero or no, selection still works.
    control.setSegmentCount(2);
    control.setStyle(1);
    EXPECT_EQ(control.styleDelegate(), nullptr);
    EXPECT_FALSE(control.autoresizes());
    control.setSelectedSegment(1);
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.grab().isNull());
}

TEST(MVSegmentedControl, SquareGradientSplitsAnOddHeightWithTheShorterHalfOnTop)
{
    test::application();
    MVSegmentedControl control;
    control.setStyle(4);
    control.resize(120, 21);
    setSegmentWidths(control, {50, 50});
    control.setSelectedSegment(0);
    const QImage image = control.grab().toImage();
    // Selected: the top half runs 0.78 to 0.82 downwards over rows 0–9, the bottom half 0.72 to 0.78 over rows 10–20.
    const int topEnd = image.pixelColor(20, 9).red(), bottomStart = image.pixelColor(20, 10).red();
    EXPECT_NEAR(topEnd, 0.82 * 255, 3);
    EXPECT_NEAR(bottomStart, 0.72 * 255, 3);
    EXPECT_NEAR(image.pixelColor(20, 0).red(), 0.78 * 255, 3);
    EXPECT_NEAR(image.pixelColor(20, 20).red(), 0.78 * 255, 3);
}

TEST(MVSegmentedControl, LargeFlatTitlesFollowStateAndEnabling)
{
    test::application();
    MVSegmentedControl control;
    control.setStyle(6);
    control.setPalette(test::lightPalette());
    control.setSelectedSegment(1);
    control.setEnabled(false, 1);
    MVSegmentedStyleDelegate* style = control.styleDelegate();
    // Disabled wins over selected: regular weight, the disabled grey.
    const StyledTitle disabledSelected = style->attributedStringForSegment(*control.segmentAtIndex(1), control);
    EXPECT_EQ(disabledSelected.font.weight(), QFont::Normal);
    EXPECT_EQ(disabledSelected.color, kit::grey(0.65));
    control.setEnabled(true, 1);
    const StyledTitle selected = style->attributedStringForSegment(*control.segmentAtIndex(1), control);
    EXPECT_EQ(selected.font.weight(), QFont::Medium);
    EXPECT_EQ(selected.color, test::lightPalette().color(QPalette::Highlight));
    EXPECT_EQ(style->attributedStringForSegment(*control.segmentAtIndex(0), control).color, kit::grey(0.35));
    EXPECT_EQ(selected.font.pixelSize(), 13);
}

TEST(MVSegmentedControlDeathTest, AnUnknownStyleEndsTheProgram)
{
    test::application();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MVSegmentedControl control;
            control.setStyle(7);
        },
        "Unknown style");
}

TEST(MVSegmentedControl, LoweringTheCountDropsSelectedIndexesPastIt)
{
    test::application();
    MVSegmentedControl control;
    control.setTrackingMode(MVSegmentedControl::SelectAny);
    control.setSegmentCount(5);
    control.setSelected(true, 3);
    control.setSelected(true, 4);
    control.setSegmentCount(3);
    EXPECT_EQ(control.selectedSegments(), std::set<int>{0});
    control.setSegmentCount(5);  // new segments come in unselected
    EXPECT_EQ(control.selectedSegments(), std::set<int>{0});
    EXPECT_EQ(control.segmentAtIndex(4)->state(), 0);
    EXPECT_TRUE(control.segmentAtIndex(4)->cellAutoresizes());

    // Select-one with two selected (through a mode change): a count change keeps the lowest.
    control.setSelected(true, 3);
    control.setSelected(false, 0);
    control.setSelected(true, 1);
    control.setTrackingMode(MVSegmentedControl::SelectOne);
    control.setSegmentCount(5);
    EXPECT_EQ(control.selectedSegments(), std::set<int>{1});
    EXPECT_EQ(control.segmentAtIndex(3)->state(), 0);

    // Momentary: a count change clears the selection.
    control.setTrackingMode(MVSegmentedControl::Momentary);
    control.setSegmentCount(4);
    EXPECT_TRUE(control.selectedSegments().empty());
}

namespace {

class ActionRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QObject*> senders;
public slots:
    void segmentChosen(QObject* sender) { senders.append(sender); }
};

struct TrackingCase
{
    int mode;
    std::set<int> selectedBefore;
    int pressOn;
    int releaseOn;
    bool disableReleaseSegment;
    std::set<int> selectedAfter;
    int actionsSent;
};

class SegmentedTracking : public testing::TestWithParam<TrackingCase> {};
void PrintTo(const TrackingCase& c, std::ostream* os)
{
    *os << "mode " << c.mode << ", press " << c.pressOn << ", release " << c.releaseOn << (c.disableReleaseSegment ? " (disabled)" : "");
}

}  // namespace

TEST_P(SegmentedTracking, SelectsOnReleaseAndSendsOnlyWhereThePressBegan)
{
    test::application();
    const TrackingCase& c = GetParam();
    MVSegmentedControl control;
    control.setSegmentCount(3);
    control.setTrackingMode(c.mode);
    for (int index = 0; index < 3; ++index)
        control.setSelected(false, index);
    for (int index : c.selectedBefore)
        control.setSelected(true, index);
    if (c.disableReleaseSegment)
        control.setEnabled(false, c.releaseOn);
    ActionRecorder recorder;
    control.setTarget(&recorder);
    control.setAction("segmentChosen");
    control.show();

    QTest::mousePress(&control, Qt::LeftButton, {}, centreOf(control, c.pressOn));
    EXPECT_TRUE(control.segmentAtIndex(c.pressOn)->isHighlighted());
    QTest::mouseMove(&control, centreOf(control, c.releaseOn));
    EXPECT_EQ(control.segmentAtIndex(c.pressOn)->isHighlighted(), c.pressOn == c.releaseOn);
    QTest::mouseRelease(&control, Qt::LeftButton, {}, centreOf(control, c.releaseOn));
    EXPECT_FALSE(control.segmentAtIndex(c.pressOn)->isHighlighted());
    EXPECT_EQ(control.selectedSegments(), c.selectedAfter);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(control.segmentAtIndex(index)->state(), c.selectedAfter.count(index) ? 1 : 0) << index;
    ASSERT_EQ(recorder.senders.size(), c.actionsSent);
    if (c.actionsSent)
        EXPECT_EQ(recorder.senders.first(), control.segmentAtIndex(c.releaseOn));  // the segment is the sender
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SegmentedTracking,
    testing::Values(TrackingCase{0, {0}, 2, 2, false, {2}, 1},        // select one: replaces in one step
                    TrackingCase{0, {0}, 0, 1, false, {1}, 0},        // released elsewhere: selects, sends nothing
                    TrackingCase{1, {1}, 1, 1, false, {1}, 1},        // select any: a click never deselects
                    TrackingCase{1, {1}, 2, 2, false, {1, 2}, 1},     // select any: adds
                    TrackingCase{2, {}, 1, 1, false, {1}, 1},         // momentary: stays selected after a click
                    TrackingCase{3, {0}, 2, 2, false, {0, 2}, 1},     // at least one: adds
                    TrackingCase{0, {0}, 1, 2, true, {0}, 0}));       // a disabled segment at release changes nothing

TEST(MVSegmentedControl, DraggingBackOntoThePressedSegmentReHighlightsItAndTheReleaseSends)
{
    test::application();
    MVSegmentedControl control;
    ActionRecorder recorder;
    control.setTarget(&recorder);
    control.setAction("segmentChosen");
    // The segment's own target and action win when both are set.
    ActionRecorder own;
    control.setTarget(&own, 1);
    control.setAction("segmentChosen", 1);
    control.show();
    QTest::mousePress(&control, Qt::LeftButton, {}, centreOf(control, 1));
    QTest::mouseMove(&control, centreOf(control, 0));
    EXPECT_FALSE(control.segmentAtIndex(1)->isHighlighted());
    QTest::mouseMove(&control, centreOf(control, 1));
    EXPECT_TRUE(control.segmentAtIndex(1)->isHighlighted());
    QTest::mouseRelease(&control, Qt::LeftButton, {}, centreOf(control, 1));
    EXPECT_EQ(own.senders.size(), 1);
    EXPECT_TRUE(recorder.senders.isEmpty());
}

TEST(MVSegmentedControl, AToolTipOfARemovedSegmentIsEmptyAndTagsSelect)
{
    test::application();
    MVSegmentedControl control;
    control.setSegmentCount(3);
    control.setToolTip(QStringLiteral("Area"), 2);
    control.setTag(7, 1);
    control.setTag(7, 2);
    MVSegmentedCell* removed = control.segmentAtIndex(2);
    QPointer<MVSegmentedCell> watch(removed);
    EXPECT_EQ(control.stringForToolTip(removed), QStringLiteral("Area"));
    EXPECT_TRUE(control.selectSegmentWithTag(7));
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.selectSegmentWithTag(99));
    EXPECT_EQ(control.selectedSegment(), 1);
    control.setSegmentCount(2);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(control.stringForToolTip(removed), QString(""));
}

TEST(KitPainting, PlusDarkerAddsTheDarknessOfBoth)
{
    // Opaque grey 200 under black at 0.35 alpha of level 137: 255 − ((255 − 200) + (89 − 48)).
    const QRgb source = QColor::fromRgbF(137 / 255.0f, 137 / 255.0f, 137 / 255.0f, 0.35f).rgba64().premultiplied().toArgb32();
    const QRgb result = kit::plusDarker(qRgb(200, 200, 200), source);
    EXPECT_EQ(qAlpha(result), 255);
    EXPECT_EQ(qRed(result), 255 - ((255 - 200) + (qAlpha(source) - qRed(source))));
    // Never below black, and a transparent source changes nothing.
    EXPECT_EQ(qRed(kit::plusDarker(qRgb(10, 10, 10), qRgba(0, 0, 0, 255))), 0);
    EXPECT_EQ(kit::plusDarker(qRgb(120, 60, 30), qRgba(0, 0, 0, 0)), qRgb(120, 60, 30));
}

TEST(MVSegmentedControl, TheSmallGraySeparatorIsThePlusDarkerOfItsColourOverTheFill)
{
    test::application();
    MVSegmentedControl control;
    control.setSegmentCount(2);
    control.setSelected(false, 0);
    control.layoutSegments();
    const QImage image = control.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // First segment: body from x + 1, as wide as the frame less 1; the separator is the body's last column,
    // from body y + 1 up for 16 points.
    const QRectF frame = control.segmentAtIndex(0)->cellFrame();
    const int separatorX = int(frame.x() + 1 + frame.width() - 1 - 1);
    const int qtY = control.height() - 10;
    const QRgb fill = image.pixel(separatorX - 3, qtY);
    const QRgb source = kit::grey255(137, 0.35).rgba64().premultiplied().toArgb32();
    const QRgb expected = kit::plusDarker(fill, source);
    const QRgb separator = image.pixel(separatorX, qtY);
    EXPECT_NEAR(qRed(separator), qRed(expected), 2);
    EXPECT_LT(qRed(separator), qRed(fill) - 20);
    // The separator stops one point short of the cap's top: the top line above it keeps its own colour.
    EXPECT_NEAR(qRed(image.pixel(separatorX, control.height() - 2 - 16 - 1)), 161, 3);
}

TEST(MVSegmentedControl, ArchivesReadBackWithTheirSegmentsAndSelection)
{
    test::application();
    MVSegmentedControl control;
    control.setStyle(4);
    control.setTrackingMode(MVSegmentedControl::SelectAny);
    control.setSegmentCount(4);
    control.setTag(12);
    const char* titles[] = {"Screen", "Window", "Area", "Camera"};
    for (int index = 0; index < 4; ++index) {
        control.setTitle(QString::fromLatin1(titles[index]), index);
        control.setTag(index * 10, index);
    }
    control.setWidth(44, 1);
    control.setEnabled(false, 3);
    control.setToolTip(QStringLiteral("Pick an area"), 2);
    control.segmentAtIndex(1)->p_setImageName(QStringLiteral("seg_metal_left"));
    control.setSelected(true, 2);
    control.setSelected(true, 3);  // with 0: two ranges, {0} and {2, 3}

    platform::Error error;
    const QByteArray data = control.archivedData(&error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.localizedDescription());
    const auto copy = MVSegmentedControl::unarchived(data, &error);
    ASSERT_NE(copy, nullptr) << qPrintable(error.localizedDescription());
    EXPECT_EQ(copy->style(), 4);
    EXPECT_EQ(copy->trackingMode(), MVSegmentedControl::SelectAny);
    EXPECT_EQ(copy->tag(), 12);
    ASSERT_EQ(copy->segmentCount(), 4);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(copy->titleForSegment(index), QString::fromLatin1(titles[index]));
        EXPECT_EQ(copy->tagForSegment(index), index * 10);
        EXPECT_EQ(copy->segmentAtIndex(index)->segmentedControl(), copy.get());
    }
    EXPECT_EQ(copy->widthForSegment(1), 44);
    EXPECT_FALSE(copy->isEnabledForSegment(3));
    EXPECT_EQ(copy->toolTipForSegment(2), QStringLiteral("Pick an area"));
    EXPECT_EQ(copy->segmentAtIndex(1)->p_imageName(), QStringLiteral("seg_metal_left"));
    EXPECT_EQ(copy->segmentAtIndex(0)->p_imageName(), QString(""));
    EXPECT_EQ(copy->selectedSegments(), (std::set<int>{0, 2, 3}));
    EXPECT_EQ(copy->segmentAtIndex(2)->state(), 1);
}

namespace {

// An index set claiming far more indexes than any control holds.
class HugeIndexSet : public platform::Coding
{
public:
    QStringList classHierarchy() const override { return {QStringLiteral("NSIndexSet"), platform::kNSObjectClass}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInt64(1, QStringLiteral("NSRangeCount"));
        coder.encodeInt64(0, QStringLiteral("NSLocation"));
        coder.encodeInt64(length, QStringLiteral("NSLength"));
    }
    qint64 length = qint64(1) << 40;
};

// An archive of the control as another writer might make it: a style and segments, but no "trackingMode".
class HandBuiltControl : public platform::Coding
{
public:
    QStringList classHierarchy() const override { return {QStringLiteral("MVSegmentedControl"), QStringLiteral("NSView"), platform::kNSObjectClass}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeRect(QRectF(0, 0, 120, 20), QStringLiteral("NSFrame"));
        coder.encodeInt32(5, QStringLiteral("tag"));
        coder.encodeInt32(style, QStringLiteral("style"));
        QVariantList segments;
        for (const char* title : {"One", "Two"}) {
            auto segment = std::make_shared<MVSegmentedCell>();
            segment->setTitle(QString::fromLatin1(title));
            segment->setWidth(30);
            segments.append(QVariant::fromValue<platform::CodingPtr>(segment));
        }
        coder.encodeObject(segments, QStringLiteral("segments"));
        if (selectionLength > 0) {
            auto selection = std::make_shared<HugeIndexSet>();
            selection->length = selectionLength;
            coder.encodeObject(platform::CodingPtr(selection), QStringLiteral("selectedSegments"));
        }
    }
    int style = 2;
    qint64 selectionLength = 0;
};

}  // namespace

TEST(MVSegmentedControl, AnArchiveWithoutTrackingModeKeepsItsStyle)
{
    test::application();
    auto root = std::make_shared<HandBuiltControl>();
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(root), &error);
    ASSERT_FALSE(data.isEmpty());
    const auto control = MVSegmentedControl::unarchived(data, &error);
    ASSERT_NE(control, nullptr) << qPrintable(error.localizedDescription());
    EXPECT_EQ(control->style(), 2);
    EXPECT_EQ(control->trackingMode(), MVSegmentedControl::SelectOne);
    EXPECT_EQ(control->tag(), 5);
    EXPECT_EQ(control->segmentCount(), 2);
    EXPECT_TRUE(control->selectedSegments().empty());
    EXPECT_EQ(control->titleForSegment(1), QStringLiteral("Two"));

    // A style outside the table in a file is damage, not a reason to end the program.
    root->style = 9;
    const auto damaged = MVSegmentedControl::unarchived(platform::KeyedArchiver::archivedData(platform::CodingPtr(root), &error), &error);
    EXPECT_EQ(damaged, nullptr);
    EXPECT_FALSE(error.isNull());
    // An immutable index set from another writer reads; one of 2⁴⁰ indexes is refused at once, not counted out.
    root->style = 3;
    root->selectionLength = 2;
    const auto both = MVSegmentedControl::unarchived(platform::KeyedArchiver::archivedData(platform::CodingPtr(root), &error), &error);
    ASSERT_NE(both, nullptr) << qPrintable(error.localizedDescription());
    EXPECT_EQ(both->selectedSegments(), (std::set<int>{0, 1}));
    root->selectionLength = qint64(1) << 40;
    error = platform::Error();
    EXPECT_EQ(MVSegmentedControl::unarchived(platform::KeyedArchiver::archivedData(platform::CodingPtr(root), &error), &error), nullptr);
    EXPECT_FALSE(error.isNull());
}

#include "SegmentedControlTest.moc"
