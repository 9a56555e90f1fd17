// The movies window's numbers as tables: timecodes, where the video goes, the trimming bar, the crop on screen
// and its proposals, the panes' mappings and summaries, the meter, the bottom bar, the presets editor and how the
// view's columns share a narrow window.

#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRMovieOptionsMappings.h"
#include "app/movies-ui/XRMoviePreviewGeometry.h"
#include "app/movies-ui/XRMoviesBottomBar.h"
#include "app/movies-ui/XRMoviesViewLayout.h"
#include "app/movies-ui/XRPresetsListEditorModel.h"
#include "app/movies-ui/XRTimecodeFormatter.h"
#include "app/movies-ui/XRTrimmingGeometry.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRPresets.h"
#include "app/store/options/XRCameraOptions.h"

#include <gtest/gtest.h>

namespace {

struct TimecodeCase {
    double seconds;
    unsigned decimals;
    const char* text;
};
class Timecode : public testing::TestWithParam<TimecodeCase> {};

TEST_P(Timecode, ReadsAsMinutesOrHours)
{
    const TimecodeCase c = GetParam();
    EXPECT_EQ(XRTimecodeFormatter(c.decimals).signedStringForSeconds(c.seconds), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, Timecode,
                         testing::Values(TimecodeCase{0, 0, "00:00"}, TimecodeCase{59.5, 2, "00:59.50"},
                                         TimecodeCase{65.25, 2, "01:05.25"}, TimecodeCase{3725.5, 2, "01:02:05.50"},
                                         TimecodeCase{3600, 0, "01:00:00"}, TimecodeCase{-1.5, 2, "-00:01.50"},
                                         // Rounded before splitting: never 60 seconds.
                                         TimecodeCase{59.996, 2, "01:00.00"}, TimecodeCase{3599.996, 2, "01:00:00.00"},
                                         TimecodeCase{59.9, 0, "01:00"}, TimecodeCase{0.97, 0, "00:01"},
                                         TimecodeCase{0.4, 0, "00:00"}, TimecodeCase{3599.5, 0, "01:00:00"},
                                         TimecodeCase{12.34, 1, "00:12.3"}));

struct FrameCase {
    QSizeF image;
    QRectF frame;
    bool fullscreen;
    QRectF expected;
};
class FrameForImageSize : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameForImageSize, CentresWithoutEnlarging)
{
    const FrameCase c = GetParam();
    EXPECT_EQ(xrpreview::frameForImageSize(c.image, c.frame, c.fullscreen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameForImageSize,
    testing::Values(
        // 960 × 540 bounds: an area of 880 × 476 at (40, 54); a 640 × 360 movie keeps its size.
        FrameCase{{640, 360}, {0, 0, 960, 540}, false, {160, 112, 640, 360}},
        // The 1280 × 720 placeholder shrinks to the area's height: 846 × 476.
        FrameCase{{1280, 720}, {0, 0, 960, 540}, false, {57, 54, 846, 476}},
        // A tall picture: height first, then width.
        FrameCase{{1000, 2000}, {0, 0, 960, 540}, false, {361, 54, 238, 476}},
        // Full screen: the whole frame, offset its origin.
        FrameCase{{1920, 1080}, {0, 0, 1920, 1080}, true, {0, 0, 1920, 1080}},
        FrameCase{{1920, 1080}, {50, 50, 1820, 980}, true, {89, 50, 1743, 980}}));

TEST(PreviewGeometry, FullScreenWithoutOverlapInsetsByTheControlsHeight)
{
    EXPECT_EQ(xrpreview::frameContainingMovie({0, 0, 1000, 800}, true, false, 38), QRectF(50, 50, 900, 700));
    EXPECT_EQ(xrpreview::frameContainingMovie({0, 0, 1000, 800}, true, true, 38), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(xrpreview::frameContainingMovie({0, 0, 1000, 800}, false, false, 38), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(xrpreview::flipped({10, 20, 30, 40}, 100), QRectF(10, 40, 30, 40));
}

TEST(PlaybackMeter, ShowsTwoSecondsAfterADipAndNeverFlickers)
{
    double now = 100;
    XRPlaybackMeter meter([&] { return now; });
    EXPECT_FALSE(meter.update(true, 0.5));
    now += 1.5;
    EXPECT_FALSE(meter.update(true, 0.95)) << "a dip shorter than 2 s";
    now += 1.0;
    EXPECT_FALSE(meter.update(true, 0.5));
    now += 2.1;
    EXPECT_TRUE(meter.update(true, 0.5));
    now += 1.0;
    EXPECT_TRUE(meter.update(true, 0.95)) << "recovery shows for 2 s more";
    now += 2.1;
    EXPECT_FALSE(meter.update(true, 0.95));
    EXPECT_TRUE(meter.update(true, 0.5) == false);
    EXPECT_FALSE(meter.update(false, 0.1));
    struct ColourCase {
        double p;
        QColor colour;
        double width;
    };
    for (const ColourCase c : {ColourCase{0.1, QColor(255, 59, 48), 8}, ColourCase{0.7, QColor(255, 149, 0), 35},
                               ColourCase{0.8, QColor(255, 204, 0), 40}, ColourCase{1.0, QColor(40, 205, 65), 50}}) {
        EXPECT_EQ(XRPlaybackMeter::barColor(c.p), c.colour) << c.p;
        EXPECT_DOUBLE_EQ(XRPlaybackMeter::barWidth(c.p), c.width) << c.p;
    }
}

TEST(TrimmingGeometry, HandlesLieOutsideTheKeptPartAndClicksPickTheirSide)
{
    XRTrimmingGeometry g{QRectF(0, 0, 418, 24), 0.25, 0.75};
    // 400 points of timeline between the handles.
    EXPECT_EQ(g.innerTrimBarMaxWidth(), 400);
    EXPECT_EQ(g.innerTrimBarRect(), QRectF(109, 1, 200, 22));
    EXPECT_EQ(g.startHandleRect(), QRectF(100, 0, 9, 24));
    EXPECT_EQ(g.endHandleRect(), QRectF(309, 0, 9, 24));
    EXPECT_EQ(g.trimFrameRect(), QRectF(100, 0, 218, 24));
    struct HitCase {
        double x;
        XRTrimmingGeometry::Part part;
    };
    for (const HitCase c : {HitCase{5, XRTrimmingGeometry::StartHandle}, HitCase{108, XRTrimmingGeometry::StartHandle},
                            HitCase{109, XRTrimmingGeometry::Playhead}, HitCase{308, XRTrimmingGeometry::Playhead},
                            HitCase{309, XRTrimmingGeometry::EndHandle}, HitCase{416, XRTrimmingGeometry::EndHandle},
                            HitCase{417.5, XRTrimmingGeometry::None}})
        EXPECT_EQ(g.partHitAtPoint(c.x, 12), c.part) << c.x;
    EXPECT_EQ(g.partHitAtPoint(200, 0.5), XRTrimmingGeometry::None) << "outside the inner bar";
    EXPECT_DOUBLE_EQ(g.timeForPointInTimeline(9, 60), 0);
    EXPECT_DOUBLE_EQ(g.timeForPointInTimeline(209, 60), 30);
    EXPECT_DOUBLE_EQ(g.timeForPointInTimeline(1000, 60), 60);
    // The playhead moves inside the kept part only.
    EXPECT_DOUBLE_EQ(g.playheadX(0, 10), 110);
    EXPECT_DOUBLE_EQ(g.playheadX(10, 10), 110 + 192);
    EXPECT_DOUBLE_EQ(g.playheadX(3, 0), 110) << "a zero-width kept part keeps the playhead at its left edge";
    // Halves round away from zero.
    XRTrimmingGeometry half{QRectF(0, 0, 19, 24), 0.5, 1.0};
    EXPECT_EQ(half.innerTrimBarX(), 9 + 1);  // round(0.5) = 1
}

TEST(CroppingGeometry, TheCropOnScreenAndItsDimming)
{
    const QRectF movie(100, 50, 960, 540);
    const QSize full(1920, 1080);
    // No crop frames the whole video: nothing dimmed, corner marks shown.
    const QRectF whole = xrcropping::cropRectInView(*XRCapturedMovieCrop::noCrop(), movie, full);
    EXPECT_EQ(whole, movie);
    const auto none = xrcropping::dimming(movie, whole);
    EXPECT_FALSE(none.topShown || none.bottomShown || none.leftShown || none.rightShown);
    EXPECT_TRUE(xrcropping::cornerMarksShown(XRCropRect{}, full));
    EXPECT_TRUE(xrcropping::cornerMarksShown(XRCropRect{0, 0, 1920, 1080}, full));
    EXPECT_FALSE(xrcropping::cornerMarksShown(XRCropRect{0, 0, 1920, 1000}, full));
    // The middle half; y up, so "top" dims above max y.
    const auto middle = XRCapturedMovieCrop::cropToRect(xrcropping::areaCropProposal(full));
    const QRectF c = xrcropping::cropRectInView(*middle, movie, full);
    EXPECT_EQ(c, QRectF(340, 185, 480, 270));
    const auto d = xrcropping::dimming(movie, c);
    EXPECT_EQ(d.top, QRectF(100, 455, 960, 135));
    EXPECT_EQ(d.bottom, QRectF(100, 50, 960, 135));
    EXPECT_EQ(d.left, QRectF(100, 185, 240, 270));
    EXPECT_EQ(d.right, QRectF(820, 185, 240, 270));
    // Touching the left edge hides the left dimming only.
    const auto left = xrcropping::dimming(movie, xrcropping::cropRectInView(*XRCapturedMovieCrop::cropToRect({0, 100, 500, 500}), movie, full));
    EXPECT_TRUE(left.topShown && left.bottomShown && left.rightShown);
    EXPECT_FALSE(left.leftShown);
    // Edges round to whole points: 1/3 scale.
    const QRectF third = xrcropping::cropRectInView(*XRCapturedMovieCrop::cropToRect({1, 1, 4, 4}), {0, 0, 640, 360}, full);
    EXPECT_EQ(third, QRectF(0, 0, 2, 2));
    // Handles touch the rectangle from outside.
    EXPECT_EQ(xrcropping::handleRect(9, c), QRectF(332, 455, 8, 8));
    EXPECT_EQ(xrcropping::handleRect(6, c), QRectF(820, 177, 8, 8));
    EXPECT_EQ(xrcropping::handleRect(8, c), QRectF(332, 316, 8, 8));
    // A full-size rectangle is stored as no crop.
    EXPECT_EQ(xrcropping::cropForRect({0, 0, 1920, 1080}, full)->mode(), XRMovieCropModeNone);
    EXPECT_EQ(xrcropping::cropForRect({0, 0, 1920, 1000}, full)->mode(), XRMovieCropModeFixed);
}

struct ProposalCase {
    QSize original;
    QSize follow;
};
class CropProposal : public testing::TestWithParam<ProposalCase> {};

TEST_P(CropProposal, FollowCursorSizes)
{
    EXPECT_EQ(xrcropping::followCursorCropProposal(GetParam().original), GetParam().follow);
}

INSTANTIATE_TEST_SUITE_P(Table, CropProposal,
                         testing::Values(ProposalCase{{2560, 1440}, {1920, 1080}}, ProposalCase{{1920, 1080}, {1280, 720}},
                                         ProposalCase{{1280, 720}, {640, 360}}, ProposalCase{{2000, 1000}, {1280, 720}},
                                         ProposalCase{{1921, 1081}, {1920, 1080}}, ProposalCase{{1281, 1000}, {1280, 720}},
                                         ProposalCase{{1280, 1600}, {640, 600}}));

TEST(CroppingGeometry, AreaProposalsMovesAndTypedFields)
{
    EXPECT_EQ(xrcropping::areaCropProposal({1920, 1080}), (XRCropRect{480, 270, 960, 540}));
    EXPECT_EQ(xrcropping::areaCropProposal({641, 361}), (XRCropRect{160, 90, 321, 181}));
    const XRCropRect start{480, 270, 960, 540};
    const QSizeF movie(960, 540);
    struct MoveCase {
        QPointF offset;
        XRCropRect expected;
    };
    for (const MoveCase c : {MoveCase{{100, 50}, {680, 370, 960, 540}}, MoveCase{{10000, 0}, {960, 270, 960, 540}},
                             MoveCase{{-10000, -10000}, {0, 0, 960, 540}}, MoveCase{{0.25, 0.25}, {481, 271, 960, 540}}})
        EXPECT_EQ(xrcropping::movedCrop(start, c.offset, movie, {1920, 1080}), c.expected);
    EXPECT_FALSE(xrcropping::moveBegins({20, -20}, 0.5)) << "a wobble of up to 20 points";
    EXPECT_TRUE(xrcropping::moveBegins({21, 0}, 0.5));
    EXPECT_TRUE(xrcropping::moveBegins({0, 0}, 1.01));
    EXPECT_EQ(xrcropping::typedAreaRect(100, 0, 5000, 500, {1920, 1080}), (XRCropRect{100, 0, 1820, 500}));
    EXPECT_EQ(xrcropping::typedAreaRect(-50, -50, 100, 100, {1920, 1080}), (XRCropRect{0, 0, 50, 50}));
    EXPECT_EQ(xrcropping::typedAreaRect(3000, 0, 100, 100, {1920, 1080}), (XRCropRect{}));
    EXPECT_EQ(xrcropping::typedFollowCursorSize(5000, 300, {1920, 1080}), QSize(1920, 300));
}

struct BrightnessCase {
    double slider;
    double gamma;
    const char* text;
};
class Brightness : public testing::TestWithParam<BrightnessCase> {};

TEST_P(Brightness, SliderGammaAndText)
{
    const BrightnessCase c = GetParam();
    const double gamma = xroptions::storedGamma(xroptions::gammaForSlider(c.slider));
    EXPECT_DOUBLE_EQ(gamma, c.gamma);
    EXPECT_EQ(xroptions::brightnessText(xroptions::sliderForGamma(gamma)), QLatin1String(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, Brightness,
                         testing::Values(BrightnessCase{97, 1.0, "0.00"}, BrightnessCase{103, 1.0, "0.00"},
                                         BrightnessCase{100.4, 1.0, "0.00"}, BrightnessCase{0, 2.0, "-1.00"},
                                         BrightnessCase{200, 0.5, "1.00"}, BrightnessCase{150, 0.75, "0.50"},
                                         BrightnessCase{50, 1.5, "-0.50"}));

TEST(OptionMappings, GammaIsClampedAndRoundedAndTimeScalesStartSensibly)
{
    EXPECT_DOUBLE_EQ(xroptions::storedGamma(1.237), 1.24);
    EXPECT_DOUBLE_EQ(xroptions::storedGamma(7), 2.0);
    EXPECT_DOUBLE_EQ(xroptions::storedGamma(0.1), 0.5);
    EXPECT_EQ(xroptions::timeScaleStartingValue(1, 0), 100);
    EXPECT_EQ(xroptions::timeScaleStartingValue(2, 0), 1);
    EXPECT_EQ(xroptions::timeScaleStartingValue(3, 0), 1);
    EXPECT_EQ(xroptions::timeScaleStartingValue(1, 50), 50);
    EXPECT_EQ(xroptions::timeScaleStartingValue(0, 0), 0);
    EXPECT_EQ(xroptions::volumeText(0.755), QStringLiteral("76%"));
}

TEST(OptionMappings, MouseAndKeyboardSummaries)
{
    struct MouseCase {
        bool cursor, override_, clicks, modifiers;
        double scale;
        const char* title;
    };
    for (const MouseCase c : {MouseCase{false, false, true, true, 1, "Clicks, Modifiers"},
                              MouseCase{false, false, false, false, 1, "Don't Show Mouse"},
                              MouseCase{true, true, false, false, 1.5, "Cursor (150%)"},
                              MouseCase{true, false, true, false, 1.5, "Cursor, Clicks"}}) {
        XRMouseOptions o;
        o.setShowMouseCursor(c.cursor);
        o.setOverrideMouseCursorScale(c.override_);
        o.setShowMouseClicks(c.clicks);
        o.setShowModifiersHeldDuringClick(c.modifiers);
        o.setMouseCursorScale(c.scale);
        EXPECT_EQ(xroptions::mousePopupTitle(o), QString::fromUtf8(c.title));
    }
    XRKeyboardOptions k;
    k.setShowKeyboardEvents(true);
    k.setShowCommands(false);
    k.setShowCharacters(true);
    k.setShowOtherKeys(false);
    EXPECT_EQ(xroptions::keyboardPopupTitle(k), QStringLiteral("Characters"));
    k.setShowCommands(true);
    k.setShowOtherKeys(true);
    EXPECT_EQ(xroptions::keyboardPopupTitle(k), QStringLiteral("Commands, Characters, Others"));
    k.setShowKeyboardEvents(false);
    EXPECT_EQ(xroptions::keyboardPopupTitle(k), QStringLiteral("Don't Show Key Presses"));
}

TEST(BottomBar, FollowsTheSelectionAndItsExports)
{
    using S = XRMoviesBottomBarState;
    struct Case {
        bool movie, multiple;
        unsigned status;
        std::size_t exports;
        bool exportEnabled;
        S::Action action;
        bool deleteEnabled;
        S::Progress progress;
        const char* text;
    };
    for (const Case c : {
             Case{false, false, 0, 0, false, S::Action::Export, false, S::Progress::Hidden, ""},
             Case{false, true, 0, 0, false, S::Action::Export, true, S::Progress::Hidden, ""},
             Case{true, false, 0, 0, true, S::Action::Export, true, S::Progress::Hidden, ""},
             Case{true, false, 1, 1, true, S::Action::CancelCompression, false, S::Progress::Indeterminate, "Waiting to export…"},
             Case{true, false, 2, 1, true, S::Action::CancelCompression, false, S::Progress::Determinate, "Encoding"},
             Case{true, false, 2, 2, false, S::Action::Export, false, S::Progress::Indeterminate, "Exporting multiple…"},
             // Not an expected answer: logged and shown as no export, never an assertion.
             Case{true, false, 2, 0, true, S::Action::Export, true, S::Progress::Hidden, ""},
         }) {
        const S s = S::forSelection(c.movie, c.multiple, c.status, c.exports, 0.25, QStringLiteral("Encoding"));
        EXPECT_EQ(s.exportEnabled, c.exportEnabled);
        EXPECT_EQ(s.action, c.action);
        EXPECT_EQ(s.deleteEnabled, c.deleteEnabled);
        EXPECT_EQ(s.progress, c.progress);
        EXPECT_EQ(s.status, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(S::forSelection(true, false, 2, 1, 0.5, QString()).status, QStringLiteral("Exporting…"));
}

TEST(PresetsListEditor, ChainsCollapseRefusalsAndDeletesUseStoredNames)
{
    XRPresetsListEditorModel m({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_TRUE(m.rename(0, QStringLiteral("A2")));
    EXPECT_TRUE(m.rename(0, QStringLiteral("A3")));
    EXPECT_EQ(m.renames(), (QList<XRPresetsListEditorModel::Rename>{{QStringLiteral("A"), QStringLiteral("A3")}}));
    EXPECT_FALSE(m.rename(1, QString()));
    EXPECT_FALSE(m.rename(1, QStringLiteral("C")));
    EXPECT_FALSE(m.rename(1, QStringLiteral("B")));
    EXPECT_EQ(m.names(), (QStringList{QStringLiteral("A3"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_TRUE(m.rename(1, QStringLiteral("B2")));
    m.remove(1);
    EXPECT_EQ(m.deletes(), QStringList{QStringLiteral("B")});
    EXPECT_EQ(m.renames().size(), 1);
    // Renamed back to its stored name: no rename at all.
    EXPECT_TRUE(m.rename(0, QStringLiteral("A")));
    EXPECT_TRUE(m.renames().isEmpty());
}

TEST(PresetsListEditor, ASwapOfTwoNamesMovesBothFilesAndAConflictMovesNothing)
{
    const QString type = XRCameraOptionsPresetType;
    for (const QString& name : XRPresets::presetsOfType(type).keys())
        XRPresets::removePreset(name, type);
    auto camera = [](double size) {
        auto record = std::make_shared<XRCameraOptions>();
        record->setSize(size);
        return record;
    };
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(camera(0.1), type, QStringLiteral("Small"), &error));
    ASSERT_TRUE(XRPresets::saveOptions(camera(0.9), type, QStringLiteral("Large"), &error));
    ASSERT_TRUE(XRPresets::saveOptions(camera(0.5), type, QStringLiteral("Medium"), &error));
    // The editor's swap: Small → X, Large → Small, X → Large collapses to two renames into each other's names.
    XRPresetsListEditorModel m(XRPresets::presetsOfType(type).keys());
    const int small = m.names().indexOf(QStringLiteral("Small")), large = m.names().indexOf(QStringLiteral("Large"));
    ASSERT_TRUE(m.rename(small, QStringLiteral("X")));
    ASSERT_TRUE(m.rename(large, QStringLiteral("Small")));
    ASSERT_TRUE(m.rename(small, QStringLiteral("Large")));
    ASSERT_TRUE(XRPresetsListEditorModel::apply(m.deletes(), m.renames(), type, &error)) << qPrintable(error.description());
    const auto presets = XRPresets::presetsOfType(type);
    ASSERT_EQ(presets.size(), 3);
    EXPECT_DOUBLE_EQ(std::static_pointer_cast<XRCameraOptions>(presets.value(QStringLiteral("Large")))->size(), 0.1);
    EXPECT_DOUBLE_EQ(std::static_pointer_cast<XRCameraOptions>(presets.value(QStringLiteral("Small")))->size(), 0.9);
    // A rename onto a preset that stays is refused before anything moves.
    EXPECT_FALSE(XRPresetsListEditorModel::apply({}, {{QStringLiteral("Small"), QStringLiteral("Medium")},
                                                      {QStringLiteral("Large"), QStringLiteral("Tiny")}},
                                                 type, &error));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("A preset of that name exists."));
    EXPECT_EQ(XRPresets::presetsOfType(type).keys(),
              (QStringList{QStringLiteral("Large"), QStringLiteral("Medium"), QStringLiteral("Small")}));
}

struct SplitCase {
    const char* name;
    int viewWidth;
    int listWidth;
    XRMoviesSplitMinimums expected;
};
class MoviesSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(MoviesSplit, TheListGivesWayBeforeThePreviewAndTheOptionsLast)
{
    const SplitCase& c = GetParam();
    constexpr int kOptions = 300;
    constexpr int kHandles = 2;
    const XRMoviesSplitMinimums m = moviesSplitMinimums(c.viewWidth, c.listWidth, kOptions, kHandles);
    EXPECT_EQ(m.list, c.expected.list);
    EXPECT_EQ(m.preview, c.expected.preview);
    EXPECT_EQ(m.options, c.expected.options);
    // Wherever the floors leave room, the three fit the view: nothing scrolls sideways or is cut.
    if (c.viewWidth - kHandles >= 100 + 260)
        EXPECT_LE(m.list + m.preview + m.options, c.viewWidth - kHandles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MoviesSplit,
    testing::Values(
        // Wide enough: the usual minimums, and the preview free to be dragged narrow.
        SplitCase{"desired", 1040, 232, {232, 0, 300}}, SplitCase{"justEnough", 854, 232, {232, 0, 300}},
        // 1600 x 1000 at scale 2: only the list narrows.
        SplitCase{"scale2On1600", 796, 232, {174, 320, 300}}, SplitCase{"compactList", 796, 280, {174, 320, 300}},
        // 1280 x 720 at scale 2: the list at its floor, then the options pane narrows.
        SplitCase{"scale2On1280", 636, 232, {100, 274, 260}}, SplitCase{"narrow", 400, 232, {100, 38, 260}},
        SplitCase{"belowTheFloors", 200, 232, {100, 0, 260}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
