#pragma once

// Whether this application may record the screen, a camera or a microphone, asking for access, and the errors
// shown when it may not.
//
// On X11 every client may read the screen, so the screen is always authorised (on Wayland the portal asks the
// user when capture starts). A camera's "permission" is access to its V4L2 node (read and write); a microphone's
// is the PulseAudio server accepting this client. A refusal is answered with an alert made from the error of the
// device kind and the platform's user-cancelled error, which the recording controller does not present again.
//
// Main thread.

#include "platform/CaptureDevices.h"
#include "platform/Error.h"

#include <cstdint>
#include <functional>

namespace capture {

enum AuthorizationStatus : std::int64_t {
    AuthorizationStatusNotDetermined = 0,
    AuthorizationStatusRestricted = 1,
    AuthorizationStatusDenied = 2,
    AuthorizationStatusAuthorized = 3,
};

inline constexpr qint64 kCapturePermissionErrorCode = -1702;
// The platform's "the user cancelled" error (NSCocoaErrorDomain).
inline constexpr qint64 NSUserCancelledError = 3072;

using PermissionCompletion = std::function<void(const platform::Error& error)>;  // null error: granted

struct CapturePermissionServices
{
    // The status of a device kind. Default: the device access described above.
    std::function<std::int64_t(platform::CaptureMediaType)> authorizationStatus;
    // Asks the user while the status is not determined; the answer may come on any thread. Default: grants when
    // the device access is there by now.
    std::function<void(platform::CaptureMediaType, std::function<void(bool granted)>)> requestAccess;
    // Shows the error application-modally and returns when the user has answered. Empty: the error is logged.
    std::function<void(const platform::Error&)> runAlert;
};
void setCapturePermissionServices(CapturePermissionServices services);
CapturePermissionServices capturePermissionServices();

// The status the platform layer finds: cameras by their nodes, microphones by asking the audio server.
std::int64_t deviceAccessAuthorizationStatus(platform::CaptureMediaType mediaType);

std::int64_t tessaro_authorizationStatusForScreen();
void tessaro_requestAccessForScreen(PermissionCompletion completion);
void tessaro_requestAccessForVideo(PermissionCompletion completion);
void tessaro_requestAccessForAudio(PermissionCompletion completion);

// The errors of a refusal, in the application's domain with code -1702.
platform::Error screenPermissionError();
platform::Error videoPermissionError();
platform::Error audioPermissionError();

// Whether a device could not be opened because this application may not use it.
bool isAuthorizationFailure(const platform::Error& error);
// The error shown for one device that may not be used, nesting the error that opening it gave.
platform::Error tessaroErrorForDevice(const platform::CaptureDevice& device, const platform::Error& authorizationFailure);

}  // namespace capture
