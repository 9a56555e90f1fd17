#include "app/pixels/XRDesktopHidingColor.h"
#include "app/recording-ui/XRRecordingPaneRules.h"
#include "platform/KeyedArchiver.h"

#include <gtest/gtest.h>

namespace {

platform::CaptureDevice input(const QString& uid, const QString& name, const QString& port = {}, int channels = 2)
{
    platform::CaptureDevice device;
    device.mediaType = platform::CaptureMediaType::Audio;
    device.uniqueID = uid;
    device.localizedName = name;
    device.activeInputSourceName = port;
    device.channelCount = channels;
    return device;
}

QStringList names(const std::vector<XRMicrophoneDeviceRecord>& records)
{
    QStringList list;
    for (const XRMicrophoneDeviceRecord& record : records)
        list << record.name;
    return list;
}

struct MicrophoneListCase
{
    const char* title;
    std::vector<platform::CaptureDevice> inputs;
    QStringList expected;
};

class MicrophoneList : public testing::TestWithParam<MicrophoneListCase> {};

TEST_P(MicrophoneList, RenamesSkipsAndSorts)
{
    const auto records = XRRecordingPaneRules::availableMicrophones(GetParam().inputs, [](const QString& uid) {
        return uid == QLatin1String("org.tessaro.Tessaro.loopback.monitor");
    });
    EXPECT_EQ(names(records), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophoneList,
    testing::Values(
        MicrophoneListCase{"BuiltInRenamedMicrophoneFirst",
                           {input("a", "Built-in Input"), input("b", "Built-in Microphone")},
                           {"Built-in Microphone", "Built-in Line Input"}},
        MicrophoneListCase{"SoundflowerLast",
                           {input("s", "Soundflower (2ch)"), input("u", "USB Audio"), input("z", "Zeta")},
                           {"USB Audio", "Zeta", "Soundflower (2ch)"}},
        MicrophoneListCase{"AggregateAndLoopbackNeverListed",
                           {input("agg", "CADefaultDeviceAggregate-123"), input("org.tessaro.Tessaro.loopback.monitor", "Loopback"),
                            input("m", "Mic")},
                           {"Mic"}},
        // A PulseAudio source named by its active port; the port names "Internal Microphone".
        MicrophoneListCase{"PortNameAndInternalMicrophone",
                           {input("usb", "USB Headset"), input("alsa", "Built-in Audio Analog Stereo", "Internal Microphone")},
                           {"Internal Microphone", "USB Headset"}},
        MicrophoneListCase{"TrimmedAndCaseIgnored",
                           {input("x", "  Xylophone \n"), input("y", "my soundflower box"), input("w", "built-in microphone array")},
                           {"built-in microphone array", "Xylophone", "my soundflower box"}},
        // Two names of one kind: the rules answer both orders, the list keeps a plain order instead.
        MicrophoneListCase{"TwoOfOneKindByName",
                           {input("2", "Soundflower (64ch)"), input("1", "Soundflower (2ch)"), input("b", "Built-in Microphone 2"),
                            input("a", "Built-in Microphone 1")},
                           {"Built-in Microphone 1", "Built-in Microphone 2", "Soundflower (2ch)", "Soundflower (64ch)"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(MicrophoneList, RecordCarriesIdentifierAndChannels)
{
    const auto records = XRRecordingPaneRules::availableMicrophones({input("usb_mic", "USB", {}, 1)}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].uniqueID, QStringLiteral("usb_mic"));
    EXPECT_EQ(records[0].numChannels, 1);
}

struct AppsCase
{
    const char* title;
    QStringList running;
    QStringList expected;
};

class AppsNeedingOutputChange : public testing::TestWithParam<AppsCase> {};

TEST_P(AppsNeedingOutputChange, TableOrderAnyCaseEachOnce)
{
    EXPECT_EQ(XRRecordingPaneRules::appsNeedingAudioPreferenceChange(GetParam().running), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppsNeedingOutputChange,
    testing::Values(AppsCase{"ZoomAndCapitalSkypeInTableOrder", {"us.zoom.Zoom", "Skype"}, {"Skype", "Zoom"}},
                    AppsCase{"FlatpakIdsAndWindowClasses", {"com.discordapp.Discord", "com.skype.Client", "skype"}, {"Discord", "Skype"}},
                    AppsCase{"GoToEndings", {"com.logmein.GoToMeeting", "org.example.gotowebinar"}, {"GoToWebinar", "GoToMeeting"}},
                    AppsCase{"EndingOnlyNotInside", {"discord-helper", "org.gnome.Nautilus"}, {}},
                    AppsCase{"NothingRunning", {}, {}}),
    [](const auto& info) { return std::string(info.param.title); });

struct CoverCase
{
    const char* title;
    qint64 hideDesktopWith;
    QByteArray stored;
    int tag;
};

class DesktopCoverTag : public testing::TestWithParam<CoverCase> {};

TEST_P(DesktopCoverTag, SelectsItemFromStoredDoubles)
{
    EXPECT_EQ(XRRecordingPaneRules::desktopCoverTag(GetParam().hideDesktopWith, GetParam().stored), GetParam().tag);
}

QByteArray grey(double value) { return XRDesktopHidingColor(value, value, value).archivedData(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopCoverTag,
    testing::Values(CoverCase{"Grey033", 1, grey(0.33), 133}, CoverCase{"Grey066", 1, grey(0.66), 166},
                    CoverCase{"Black", 1, grey(0.0), 100}, CoverCase{"White", 1, grey(1.0), 200},
                    CoverCase{"BlueishGrey", 1, XRDesktopHidingColor(0.2, 0.2, 0.3).archivedData(), 3},
                    CoverCase{"OtherGrey", 1, grey(0.5), 3},
                    CoverCase{"Unreadable", 1, QByteArray("not a colour"), 100},
                    CoverCase{"Absent", 1, QByteArray(), 100},
                    // Eight bits of 0.66 (0xa8 = 0.6588) were always another colour: the old text still reads.
                    CoverCase{"OldTextWhite", 1, QByteArray("#ffffff"), 200},
                    CoverCase{"OldTextGrey", 1, QByteArray("#a8a8a8"), 3},
                    CoverCase{"Image", 0, {}, 2}, CoverCase{"DesktopPicture", 2, {}, 1}, CoverCase{"Unknown", 7, {}, -1}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(DesktopHidingColor, ArchiveKeepsDoublesAndRefusesForeignArchives)
{
    const XRDesktopHidingColor colour(0.66, 0.33, 0.2);
    const auto read = XRDesktopHidingColor::fromData(colour.archivedData());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->red, 0.66);
    EXPECT_EQ(read->green, 0.33);
    EXPECT_EQ(read->blue, 0.2);
    EXPECT_EQ(read->alpha, 1.0);
    // A keyed archive of something else, and one whose components are out of range, read as nothing.
    EXPECT_FALSE(XRDesktopHidingColor::fromData(platform::KeyedArchiver::archivedData(QStringLiteral("red"), nullptr)));
    EXPECT_FALSE(XRDesktopHidingColor::fromData(XRDesktopHidingColor(2.0, 0, 0).archivedData()));
    EXPECT_FALSE(XRDesktopHidingColor::fromData(QByteArray("bplist00garbage")));
}

TEST(PhoneCameraTitle, NameOrFallbackWithSuffixOnClash)
{
    EXPECT_EQ(XRRecordingPaneRules::phoneCameraTitle("Anna's Phone", {"HD Webcam"}), QStringLiteral("Anna's Phone"));
    EXPECT_EQ(XRRecordingPaneRules::phoneCameraTitle("HD Webcam", {"HD Webcam"}), QStringLiteral("HD Webcam Camera"));
    EXPECT_EQ(XRRecordingPaneRules::phoneCameraTitle("", {}), QStringLiteral("Tessaro Camera"));
    EXPECT_EQ(XRRecordingPaneRules::phoneCameraTitle("", {"Tessaro Camera"}), QStringLiteral("Tessaro Camera Camera"));
}

}  // namespace
