#pragma once

// The cameras and microphones of this computer, as the capture layer sees them: V4L2 video-capture nodes and
// PulseAudio sources. A device is described by value; nothing here keeps a device open.
//
// Thread-safe: every call reads the system afresh.

#include "platform/Error.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

enum class CaptureMediaType { Video, Audio };

struct CaptureDevice
{
    CaptureMediaType mediaType = CaptureMediaType::Video;
    // Cameras: the V4L2 bus info, or the device node when its capabilities cannot be read. Microphones: the
    // PulseAudio source name.
    QString uniqueID;
    QString localizedName;
    QString manufacturer;  // empty when unknown
    QString modelID;       // empty when unknown
    // Microphones: the description of the source's active port, empty when it has none.
    QString activeInputSourceName;
    // Microphones: the channels of the source's sample format.
    int channelCount = 0;
    // Cameras: the device node, such as /dev/video0.
    QString devicePath;
    bool inUseByAnotherApplication = false;

    bool operator==(const CaptureDevice& other) const = default;
};

// Video-capture nodes listed under `sysfsClassFolder` (normally /sys/class/video4linux), in node-number order,
// with their nodes in `deviceFolder`. Nodes whose capabilities say they cannot capture video (metadata and
// output nodes of the same camera) are left out; a node that cannot be opened or asked is listed by the name
// sysfs gives it, so that a camera this user may not open is still seen.
std::vector<CaptureDevice> videoCaptureDevices(const QString& sysfsClassFolder = QStringLiteral("/sys/class/video4linux"),
                                               const QString& deviceFolder = QStringLiteral("/dev"));

// Whether this process may open the camera's node for reading and writing; the errno of the refusal otherwise.
std::optional<int> videoDeviceAccessRefusal(const CaptureDevice& device);

// The PulseAudio sources that record from an input (monitors of outputs are left out), in the server's order.
// Empty, with *error filled, when no server answers within `timeoutMs`; a server that refuses this client gives
// an NSPOSIXErrorDomain EACCES error.
std::vector<CaptureDevice> audioCaptureDevices(Error* error = nullptr, int timeoutMs = 2000);

}  // namespace platform

Q_DECLARE_METATYPE(platform::CaptureDevice)
