#pragma once

#include <functional>

#include "app/capture/session/XRRecordingController.h"
#include "platform/Error.h"

// Hands the recording session its real recorders. Main thread, before the first recording.
class XRMediaServices
{
public:
    // After installAudioRecorder(), every recording records system audio and the microphone through
    // XRAudioRecordingController. `stopRecordingDueToError` ends the running recording when a recorder fails in
    // the middle of it. It also makes the phone remote-control link, which advertises when the user enabled it
    // and takes the screen recorder's frames for its thumbnails (the application's event loop must exist).
    static void installAudioRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError);
    // After installCameraRecorder(), a recording with a chosen camera records it into `Camera.mov`: a camera of this
    // computer through XRAVCameraRecorder, the connected phone through XRRemoteCameraRecorder; the capture-device
    // lookup then knows the connected phone's name.
    static void installCameraRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError);
    // The controller's camera-preview hooks, which reach the preview window through XRCameraPreviewSink.
    static void addCameraPreviewServices(XRRecordingController::Services& services);
};
