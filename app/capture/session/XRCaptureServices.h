#pragma once

#include "app/capture/session/XRRecordingController.h"
#include "app/capture/session/XRRecordingSession.h"
#include "platform/Error.h"

#include <functional>

class XRRecordingController;

// The real services a recording runs on in this application, installed in one place at launch: the screen
// recorder, the input feed, the pointer, the sleep notice over D-Bus, the screen changes through RandR, the
// floating controls' requests over the session bus and the disk-space checker. The controller's own services
// (the screens, power, permissions, desktop hider, library and the interface's stand-ins) are the defaults of
// XRRecordingController::Services.
//
// Audio, camera and phone recorders are not installed here: XRMediaServices::installAudioRecorder (app/media) adds
// the audio recorder.
//
// Main thread.
class XRCaptureServices
{
public:
    // The session's services. Screen-recorder failures during a recording go to `stopDueToError` (any thread).
    static XRRecordingSession::Services sessionServices(std::function<void(const platform::Error&)> stopDueToError);
    // Installs everything for XRRecordingController::sharedInstance(); call before its first use.
    static void installDefaults();

    // Feeds the input monitor to the event recorder. Key characters are recorded only when the user's keyboard
    // options show keyboard events; they are read again at each start.
    static void installInputFeed();
    // Whether the user's keyboard options show keyboard events.
    static bool keyboardEventsWanted();

    // Passes the `<bundle id>.controls.start/stop/pause/resume` notifications of the session bus, with the
    // sender's process id, to the controller, which obeys only the controls process it started. Returns what
    // ends the watch.
    static std::function<void()> observeControlsRequests(XRRecordingController& controller);
    // Calls `changed` on the main thread after each change of the screen configuration; null without an X server.
    static std::function<void()> observeScreenChanges(std::function<void()> changed);
};
