#include "controls/ControlsImages.h"
#include "controls/XRRCAudioMeterView.h"
#include "controls/XRRCButtons.h"
#include "controls/XRRCTimerView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct TimeCase
{
    double seconds;
    const char* text;
    int greyCharacters;
};

class TimerViewText : public testing::TestWithParam<TimeCase> {};

TEST_P(TimerViewText, ShowsTheNearestWholeSecondWithLeadingZerosGrey)
{
    const QString text = XRRCTimerView::timeText(GetParam().seconds);
    EXPECT_EQ(text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(XRRCTimerView::greyPrefixLength(text), GetParam().greyCharacters);
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimerViewText,
    testing::Values(TimeCase{0, "00:00:00", 8}, TimeCase{5, "00:00:05", 5}, TimeCase{59.9, "00:01:00", 8}, TimeCase{0.97, "00:00:01", 5},
                    TimeCase{0.4, "00:00:00", 8},
                    TimeCase{754, "00:12:34", 2}, TimeCase{3600, "01:00:00", 8}, TimeCase{3725, "01:02:05", 0},
                    TimeCase{3659, "01:00:59", 5}, TimeCase{360000, "100:00:00", 9},
                    TimeCase{1000 * 3600 + 61, "1000:01:01", 4},
                    // A clock that never started reads as zero rather than as garbage.
                    TimeCase{-3, "00:00:00", 8}, TimeCase{std::numeric_limits<double>::quiet_NaN(), "00:00:00", 8}));

TEST(TimerView, DrawsTheGreyPrefixGreyAndTheRestWhiteRightAligned)
{
    XRRCTimerView view;
    view.resize(view.sizeHint() + QSize(20, 4));
    view.setRecordingTime(65);  // 00:01:05: "00:" grey
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image);
    int greyColumns = 0, whiteColumns = 0, firstInk = -1, lastInk = -1;
    for (int x = 0; x < image.width(); ++x) {
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            brightest = std::max(brightest, image.pixelColor(x, y).value());
        if (brightest < 60)
            continue;
        if (firstInk < 0)
            firstInk = x;
        lastInk = x;
        // The grey (170) stays below the white at 0.8 (204) even at the strokes' cores.
        if (brightest >= 195)
            ++whiteColumns;
        else if (brightest >= 150)
            ++greyColumns;
    }
    EXPECT_GT(greyColumns, 0);
    EXPECT_GT(whiteColumns, 0);
    // Right-aligned two points from the right edge: the ink ends near there, and the empty space is on the left.
    EXPECT_GE(lastInk, image.width() - 6);
    EXPECT_GE(firstInk, 15);
}

struct MeterCase
{
    double decibels;
    int lit;
};

class AudioMeterSquares : public testing::TestWithParam<MeterCase> {};

TEST_P(AudioMeterSquares, LightFromMinusThirtyInElevenSteps)
{
    EXPECT_EQ(XRRCAudioMeterView::litSquareCount(GetParam().decibels), GetParam().lit);
}

