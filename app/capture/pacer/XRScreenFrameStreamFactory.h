#pragma once

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/streams/XRScreenFrameStream.h"

#include <memory>
#include <optional>

// Which screen frame stream a recording uses, and making it. The one place that chooses between back ends, so a
// further one (a Wayland session's) joins here.
class XRScreenFrameStreamFactory
{
public:
    enum class Backend {
        // XRScreenFrameStreamSCK: reads its area on its own queue, repeats idle images.
        AsynchronousFiltered,
        // XRScreenFrameStreamAVF: images from the recording's shared capture session.
        SessionDriven,
        // XRScreenFrameStreamPortal: a Wayland session's screen through the ScreenCast portal and PipeWire.
        Portal,
    };

    // What the running system offers the choice.
    struct Capabilities {
        // The asynchronous stream can run (an X server with DAMAGE).
        bool asynchronousStreamAvailable = false;
        // It is the better stream for every content filter, not only for one that lists applications.
        bool asynchronousStreamPreferred = false;
        // A Wayland session, where X11 sees only the windows of XWayland.
        bool waylandSession = false;
        // Its ScreenCast portal answers on the session bus.
        bool portalStreamAvailable = false;
        // Why not, in a Wayland session without the portal.
        std::optional<platform::Error> portalError = std::nullopt;
    };
    static Capabilities currentCapabilities();

    // The portal's stream wherever it answers (a Wayland session). Otherwise the asynchronous stream when it is
    // available and either preferred or asked to filter applications; otherwise the session-driven one.
    static Backend preferredBackend(const Capabilities& capabilities, std::uint64_t recordApplicationsMode);

    // Makes the preferred stream; when the asynchronous one cannot be made, the session-driven one. Null, with
    // *error filled by the last failure, when neither can. A Wayland session whose portal does not answer falls
    // back to X11 (XWayland) when an X server is there, and fails with -3001 when not.
    static std::unique_ptr<XRScreenFrameStream> createScreenFrameStream(
        const std::shared_ptr<XRCaptureSession>& captureSession, std::uint32_t displayID,
        const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
        const std::shared_ptr<XRRecordingClock>& clock, platform::Error* error);
    // The same with the capabilities given.
    static std::unique_ptr<XRScreenFrameStream> createScreenFrameStream(
        const Capabilities& capabilities, const std::shared_ptr<XRCaptureSession>& captureSession,
        std::uint32_t displayID, const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
        const std::shared_ptr<XRRecordingClock>& clock, platform::Error* error);
};
