#include "app/capture/session/XRCaptureErrors.h"
#include "app/capture/session/XRRecordingSession.h"

#include "foundation/URLAdditions.h"
#include "platform/Error.h"

#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <optional>

using platform::CaptureDevice;
using platform::Error;

namespace {

const QString kDefaultDescription = QStringLiteral("The recording was stopped by the system because of an error.");
const QString kDefaultSuggestion = QStringLiteral(
    "Try recording again. If the problem persists, you may want to contact Morvane Support for more information.");

CaptureDevice camera(const QString& name, const QString& manufacturer = {}, const QString& modelID = {})
{
    CaptureDevice device;
    device.uniqueID = QStringLiteral("usb-0000:00:14.0-1");
    device.localizedName = name;
    device.manufacturer = manufacturer;
    device.modelID = modelID;
    return device;
}

Error avError(qint64 code, QVariantMap userInfo = {})
{
    userInfo.insert(platform::NSLocalizedDescriptionKey, QStringLiteral("The operation could not be completed"));
    return Error(capture::AVFoundationErrorDomain, code, userInfo);
}

Error withUnderlying(Error error, const Error& underlying)
{
    error.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying));
    return error;
}

constexpr std::uint32_t kBothDimensionFlags =
    capture::kDiscontinuityDataFormatChanged | capture::kDiscontinuityCodecSettingsChanged;

struct TranslationCase
{
    const char* name;
    Error error;
    std::optional<CaptureDevice> relatedDevice;
    QString description;
    QString suggestion;
    bool skipReporting;
};

void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureErrorTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(CaptureErrorTranslation, ChoosesTextsAndReportingAndKeepsDomainAndCode)
{
    const TranslationCase& c = GetParam();
    const Error result =
        XRRecordingSession::massagedError(c.error, nullptr, c.relatedDevice ? &*c.relatedDevice : nullptr);
    EXPECT_EQ(result.domain(), c.error.domain());
    EXPECT_EQ(result.code(), c.error.code());
    EXPECT_EQ(result.localizedDescription(), c.description);
    EXPECT_EQ(result.localizedRecoverySuggestion(), c.suggestion);
    EXPECT_EQ(result.userInfo().value(capture::PLErrorSkipReportingKey).toBool(), c.skipReporting);
    ASSERT_TRUE(result.underlyingError());
    EXPECT_EQ(*result.underlyingError(), c.error);
}

