#pragma once

// The engine's one composition root. Every process-wide hook and service of the engine that this application
// fills is installed here, in one written order, so that nothing waits silently on a default that answers
// "nothing". The application shell calls install() first, before it makes a window, and then installs its own
// roles (XRRecordingControllerServices::setShell and setInterface; the media panels through
// XRMediaUIServices::install). The export process installs only what it needs itself.
//
// Main thread, with the application's event loop made (the phone link binds its socket). Calling it twice
// installs the same services again.
class XREngineServices
{
public:
    // In this order, each step relying only on those before it:
    //  1. the application's settings store (MVUserDefaults), which every later step reads;
    //  2. the store's hooks into the compositor: which visualizer styles exist (XRCapturedMovieOptions) and
    //     how a recording's preview frame is made (XRCapturedMovie, through XRFrameRetriever);
    //  3. the export's built-in workers, one per export interface (XRMovieExporter);
    //  4. the recording controller's default services with the media side's camera preview, before anything
    //     makes the shared controller;
    //  5. the capture side (XRCaptureServices::installDefaults): the session's screen recorder and capture
    //     session, the input feed to the event recorder (XREventRecorder::setServices), the screen changes and
    //     the floating controls' requests;
    //  6. the media side (XRMediaServices): the audio, camera and phone recorders' services, whose failures stop
    //     the shared controller's recording, the phone as a camera, and the phone remote-control link.
    static void install();
};
