#include "app/media/XRMediaServices.h"

#include "app/capture/session/XRRecordingSession.h"
#include "app/media/XRAudioRecordingController.h"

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
