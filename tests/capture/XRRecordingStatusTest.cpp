#include "app/capture/session/XRRecordingStatus.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

XRRecordingStatus fullStatus(const QString& device)
{
    XRRecordingStatus status;
    status.setRecordingState(XRRecordingStatus::Paused);
    status.setRecordingTime(12.25);
    status.setRecordingFileSize(0x1'0000'0001ULL);  // past 32 bits
    status.setIsRecordingSystemAudio(true);
    status.setIsRecordingMicrophoneAudio(true);
    status.setIsRecordingCamera(true);
    status.setSystemAudioDecibels(-12.5);
    status.setMicrophoneAudioDecibels(-40.75);
    status.setSystemAudioMonitorDeviceUID(device);
    return status;
}

TEST(XRRecordingStatus, MissingKeysGiveTheIdleRecord)
{
    EXPECT_EQ(XRRecordingStatus(QVariantMap{}), XRRecordingStatus::idle());
    EXPECT_TRUE(XRRecordingStatus(QVariantMap{}).systemAudioMonitorDeviceUID().isNull());
    // Values of the wrong type read as absent instead of being parsed out of text.
    const XRRecordingStatus odd(QVariantMap{{"recordingState", "3"}, {"recordingTime", QVariantList{1}},
                                            {"isRecordingCamera", "YES"}, {"systemAudioMonitorDeviceUID", 7}});
    EXPECT_EQ(odd, XRRecordingStatus::idle());
}

TEST(XRRecordingStatus, DictionaryHasEightKeysAndTheDeviceOnlyWhenSet)
{
    const QVariantMap withoutDevice = fullStatus(QString()).dictionary();
    EXPECT_EQ(withoutDevice.size(), 8);
    EXPECT_FALSE(withoutDevice.contains("systemAudioMonitorDeviceUID"));
    for (const char* key : {"recordingState", "recordingTime", "recordingFileSize", "isRecordingSystemAudio",
                            "isRecordingMicrophoneAudio", "isRecordingCamera", "systemAudioDecibels",
                            "microphoneAudioDecibels"})
        EXPECT_TRUE(withoutDevice.contains(key)) << key;

    const QVariantMap withDevice = fullStatus("alsa_output.pci.monitor").dictionary();
    EXPECT_EQ(withDevice.size(), 9);
    EXPECT_EQ(withDevice.value("systemAudioMonitorDeviceUID").toString(), "alsa_output.pci.monitor");
    EXPECT_EQ(XRRecordingStatus::idle().dictionary().size(), 8);
}

// The dictionary crosses to the controls process as a binary property list: every field must survive that trip.
TEST(XRRecordingStatus, RoundTripsThroughAPropertyList)
{
    for (const QString& device : {QString(), QStringLiteral("monitor-uid")}) {
        const XRRecordingStatus original = fullStatus(device);
        platform::Error error;
        const QByteArray bytes =
            platform::writePropertyList(original.dictionary(), platform::PropertyListFormat::Binary, &error);
        ASSERT_FALSE(bytes.isEmpty()) << error.description().toStdString();
        const QVariant read = platform::readPropertyList(bytes, nullptr, &error);
        const XRRecordingStatus back(read.toMap());
        EXPECT_EQ(back, original);
        EXPECT_EQ(back.recordingFileSize(), 0x1'0000'0001ULL);
        EXPECT_EQ(back.recordingState(), XRRecordingStatus::Paused);
        EXPECT_EQ(back.systemAudioMonitorDeviceUID(), device);
    }
}

}  // namespace
