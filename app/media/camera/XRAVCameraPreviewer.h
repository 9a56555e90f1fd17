#pragma once

// Previews the camera the "chosenCameraDevice" default names, on a capture of its own: the camera's current
// format, no configuration lock, pictures handed to the delegate on the capture thread as small RGB images.
// A camera that another program records from cannot be previewed; the delegate hears why.
//
// Main thread; releasing the previewer stops it.

#include "app/media/camera/XRCameraPreviewer.h"
#include "platform/CaptureDevices.h"
#include "platform/FFmpeg.h"

#include <functional>
#include <memory>
#include <vector>

class XRCameraFrameConverter;
class XRV4L2Camera;
struct XRCameraBuffer;

class XRAVCameraPreviewer final : public XRCameraPreviewer
{
public:
    // The cameras of this computer; default: the capture-device services' video devices.
    using CameraList = std::function<std::vector<platform::CaptureDevice>()>;

    explicit XRAVCameraPreviewer(CameraList cameras = {});
    ~XRAVCameraPreviewer() override;

    // Does nothing when the default is unset or names the phone.
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const;
    // False with *error holding the text to show.
    bool prepareToRecordDeviceWithUID(const QString& uid, QString* error);

private:
    void captureOutput(const XRCameraBuffer& buffer);

    CameraList m_cameras;
    std::unique_ptr<XRV4L2Camera> m_camera;
    std::unique_ptr<XRCameraFrameConverter> m_converter;
    platform::av::FramePtr m_picture; // the capture thread's
};
