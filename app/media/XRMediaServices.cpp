#include "app/media/XRMediaServices.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/media/XRAudioRecordingController.h"
#include "app/media/camera/XRAVCameraRecorder.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/media/phone/XRRemoteCameraRecorder.h"
#include "app/media/remote/XRRemoteController.h"

void XRMediaServices::installAudioRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError)
{
    XRAudioRecordingController::Services audio = XRAudioRecordingController::services();
    audio.stopRecordingDueToError = std::move(stopRecordingDueToError);
    XRAudioRecordingController::setServices(audio);
    XRRecordingSession::Services session = XRRecordingSession::services();
    session.makeAudioRecorder = [](const QString& folder, XRRecordingSession::RecorderDelegate delegate) {
        return std::make_unique<XRAudioRecordingController>(folder, std::move(delegate));
    };
    XRRecordingSession::setServices(session);
    XRRemoteController::sharedInstance();
}

void XRMediaServices::installCameraRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError)
{
    XRAVCameraRecorder::Services camera = XRAVCameraRecorder::services();
    camera.stopRecordingDueToError = std::move(stopRecordingDueToError);
    XRAVCameraRecorder::setServices(camera);
    XRRemoteCameraRecorder::Services phone = XRRemoteCameraRecorder::services();
    phone.stopRecordingDueToError = camera.stopRecordingDueToError;
    XRRemoteCameraRecorder::setServices(phone);
    XRRecordingSession::Services session = XRRecordingSession::services();
    session.makeCameraRecorder = [](const QString& folder, const QString& cameraUID,
                                    XRRecordingSession::RecorderDelegate delegate) -> std::unique_ptr<XRSessionCameraRecorder> {
        if (cameraUID == RemoteConnectedCameraDeviceID)
            return std::make_unique<XRRemoteCameraRecorder>(folder, std::move(delegate));
        return std::make_unique<XRAVCameraRecorder>(folder, std::move(delegate));
    };
    XRRecordingSession::setServices(session);
    // The connected phone is offered as a camera under its own name.
    XRCaptureDeviceServices devices = captureDeviceServices();
    devices.connectedPhoneCameraName = [get = phone.connectedDevice]() -> std::optional<QString> {
        const std::shared_ptr<RemoteCameraDevice> device = get();
        if (!device)
            return std::nullopt;
        return device->name().isEmpty() ? QStringLiteral("Phone") : device->name();
    };
    setCaptureDeviceServices(devices);
}

void XRMediaServices::addCameraPreviewServices(XRRecordingController::Services& services)
{
    services.cameraPreview.isFloating = [] {
        const auto preview = XRCameraPreviewSink::shared();
        return preview && preview->isDisplayedInFloatingWindow();
    };
    services.cameraPreview.stop = [] {
        if (const auto preview = XRCameraPreviewSink::shared())
            preview->stopRunning();
    };
    services.cameraPreview.start = [] {
        if (const auto preview = XRCameraPreviewSink::shared())
            preview->startRunningObservingDefault();
    };
}
