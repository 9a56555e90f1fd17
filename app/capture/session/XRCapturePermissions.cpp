#include "app/capture/session/XRCapturePermissions.h"

#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/session/XRCaptureErrors.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <cerrno>
#include <mutex>

namespace capture {

namespace {

std::mutex gServicesMutex;
CapturePermissionServices& servicesStorage()
{
    static CapturePermissionServices services;
    return services;
}

platform::Error permissionError(const QString& description, const QString& recoverySuggestion)
{
    return platform::Error(platform::kApplicationErrorDomain, kCapturePermissionErrorCode,
                           {{platform::NSLocalizedDescriptionKey, description},
                            {platform::NSLocalizedRecoverySuggestionErrorKey, recoverySuggestion}});
}

platform::Error userCancelledError()
{
    return platform::Error(platform::NSCocoaErrorDomain, NSUserCancelledError);
}

void runAlert(const CapturePermissionServices& services, const platform::Error& error)
{
    if (services.runAlert)
        services.runAlert(error);
    else
        MVLog(kMVLogLevelError, "Capture permission refused: %s", error.description().toUtf8().constData());
}

std::int64_t statusOf(const CapturePermissionServices& services, platform::CaptureMediaType mediaType)
{
    return services.authorizationStatus ? services.authorizationStatus(mediaType)
                                        : deviceAccessAuthorizationStatus(mediaType);
}

void requestAccess(platform::CaptureMediaType mediaType, const platform::Error& refusal, PermissionCompletion completion)
{
    const CapturePermissionServices services = capturePermissionServices();
    switch (statusOf(services, mediaType)) {
    case AuthorizationStatusAuthorized:
        completion({});
        return;
    case AuthorizationStatusNotDetermined: {
        auto answer = [completion = std::move(completion), refusal](bool granted) {
            platform::DispatchQueue::main().async([completion, refusal, granted] {
                completion(granted ? platform::Error() : refusal);
            });
        };
        if (services.requestAccess)
            services.requestAccess(mediaType, std::move(answer));
        else
            answer(deviceAccessAuthorizationStatus(mediaType) == AuthorizationStatusAuthorized);
        return;
    }
    default:
        // There is no settings page to send the user to here: the alert's text says what to change.
        runAlert(services, refusal);
        completion(userCancelledError());
        return;
    }
}

}  // namespace

void setCapturePermissionServices(CapturePermissionServices services)
{
    std::lock_guard lock(gServicesMutex);
    servicesStorage() = std::move(services);
}

CapturePermissionServices capturePermissionServices()
{
    std::lock_guard lock(gServicesMutex);
    return servicesStorage();
}

std::int64_t deviceAccessAuthorizationStatus(platform::CaptureMediaType mediaType)
{
    if (mediaType == platform::CaptureMediaType::Audio) {
        platform::Error error;
        platform::audioCaptureDevices(&error, 1000);
        // No server at all is not a refusal: there is simply nothing to record from.
        return error && error.code() == EACCES ? AuthorizationStatusDenied : AuthorizationStatusAuthorized;
    }
    const std::vector<platform::CaptureDevice> cameras = platform::videoCaptureDevices();
    if (cameras.empty())
        return AuthorizationStatusAuthorized;
    for (const platform::CaptureDevice& camera : cameras) {
        const std::optional<int> refusal = platform::videoDeviceAccessRefusal(camera);
        if (!refusal || (*refusal != EACCES && *refusal != EPERM))
            return AuthorizationStatusAuthorized;
    }
    return AuthorizationStatusDenied;
}

std::int64_t tessaro_authorizationStatusForScreen()
{
    return AuthorizationStatusAuthorized;
}

void tessaro_requestAccessForScreen(PermissionCompletion completion)
{
    if (tessaro_authorizationStatusForScreen() < AuthorizationStatusAuthorized) {
        runAlert(capturePermissionServices(), screenPermissionError());
        completion(userCancelledError());
        return;
    }
    completion({});
}

void tessaro_requestAccessForVideo(PermissionCompletion completion)
{
    requestAccess(platform::CaptureMediaType::Video, videoPermissionError(), std::move(completion));
}

void tessaro_requestAccessForAudio(PermissionCompletion completion)
{
    requestAccess(platform::CaptureMediaType::Audio, audioPermissionError(), std::move(completion));
}

platform::Error screenPermissionError()
{
    return permissionError(
        QStringLiteral("You must give Tessaro permission to record from the screen before starting the recording."),
        XRSystemTextString(XRSystemText::ScreenPermissionSuggestion));
}

platform::Error videoPermissionError()
{
    return permissionError(
        QStringLiteral("You must give Tessaro permission to record from the video device before starting the "
                       "recording."),
        XRSystemTextString(XRSystemText::CameraPermissionSuggestion));
}

platform::Error audioPermissionError()
{
    return permissionError(
        QStringLiteral("You must give Tessaro permission to record audio before starting the recording."),
        XRSystemTextString(XRSystemText::MicrophonePermissionSuggestion));
}

bool isAuthorizationFailure(const platform::Error& error)
{
    return error.domain() == AVFoundationErrorDomain && error.code() == AVErrorApplicationIsNotAuthorizedToUseDevice;
}

platform::Error tessaroErrorForDevice(const platform::CaptureDevice& device, const platform::Error& authorizationFailure)
{
    QVariantMap userInfo{
        {platform::NSLocalizedDescriptionKey,
         QStringLiteral("Tessaro is not authorized to use \"%1\".").arg(device.localizedName)},
        {platform::NSLocalizedFailureReasonErrorKey,
         QStringLiteral("You must allow Tessaro to use the device to be able to record from it.")},
    };
    if (authorizationFailure)
        userInfo.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(authorizationFailure));
    return platform::Error(platform::kApplicationErrorDomain, kCapturePermissionErrorCode, userInfo);
}

}  // namespace capture
