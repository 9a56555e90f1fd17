#include "app/media/camera/XRAVCameraPreviewer.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/media/camera/XRCameraFrameConverter.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/camera/XRV4L2Camera.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Assert.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cerrno>

namespace {

constexpr int kPreviewMaxWidth = 640;
constexpr int kPreviewMaxHeight = 640;

}  // namespace

XRAVCameraPreviewer::XRAVCameraPreviewer(CameraList cameras) : m_cameras(std::move(cameras))
{
    if (!m_cameras)
        m_cameras = [] {
            const XRCaptureDeviceServices devices = captureDeviceServices();
            return devices.devices ? devices.devices(platform::CaptureMediaType::Video) : platform::videoCaptureDevices();
        };
}

XRAVCameraPreviewer::~XRAVCameraPreviewer()
{
    stopRunning();
}

bool XRAVCameraPreviewer::isRunning() const
{
    return m_camera && m_camera->isStreaming();
}

void XRAVCameraPreviewer::startRunning()
{
    MV_ASSERT(!m_camera);
    MVLog(kMVLogLevelInfo, "XRAVCameraPreviewer startRunning");
    const QString uid = platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("chosenCameraDevice"));
    if (uid.isEmpty() || uid == RemoteConnectedCameraDeviceID)
        return;
    QString message;
    if (!prepareToRecordDeviceWithUID(uid, &message)) {
        MVLog(kMVLogLevelError, "XRAVCameraPreviewer prepare error: %s", message.toUtf8().constData());
        if (delegate())
            delegate()->cameraDidEncounterError(message);
    }
}

bool XRAVCameraPreviewer::prepareToRecordDeviceWithUID(const QString& uid, QString* error)
{
    platform::CaptureDevice device;
    bool found = false;
    for (const platform::CaptureDevice& candidate : m_cameras())
        if (candidate.uniqueID == uid) {
            device = candidate;
            found = true;
            break;
        }
    if (!found) {
        if (error)
            *error = QStringLiteral("Can't show the preview because no device with the given UID exists.");
        return false;
    }
    platform::Error openError;
    m_camera = XRV4L2Camera::open(device.devicePath, &openError);
    if (!m_camera) {
        if (error)
            *error = QStringLiteral("Can't show the preview. %1\n\n%2")
                         .arg(openError.localizedDescription(), openError.localizedFailureReason());
        return false;
    }
    m_converter = std::make_unique<XRCameraFrameConverter>();
    platform::Error streamError;
    if (!m_camera->startStreaming([this](const XRCameraBuffer& buffer) { captureOutput(buffer); },
                                  [this](const platform::Error& failure) {
                                      if (delegate())
                                          delegate()->cameraDidEncounterError(failure.localizedDescription());
                                  },
                                  &streamError)) {
        m_camera.reset();
        if (error)
            *error = QStringLiteral("Can't show the preview because the capture session said it can't accept the input.");
        return false;
    }
    return true;
}

void XRAVCameraPreviewer::stopRunning()
{
    if (!m_camera)
        return;
    MVLog(kMVLogLevelInfo, "XRAVCameraPreviewer stopRunning");
    m_camera->stopStreaming();
    m_camera.reset();
    m_converter.reset();
}

void XRAVCameraPreviewer::captureOutput(const XRCameraBuffer& buffer)
{
    if (!m_picture)
        m_picture.reset(av_frame_alloc());
    if (!delegate() || !m_picture || !m_converter->convert(buffer, m_picture.get(), nullptr))
        return;
    const std::uint64_t hostTime = XRCameraHostTimeForPicture(buffer.hasHostTime, buffer.timestampNs, XRCurrentHostTime());
    delegate()->cameraDidSendSampleBuffer(m_converter->previewImage(m_picture.get(), kPreviewMaxWidth, kPreviewMaxHeight), hostTime);
}
