#include "app/media/XRMediaServices.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/media/XRAudioRecordingController.h"
#include "app/media/camera/XRAVCameraRecorder.h"
#include "app/media/camera/XRCameraPreviewSink.h"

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
}

void XRMediaServices::installCameraRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError)
{
    XRAVCameraRecorder::Services camera = XRAVCameraRecorder::services();
    camera.stopRecordingDueToError = std::move(stopRecordingDueToError);
    XRAVCameraRecorder::setServices(camera);
    XRRecordingSession::Services session = XRRecordingSession::services();
    session.makeCameraRecorder = [](const QString& folder, const QString& cameraUID,
                                    XRRecordingSession::RecorderDelegate delegate) -> std::unique_ptr<XRSessionCameraRecorder> {
        if (cameraUID == RemoteConnectedCameraDeviceID)
            return nullptr;
        return std::make_unique<XRAVCameraRecorder>(folder, std::move(delegate));
    };
    XRRecordingSession::setServices(session);
}

void XRMediaServices::addCameraPreviewServices(XRRecordingController::Services& services)
{
    services.isCameraPreviewFloating = [] {
        const auto preview = XRCameraPreviewSink::shared();
        return preview && preview->isDisplayedInFloatingWindow();
    };
    services.stopCameraPreview = [] {
        if (const auto preview = XRCameraPreviewSink::shared())
            preview->stopRunning();
    };
    services.startCameraPreview = [] {
        if (const auto preview = XRCameraPreviewSink::shared())
            preview->startRunningObservingDefault();
    };
}