INSTANTIATE_TEST_SUITE_P(Levels, AudioMeterSquares,
                         testing::Values(MeterCase{-30.01, 0}, MeterCase{-30, 1}, MeterCase{-27.28, 1},
                                         MeterCase{-27.27, 2}, MeterCase{-2.73, 10}, MeterCase{-2.72, 11},
                                         MeterCase{0, 11}, MeterCase{6, 11}, MeterCase{-120, 0},
                                         MeterCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(AudioMeter, PaintsLitGreenAndUnlitGreySquaresEightPointsApart)
{
    XRRCAudioMeterView meter;
    meter.setAudioDecibels(-15);  // six squares
    QImage image(meter.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    meter.render(&image);
    EXPECT_EQ(meter.size(), QSize(84, 4));
    EXPECT_EQ(image.pixelColor(8 * 5 + 1, 1), QColor(77, 255, 0));
    EXPECT_EQ(image.pixelColor(8 * 6 + 1, 1), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(8 * 5 + 5, 1).alpha(), 0);  // the gap between squares
}

TEST(AudioMeter, RedrawsOnlyForChangedValuesButAlwaysForNaN)
{
    XRRCAudioMeterView meter;
    meter.setAudioDecibels(-12);
    meter.setAudioDecibels(-12);
    EXPECT_EQ(meter.redrawRequests(), 1);
    meter.setIsRecordingAudio(true);
    meter.setIsRecordingAudio(true);
    EXPECT_EQ(meter.redrawRequests(), 2);
    meter.setAudioDecibels(std::nan(""));
    meter.setAudioDecibels(std::nan(""));
    EXPECT_EQ(meter.redrawRequests(), 4);
}

struct ButtonCase
{
    std::int64_t state;
    const char* record;
    const char* recordDown;
    const char* pause;
    const char* pauseDown;  // what the pressed image is after the state, from a paused button
    bool pauseEnabled;
};

class ControlsButtonImages : public testing::TestWithParam<ButtonCase> {};

TEST_P(ControlsButtonImages, FollowTheRecordingState)
{
    XRRCRecordButton record;
    XRRCPauseResumeButton pause;
    pause.setRecordingState(4);
    record.setRecordingState(GetParam().state);
    pause.setRecordingState(GetParam().state);
    EXPECT_EQ(record.imageName(), QString::fromLatin1(GetParam().record));
    EXPECT_EQ(record.alternateImageName(), QString::fromLatin1(GetParam().recordDown));
    EXPECT_EQ(pause.imageName(), QString::fromLatin1(GetParam().pause));
    EXPECT_EQ(pause.alternateImageName(), QString::fromLatin1(GetParam().pauseDown));
    EXPECT_EQ(pause.isEnabled(), GetParam().pauseEnabled);
    EXPECT_FALSE(controls::controlsImageNamed(record.imageName()).isNull());
    EXPECT_FALSE(controls::controlsImageNamed(pause.imageName()).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    States, ControlsButtonImages,
    testing::Values(
        ButtonCase{0, "RecCntrlsWindow_Record", "RecCntrlsWindow_Record_Down", "RecCntrlsWindow_Pause_Disabled",
                   "RecCntrlsWindow_Resume_Down", false},
        ButtonCase{1, "RecCntrlsWindow_RecordingStarted", "RecCntrlsWindow_RecordingStarted_Down",
                   "RecCntrlsWindow_Pause_Disabled", "RecCntrlsWindow_Resume_Down", false},
        ButtonCase{2, "RecCntrlsWindow_RecordingStarted", "RecCntrlsWindow_RecordingStarted_Down",
                   "RecCntrlsWindow_Pause_Disabled", "RecCntrlsWindow_Resume_Down", false},
        ButtonCase{3, "RecCntrlsWindow_Stop", "RecCntrlsWindow_Stop_Down", "RecCntrlsWindow_Pause",
                   "RecCntrlsWindow_Pause_Down", true},
        ButtonCase{4, "RecCntrlsWindow_Stop", "RecCntrlsWindow_Stop_Down", "RecCntrlsWindow_Resume",
                   "RecCntrlsWindow_Resume_Down", true},
        // An unknown state leaves both as they were: the record button as made (idle), the other paused.
        ButtonCase{9, "RecCntrlsWindow_Record", "RecCntrlsWindow_Record_Down", "RecCntrlsWindow_Resume",
                   "RecCntrlsWindow_Resume_Down", true}));

TEST(ControlsImages, PressedImagesDifferAndUnknownNamesAreNull)
{
    const QImage record = controls::controlsImageNamed(QStringLiteral("RecCntrlsWindow_Record")).toImage();
    const QImage down = controls::controlsImageNamed(QStringLiteral("RecCntrlsWindow_Record_Down")).toImage();
    EXPECT_NE(record, down);
    EXPECT_GT(record.pixelColor(12, 12).red(), 200);  // a red dot in the middle
    EXPECT_EQ(controls::controlsImageNamed(QStringLiteral("RecCntrlsWindow_Record"), 2.0).size(), QSize(48, 48));
    EXPECT_TRUE(controls::controlsImageNamed(QStringLiteral("RecCntrlsWindow_Nothing")).isNull());
}

}  // namespace
