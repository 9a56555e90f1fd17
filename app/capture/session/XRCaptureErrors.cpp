#include "app/capture/session/XRCaptureErrors.h"

#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/session/XRRecordingSession.h"

#include "app/store/support/MVAudioDescriptions.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "foundation/URLAdditions.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

using capture::XRCaptureSessionErrorContext;
using platform::CaptureDevice;

namespace {

struct Texts
{
    QString description = XRSystemTextString(XRSystemText::StoppedBySystemWithError);
    QString recoverySuggestion = QStringLiteral(
        "Try recording again. If the problem persists, you may want to contact Morvane Support for more information.");
    bool skipReporting = false;
};

std::optional<CaptureDevice> deviceOf(const platform::Error& error, const CaptureDevice* relatedDevice)
{
    const QVariant own = error.userInfo().value(capture::AVErrorDeviceKey);
    if (own.canConvert<CaptureDevice>())
        return own.value<CaptureDevice>();
    if (relatedDevice)
        return *relatedDevice;
    return std::nullopt;
}

std::optional<std::uint32_t> discontinuityFlagsOf(const platform::Error& error)
{
    const QVariant flags = error.userInfo().value(capture::AVErrorDiscontinuityFlagsKey);
    if (!flags.isValid())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = flags.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

Texts chooseTexts(const platform::Error& error, const XRCaptureSessionErrorContext* session,
                  const std::optional<CaptureDevice>& device)
{
    Texts texts;
    const std::optional<platform::Error> underlying = error.underlyingError();
    const bool av = error.domain() == capture::AVFoundationErrorDomain;
    const QString deviceName = device ? device->localizedName : QString();

    if (av && error.code() == capture::AVErrorDeviceWasDisconnected) {
        texts.description =
            QStringLiteral("Recording stopped because the device \"%1\" was disconnected.").arg(deviceName);
        texts.recoverySuggestion = QStringLiteral("Re-connect the device and start the recording again.");
        return texts;
    }
    if (av && error.code() == capture::AVErrorDiskFull) {
        const QUrl output = session ? session->outputFileURL : QUrl();
        const QString volume = output.isLocalFile() ? foundation::mv_volumeName(output) : QString();
        texts.description = QStringLiteral("Recording stopped because the volume \"%1\" is full.").arg(volume);
        texts.recoverySuggestion = QStringLiteral("Make room on the volume and start the recording again.");
        texts.skipReporting = true;
        return texts;
    }
    if (av && error.code() == capture::AVErrorMediaChanged) {
        const std::uint32_t flags = discontinuityFlagsOf(error).value_or(0);
        constexpr std::uint32_t dimensionsChanged =
            capture::kDiscontinuityDataFormatChanged | capture::kDiscontinuityCodecSettingsChanged;
        if ((flags & dimensionsChanged) != dimensionsChanged)
            return texts;
        texts.skipReporting = true;
        if (!deviceName.isEmpty()) {
            // A phone used as a camera turns its picture when it is turned on its side.
            const bool rotates = device->manufacturer == QStringLiteral("Reincubate")
                              || device->modelID == QStringLiteral("iOS Device");
            texts.description =
                QStringLiteral("The recording was stopped because %1 %2, which is unsupported during the recording.")
                    .arg(deviceName, rotates ? QStringLiteral("has rotated") : QStringLiteral("changed the video dimensions"));
            texts.recoverySuggestion =
                QStringLiteral("Start the recording again and do not allow %1 to change the video dimensions.")
                    .arg(deviceName);
        } else {
            texts.description = QStringLiteral("The recording was stopped because the camera changed video "
                                               "dimensions, which is unsupported during the recording.");
            texts.recoverySuggestion =
                QStringLiteral("Start the recording again and do not allow the camera to change the video dimensions.");
        }
        return texts;
    }
    if (av && error.code() == capture::AVErrorUnknown && underlying
        && underlying->domain() == platform::NSOSStatusErrorDomain && underlying->code() == 1001) {
        texts.description = XRSystemTextString(XRSystemText::StoppedBecauseDisplayAsleep);
        texts.recoverySuggestion = QStringLiteral("Your computer's screen must be turned on and awake for screen "
                                                  "recording to take place. Tessaro could not wake the screen up.");
        return texts;
    }
    if (underlying && underlying->code() == -67395) {
        texts.description = XRSystemTextString(XRSystemText::CouldNotStartSystemProblem);
        texts.recoverySuggestion = QStringLiteral(
            "Screen recording could not occur because there is no OpenGL context. This is can happen when no physical "
            "display is connected, such as recording within a virtual machine.");
        return texts;
    }
    if (underlying && underlying->code() == -67393) {
        texts.description = QStringLiteral("The recording had to be stopped.");
        texts.recoverySuggestion = QStringLiteral("The system encountered a problem preventing capture. This may have "
                                                  "been caused by the display going to sleep.");
        return texts;
    }
    return texts;
}

QVariantMap describeDevice(const CaptureDevice& device)
{
    QVariantMap entry;
    if (!device.manufacturer.isEmpty())
        entry.insert(QStringLiteral("manufacturer"), device.manufacturer);
    if (!device.modelID.isEmpty())
        entry.insert(QStringLiteral("modelID"), device.modelID);
    if (!device.localizedName.isEmpty())
        entry.insert(QStringLiteral("name"), device.localizedName);
    return entry;
}

}  // namespace

platform::Error XRRecordingSession::massagedError(const platform::Error& error,
                                                  const XRCaptureSessionErrorContext* session,
                                                  const CaptureDevice* relatedDevice)
{
    const std::optional<CaptureDevice> device = deviceOf(error, relatedDevice);
    const Texts texts = chooseTexts(error, session, device);

    QVariantMap extra;
    if (error.domain() == capture::AVFoundationErrorDomain) {
        if (const std::optional<std::uint32_t> flags = discontinuityFlagsOf(error)) {
            extra.insert(QStringLiteral("discontinuityDevice"),
                         QVariantMap{
                             {QStringLiteral("name"), device ? device->localizedName : QString(QLatin1String(""))},
                             {QStringLiteral("modelID"), device ? device->modelID : QString(QLatin1String(""))},
                             {QStringLiteral("manufacturer"), device ? device->manufacturer : QString(QLatin1String(""))},
                             {QStringLiteral("discontinuityFlags"), NSStringFromCoreMediaDiscontinuityFlags(*flags)},
                             {QStringLiteral("inUseByAnotherApplication"), device && device->inUseByAnotherApplication},
                         });
        }
    }
    QVariantList sessionDevices;
    if (session) {
        for (const CaptureDevice& input : session->deviceInputs)
            sessionDevices.append(describeDevice(input));
    }
    extra.insert(QStringLiteral("captureSessionDevices"), sessionDevices);
    extra.insert(QStringLiteral("Session Is Running"),
                 session && session->isRunning ? QStringLiteral("Yes") : QStringLiteral("No"));
    extra.insert(capture::PLErrorSkipReportingKey, texts.skipReporting);

    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(error.domain());
        builder.setCode(error.code());
        builder.setUserInfo(extra);
        builder.setLocalizedDescription(texts.description);
        builder.setLocalizedFailureReason(foundation::localizedDescriptionFailureReasonAndSuggestion(error));
        builder.setLocalizedRecoverySuggestion(texts.recoverySuggestion);
        builder.setUnderlyingError(error);
    });
}
