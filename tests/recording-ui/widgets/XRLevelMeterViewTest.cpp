#include "RecordingUITestSupport.h"

#include "app/media/devices/AudioSystem.h"
#include "app/recording-ui/XRLevelMeterView.h"
#include "app/recording-ui/XRMicrophoneOptionsViewController.h"

#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace recordingui::test;

namespace {

const QRgb kGreen = QColor::fromRgbF(0.3f, 1.0f, 0.0f).rgb();
const QRgb kGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f).rgb();

struct BlocksCase
{
    double width;
    int blocks;
};

class MeterBlocks : public testing::TestWithParam<BlocksCase> {};

TEST_P(MeterBlocks, CountFollowsWidth)
{
    EXPECT_EQ(XRAudioMeterView::numberOfBlocksForWidth(GetParam().width), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Widths, MeterBlocks,
                         testing::Values(BlocksCase{0, 10}, BlocksCase{-5, 10}, BlocksCase{84, 11}, BlocksCase{92, 11},
                                         BlocksCase{93, 12}, BlocksCase{100, 12}, BlocksCase{100.5, 13}, BlocksCase{120, 15}));

struct LitCase
{
    const char* title;
    double decibels;
    int litBlocks;  // of 11
};

class MeterLit : public testing::TestWithParam<LitCase> {};

// The drawn meter, not only the rule: lit blocks are green, the rest grey, from the left.
TEST_P(MeterLit, LightsBlocksFromTheLeft)
{
    application();
    XRAudioMeterView meter;
    meter.resize(84, 4);
    meter.setAudioDecibels(GetParam().decibels);
    const QImage picture = meter.grab().toImage();
    int lit = 0;
    for (int i = 0; i < meter.numberOfBlocks(); ++i) {
        const QRgb centre = picture.pixel(XRAudioMeterView::blockRect(i).center());
        const bool green = centre == kGreen;
        EXPECT_TRUE(green || centre == kGrey) << i;
        if (green) {
            EXPECT_EQ(lit, i) << "a lit block after an unlit one";
            ++lit;
        }
    }
    EXPECT_EQ(lit, GetParam().litBlocks);
}

INSTANTIATE_TEST_SUITE_P(Levels, MeterLit,
                         testing::Values(LitCase{"Zero", 0, 11}, LitCase{"Minus30", -30, 1}, LitCase{"Minus31", -31, 0},
                                         LitCase{"Minus15", -15, 6},
                                         LitCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
                                         LitCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), 0}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(MeterLit, LastBlockLightsAtThirtyOverN)
{
    EXPECT_TRUE(XRAudioMeterView::isBlockLit(10, 11, -30.0 / 11));
    EXPECT_FALSE(XRAudioMeterView::isBlockLit(10, 11, -30.0 / 11 - 0.01));
}

TEST(MeterLit, GapsBetweenBlocksStayClearInLightAndDark)
{
    application();
    for (const bool dark : {false, true}) {
        XRAudioMeterView meter;
        QPalette palette = meter.palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
        meter.setPalette(palette);
        meter.setAutoFillBackground(true);
        meter.resize(90, 4);
        const QImage picture = meter.grab().toImage();
        EXPECT_EQ(picture.pixel(5, 2), palette.color(QPalette::Window).rgb()) << dark;
        EXPECT_EQ(picture.pixel(86, 2), palette.color(QPalette::Window).rgb()) << dark;
        EXPECT_EQ(picture.pixel(83, 2), kGreen) << dark;
    }
}

XRMicrophoneDeviceRecord device(const QString& uid, int channels)
{
    XRMicrophoneDeviceRecord record;
    record.uniqueID = uid;
    record.name = uid;
    record.numChannels = channels;
    return record;
}

struct MapCase
{
    const char* title;
    int channels;
    QVariantList stored;
    QString left, right;
};

class MicrophoneChannelMap : public testing::TestWithParam<MapCase> {};

TEST_P(MicrophoneChannelMap, PopupsShowTheMap)
{
    application();
    ScopedDefaults defaults;
    if (!GetParam().stored.isEmpty())
        XRSetChannelMapForAudioDevice(QStringLiteral("mic"), GetParam().stored);
    XRMicrophoneOptionsViewController& options = XRMicrophoneOptionsViewController::shared();
    const XRMicrophoneDeviceRecord record = device(QStringLiteral("mic"), GetParam().channels);
    options.setupForDevice(QStringLiteral("mic"), &record);
    EXPECT_EQ(options.channelMapLeftPopup()->count(), GetParam().channels);
    EXPECT_EQ(options.channelMapLeftPopup()->currentText(), GetParam().left);
    EXPECT_EQ(options.channelMapRightPopup()->currentText(), GetParam().right);
}

INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneChannelMap,
                         testing::Values(MapCase{"MonoDefault", 1, {}, "1", "1"}, MapCase{"StereoDefault", 2, {}, "1", "2"},
                                         MapCase{"FourChannelsDefault", 4, {}, "1", "2"},
                                         MapCase{"StoredMap", 4, {3, 4}, "3", "4"},
                                         MapCase{"StoredSwapped", 2, {2, 1}, "2", "1"}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(MicrophoneChannelMap, ChoosingStoresOneBasedMap)
{
    application();
    ScopedDefaults defaults;
    XRMicrophoneOptionsViewController& options = XRMicrophoneOptionsViewController::shared();
    const XRMicrophoneDeviceRecord mono = device(QStringLiteral("mono"), 1);
    options.setupForDevice(QStringLiteral("mono"), &mono);
    options.channelMapLeftPopup()->setCurrentIndex(0);
    options.channelMapRightPopup()->setCurrentIndex(0);
    options.channelMapChanged();
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("mono")), (QVariantList{1, 1}));

    const XRMicrophoneDeviceRecord quad = device(QStringLiteral("quad"), 4);
    options.setupForDevice(QStringLiteral("quad"), &quad);
    options.channelMapLeftPopup()->setCurrentIndex(3);
    options.channelMapChanged();
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("quad")), (QVariantList{4, 2}));
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("mono")), (QVariantList{1, 1}));
}

TEST(MicrophoneChannelMap, MicrophoneNotRecordedMonitorsNothing)
{
    application();
    ScopedDefaults defaults;
    defaults.store().setValue(QStringLiteral("recordMicrophoneInput"), false);
    defaults.store().setValue(QStringLiteral("chosenMicrophoneDevice"), QStringLiteral("mic"));
    XRMicrophoneOptionsViewController& options = XRMicrophoneOptionsViewController::shared();
    const XRMicrophoneDeviceRecord record = device(QStringLiteral("mic"), 2);
    options.setupForDevice(QStringLiteral("mic"), &record);
    EXPECT_FALSE(options.levelMonitor()->isRunning());
    EXPECT_EQ(options.meter()->audioDecibels(), 0.0);
}

using MicrophoneOptionsDeathTest = testing::Test;

TEST_F(MicrophoneOptionsDeathTest, MissingArgumentIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const XRMicrophoneDeviceRecord record = device(QStringLiteral("mic"), 2);
    EXPECT_DEATH(
        {
            application();
            XRMicrophoneOptionsViewController::shared().setupForDevice(QStringLiteral("mic"), nullptr);
        },
        "deviceInfo");
    EXPECT_DEATH(
        {
            application();
            XRMicrophoneOptionsViewController::shared().setupForDevice(QString(), &record);
        },
        "deviceUID");
}

}  // namespace