const QVariantMap kDimensionsChanged{{capture::AVErrorDiscontinuityFlagsKey, kBothDimensionFlags}};

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureErrorTranslation,
    testing::Values(
        TranslationCase{"DisconnectedCameraIsNamedAndReported", avError(capture::AVErrorDeviceWasDisconnected),
                        camera(QStringLiteral("Logitech C920")),
                        QStringLiteral("Recording stopped because the device \"Logitech C920\" was disconnected."),
                        QStringLiteral("Re-connect the device and start the recording again."), false},
        // The error's own device wins over the one the caller names.
        TranslationCase{"ErrorsOwnDeviceWins",
                        avError(capture::AVErrorDeviceWasDisconnected,
                                {{capture::AVErrorDeviceKey,
                                  QVariant::fromValue(camera(QStringLiteral("USB Microphone")))}}),
                        camera(QStringLiteral("Logitech C920")),
                        QStringLiteral("Recording stopped because the device \"USB Microphone\" was disconnected."),
                        QStringLiteral("Re-connect the device and start the recording again."), false},
        TranslationCase{"FullDiskIsNotReported", avError(capture::AVErrorDiskFull), std::nullopt,
                        QStringLiteral("Recording stopped because the volume \"\" is full."),
                        QStringLiteral("Make room on the volume and start the recording again."), true},
        TranslationCase{"CameraThatChangedDimensions", avError(capture::AVErrorMediaChanged, kDimensionsChanged),
                        camera(QStringLiteral("FaceTime HD Camera")),
                        QStringLiteral("The recording was stopped because FaceTime HD Camera changed the video "
                                       "dimensions, which is unsupported during the recording."),
                        QStringLiteral("Start the recording again and do not allow FaceTime HD Camera to change the "
                                       "video dimensions."),
                        true},
        TranslationCase{"PhoneCameraThatRotated", avError(capture::AVErrorMediaChanged, kDimensionsChanged),
                        camera(QStringLiteral("Kim's Phone"), QStringLiteral("Apple"), QStringLiteral("iOS Device")),
                        QStringLiteral("The recording was stopped because Kim's Phone has rotated, which is "
                                       "unsupported during the recording."),
                        QStringLiteral("Start the recording again and do not allow Kim's Phone to change the video "
                                       "dimensions."),
                        true},
        TranslationCase{"PhoneAsCameraApplicationRotated", avError(capture::AVErrorMediaChanged, kDimensionsChanged),
                        camera(QStringLiteral("Camo"), QStringLiteral("Reincubate")),
                        QStringLiteral("The recording was stopped because Camo has rotated, which is unsupported "
                                       "during the recording."),
                        QStringLiteral("Start the recording again and do not allow Camo to change the video "
                                       "dimensions."),
                        true},
        TranslationCase{"UnnamedCameraThatChangedDimensions",
                        avError(capture::AVErrorMediaChanged, kDimensionsChanged), std::nullopt,
                        QStringLiteral("The recording was stopped because the camera changed video dimensions, which "
                                       "is unsupported during the recording."),
                        QStringLiteral("Start the recording again and do not allow the camera to change the video "
                                       "dimensions."),
                        true},
        TranslationCase{"OnlyOneDimensionFlagKeepsDefaults",
                        avError(capture::AVErrorMediaChanged,
                                {{capture::AVErrorDiscontinuityFlagsKey, capture::kDiscontinuityDataFormatChanged}}),
                        camera(QStringLiteral("FaceTime HD Camera")), kDefaultDescription, kDefaultSuggestion, false},
        TranslationCase{"SleepingDisplay",
                        withUnderlying(avError(capture::AVErrorUnknown), Error(platform::NSOSStatusErrorDomain, 1001)),
                        std::nullopt, QStringLiteral("The recording was stopped by the system because the display was asleep."),
                        QStringLiteral("Your computer's screen must be turned on and awake for screen recording to "
                                       "take place. Tessaro could not wake the screen up."),
                        false},
        // Code 1001 counts only as an OS status.
        TranslationCase{"UnknownWithAnotherUnderlying",
                        withUnderlying(avError(capture::AVErrorUnknown), Error(platform::NSPOSIXErrorDomain, 1001)),
                        std::nullopt, kDefaultDescription, kDefaultSuggestion, false},
        TranslationCase{"NoGraphicsContext",
                        withUnderlying(Error(QStringLiteral("OtherDomain"), 5), Error(QStringLiteral("Any"), -67395)),
                        std::nullopt, QStringLiteral("The recording could not start due to a problem in the system."),
                        QStringLiteral("Screen recording could not occur because there is no OpenGL context. This is "
                                       "can happen when no physical display is connected, such as recording within a "
                                       "virtual machine."),
                        false},
        TranslationCase{"CaptureProblem",
                        withUnderlying(avError(capture::AVErrorMediaChanged), Error(QStringLiteral("Any"), -67393)),
                        std::nullopt, kDefaultDescription, kDefaultSuggestion, false},
        TranslationCase{"CaptureProblemOutsideTheCaptureDomain",
                        withUnderlying(Error(QStringLiteral("OtherDomain"), 5), Error(QStringLiteral("Any"), -67393)),
                        std::nullopt, QStringLiteral("The recording had to be stopped."),
                        QStringLiteral("The system encountered a problem preventing capture. This may have been caused "
                                       "by the display going to sleep."),
                        false},
        TranslationCase{"ErrorOutsideTheCaptureDomain", Error(platform::NSPOSIXErrorDomain, 5), std::nullopt,
                        kDefaultDescription, kDefaultSuggestion, false}),
    [](const testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

TEST(CaptureErrorTranslation, FullDiskNamesTheVolumeOfTheSessionsOutput)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    capture::XRCaptureSessionErrorContext session;
    session.outputFileURL = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Camera.mov")));
    const Error result = XRRecordingSession::massagedError(avError(capture::AVErrorDiskFull), &session, nullptr);
    const QString volume = foundation::mv_volumeName(session.outputFileURL);
    ASSERT_FALSE(volume.isEmpty());
    EXPECT_EQ(result.localizedDescription(),
              QStringLiteral("Recording stopped because the volume \"%1\" is full.").arg(volume));
}

