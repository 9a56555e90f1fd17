#pragma once

// Errors of the capture layer: the domain and codes under which cameras, microphones and the capture session
// report failures, the user-info keys they fill, and what the translation into the application's texts needs to
// know about the capture session (XRRecordingSession::massagedError).

#include "platform/CaptureDevices.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace capture {

// The capture layer's domain; the codes keep the values callers and stored error reports compare against.
inline const QString AVFoundationErrorDomain = QStringLiteral("AVFoundationErrorDomain");
inline constexpr qint64 AVErrorUnknown = -11800;
inline constexpr qint64 AVErrorDiskFull = -11807;
inline constexpr qint64 AVErrorDeviceWasDisconnected = -11808;
inline constexpr qint64 AVErrorMediaChanged = -11809;
inline constexpr qint64 AVErrorApplicationIsNotAuthorizedToUseDevice = -11852;

// The device an error is about (a platform::CaptureDevice) and, for a media change, the discontinuity flags of
// the sample that changed (an unsigned 32-bit number).
inline const QString AVErrorDeviceKey = QStringLiteral("AVErrorDeviceKey");
inline const QString AVErrorDiscontinuityFlagsKey = QStringLiteral("AVErrorDiscontinuityFlagsKey");

// Discontinuity flags of a camera's samples.
inline constexpr std::uint32_t kDiscontinuityDataFormatChanged = 0x2000;
inline constexpr std::uint32_t kDiscontinuityCodecSettingsChanged = 0x20000;

// Marks an error that is the user's doing (a full disk, a camera turned on its side): it is shown but not sent as
// an error report.
inline const QString PLErrorSkipReportingKey = QStringLiteral("PLErrorSkipReporting");

// What the error translation reads of a capture session.
struct XRCaptureSessionErrorContext
{
    bool isRunning = false;
    // The devices the session records from, in the session's order.
    std::vector<platform::CaptureDevice> deviceInputs;
    // The file the session's first output writes; empty when it has none.
    QUrl outputFileURL;
};

}  // namespace capture
