#pragma once

// What the recording controller's device lookup asks of the rest of the application: the capture devices, the
// phone camera and the missing-device alert. Main thread.

#include "platform/CaptureDevices.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The camera identifier under which the connected phone's camera is offered.
inline const QString RemoteConnectedCameraDeviceID = QStringLiteral("RemoteConnectedCameraDeviceID");

// An alert about a chosen camera or microphone that is not connected.
struct XRMissingDeviceAlert
{
    QString imageName;
    QString messageText;
    QString informativeText;

    bool operator==(const XRMissingDeviceAlert& other) const = default;
};

struct XRCaptureDeviceServices
{
    // The capture devices of a kind in the platform's order. Default: V4L2 cameras and PulseAudio inputs.
    std::function<std::vector<platform::CaptureDevice>(platform::CaptureMediaType)> devices;
    // The connected phone camera's name; empty or nothing returned: no phone camera is connected.
    std::function<std::optional<QString>()> connectedPhoneCameraName;
    // Whether the main window is on screen: the alert is then a sheet on it.
    std::function<bool()> isMainWindowVisible;
    // Shows the alert, as a sheet on the main window or application-modally. Empty: the alert is logged.
    std::function<void(const XRMissingDeviceAlert& alert, bool asSheet)> showAlert;
};

void setCaptureDeviceServices(XRCaptureDeviceServices services);
XRCaptureDeviceServices captureDeviceServices();
