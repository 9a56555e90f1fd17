#include "app/shell/preferences/XRPrefsQualityViewController.h"

#include "PanesTestSupport.h"

#include "platform/UserDefaultsStore.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using View = XRPrefsQualityViewController::EncoderView;

struct EncoderCase { qint64 stored; std::optional<View> view; };
class QualityEncoderView : public testing::TestWithParam<EncoderCase> {};

TEST_P(QualityEncoderView, ShowsOneViewPerEncoder)
{
    EXPECT_EQ(XRPrefsQualityViewController::viewForEncoder(GetParam().stored), GetParam().view);
}

INSTANTIATE_TEST_SUITE_P(Table, QualityEncoderView, testing::Values(
    EncoderCase{0, View::Automatic}, EncoderCase{1, View::Quality}, EncoderCase{2, View::Automatic},
    EncoderCase{3, View::ProRes}, EncoderCase{4, View::HardwareAcceleration}, EncoderCase{5, std::nullopt},
    EncoderCase{-1, std::nullopt}));

class QualityPreferences : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override { defaults = &shelltest::freshStandardDefaults(); }
    platform::UserDefaultsStore* defaults = nullptr;
};

// Without a processor family known to compress in hardware (none is, here), the pane stores 0 at every load and
// shows the automatic note; choosing the automatic encoder also sets the quality level 3.
TEST_F(QualityPreferences, LoadsAsAutomaticAndFollowsTheStoredValue)
{
    defaults->setValue(QStringLiteral("videoRecordingCompression"), qint64(1));
    XRPrefsQualityViewController pane;
    pane.loadViewIfNeeded();
    pane.show();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("videoRecordingCompression")), 0);
    EXPECT_TRUE(pane.encoderView(View::Automatic)->isVisibleTo(&pane));
    EXPECT_FALSE(pane.encoderView(View::Quality)->isVisibleTo(&pane));
    EXPECT_EQ(pane.videoEncoderPopup()->currentData().toInt(), 2);

    // A recording stores 1: the quality slider shows.
    defaults->setValue(QStringLiteral("videoRecordingCompression"), qint64(1));
    ASSERT_TRUE(shelltest::waitUntil([&] { return pane.encoderView(View::Quality)->isVisibleTo(&pane); }));
    EXPECT_FALSE(pane.encoderView(View::Automatic)->isVisibleTo(&pane));

    defaults->setValue(QStringLiteral("recordingQualityLevel"), qint64(5));
    pane.changeVideoEncoder(2);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("recordingQualityLevel")), 3);
    EXPECT_TRUE(pane.encoderView(View::Automatic)->isVisibleTo(&pane));
    // A value no view stands for changes nothing on screen.
    pane.changeVideoEncoder(9);
    EXPECT_TRUE(pane.encoderView(View::Automatic)->isVisibleTo(&pane));
}

TEST(QualityProResNote, AddsTheNoteWithoutHardwareProRes)
{
    EXPECT_FALSE(XRPrefsQualityViewController::proResLabelText(true).contains(QStringLiteral("NOTE")));
    EXPECT_TRUE(XRPrefsQualityViewController::proResLabelText(false).contains(QStringLiteral("\n\nNOTE: ")));
}

}  // namespace