TEST(CaptureErrorTranslation, NestsTheIncomingTextsAndRecordsTheSession)
{
    capture::XRCaptureSessionErrorContext session;
    session.isRunning = true;
    session.deviceInputs = {camera(QStringLiteral("Logitech C920"), QStringLiteral("Logitech"), QStringLiteral("046d:082d")),
                            camera(QStringLiteral("Built-in Microphone"))};
    const Error incoming(QStringLiteral("OtherDomain"), 42,
                         {{platform::NSLocalizedDescriptionKey, QStringLiteral("Broken.")},
                          {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("Because.")},
                          {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("Retry.")}});
    const Error result = XRRecordingSession::massagedError(incoming, &session, nullptr);

    EXPECT_EQ(result.localizedFailureReason(), QStringLiteral("Broken. Because. Retry."));
    EXPECT_EQ(result.userInfo().value(QStringLiteral("Session Is Running")).toString(), QStringLiteral("Yes"));
    const QVariantList devices = result.userInfo().value(QStringLiteral("captureSessionDevices")).toList();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].toMap(), (QVariantMap{{QStringLiteral("manufacturer"), QStringLiteral("Logitech")},
                                               {QStringLiteral("modelID"), QStringLiteral("046d:082d")},
                                               {QStringLiteral("name"), QStringLiteral("Logitech C920")}}));
    // Missing properties leave their keys out.
    EXPECT_EQ(devices[1].toMap(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("Built-in Microphone")}}));
    EXPECT_FALSE(result.userInfo().contains(QStringLiteral("discontinuityDevice")));
}

TEST(CaptureErrorTranslation, WithoutSessionStillCarriesTheDeviceListAndRunningFlag)
{
    const Error result = XRRecordingSession::massagedError(Error(platform::NSPOSIXErrorDomain, 5), nullptr, nullptr);
    EXPECT_EQ(result.userInfo().value(QStringLiteral("Session Is Running")).toString(), QStringLiteral("No"));
    ASSERT_TRUE(result.userInfo().contains(QStringLiteral("captureSessionDevices")));
    EXPECT_TRUE(result.userInfo().value(QStringLiteral("captureSessionDevices")).toList().isEmpty());
}

TEST(CaptureErrorTranslation, DescribesTheDeviceOfADiscontinuity)
{
    CaptureDevice phone = camera(QStringLiteral("Kim's Phone"), {}, QStringLiteral("iOS Device"));
    phone.inUseByAnotherApplication = true;
    const Error result = XRRecordingSession::massagedError(
        avError(capture::AVErrorMediaChanged, {{capture::AVErrorDiscontinuityFlagsKey, kBothDimensionFlags}}), nullptr,
        &phone);
    const QVariantMap described = result.userInfo().value(QStringLiteral("discontinuityDevice")).toMap();
    EXPECT_EQ(described.value(QStringLiteral("name")).toString(), QStringLiteral("Kim's Phone"));
    EXPECT_EQ(described.value(QStringLiteral("modelID")).toString(), QStringLiteral("iOS Device"));
    // A missing manufacturer is written as an empty text, not left out.
    ASSERT_TRUE(described.contains(QStringLiteral("manufacturer")));
    EXPECT_EQ(described.value(QStringLiteral("manufacturer")).toString(), QString());
    EXPECT_EQ(described.value(QStringLiteral("discontinuityFlags")).toString(),
              QStringLiteral("kCMIOSampleBufferDiscontinuityFlag_DataFormatChanged, "
                             "kCMIOSampleBufferDiscontinuityFlag_CodecSettingsChanged"));
    EXPECT_TRUE(described.value(QStringLiteral("inUseByAnotherApplication")).toBool());
}

}  // namespace
