#include "app/capture/streams/XRScreenFrameStreamErrors.h"

#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/streams/XRScreenFrameStreamAsync.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Bundle.h"

namespace xrstream {

platform::Error streamError(qint64 code, const QString& description, const QString& reason,
                            const QString& suggestion, const std::optional<platform::Error>& underlying)
{
    QVariantMap userInfo{{platform::NSLocalizedDescriptionKey, description}};
    if (!reason.isEmpty())
        userInfo.insert(platform::NSLocalizedFailureReasonErrorKey, reason);
    if (!suggestion.isEmpty())
        userInfo.insert(platform::NSLocalizedRecoverySuggestionErrorKey, suggestion);
    if (underlying)
        userInfo.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(*underlying));
    return platform::Error(platform::kApplicationErrorDomain, code, userInfo);
}

platform::Error unexpectedStopError(const platform::Error& systemError, bool screenStillExists,
                                    const XRRecordingClock* clock)
{
    platform::Error error = streamError(XRScreenFrameStreamErrorStoppedBySystem,
                                        XRSystemTextString(XRSystemText::StreamSystemError),
                                        foundation::localizedDescriptionFailureReasonAndSuggestion(systemError));
    if (systemError.domain() == XRScreenCaptureStreamErrorDomain &&
        systemError.code() == XRScreenCaptureStreamErrorNoCaptureSource) {
        if (screenStillExists) {
            error = streamError(
                XRScreenFrameStreamErrorScreenOff, XRSystemTextString(XRSystemText::StreamStoppedBySystem), {},
                QStringLiteral("This can occur if you turn the screen off. The screen must be on during the entire "
                               "recording."));
        } else {
            error = streamError(
                XRScreenFrameStreamErrorScreenGone,
                XRSystemTextString(XRSystemText::StreamSystemError),
                foundation::localizedDescriptionFailureReasonAndSuggestion(systemError),
                XRSystemTextString(XRSystemText::ScreenGoneSuggestion));
        }
        error.setUserInfoValue(QStringLiteral("screenStillExists"), screenStillExists);
    }
    error.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(systemError));
    // The stream's own clock: the controller's session lives on the main thread and may be gone by now.
    if (clock)
        error.setUserInfoValue(QStringLiteral("recordingTime"), clock->recordingTimeNow());
    return error;
}

}  // namespace xrstream
