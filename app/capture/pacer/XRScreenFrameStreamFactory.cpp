#include "app/capture/pacer/XRScreenFrameStreamFactory.h"

#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"
#include "app/capture/portal/XRScreenFrameStreamPortal.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PortalScreenCast.h"

namespace {
constexpr int kPortalCheckTimeoutMs = 3000;
}

XRScreenFrameStreamFactory::Capabilities XRScreenFrameStreamFactory::currentCapabilities()
{
    // On X11 the asynchronous stream does everything the session-driven one does and skips reading idle areas,
    // so wherever it can run it is the better one.
    const bool available = XRScreenFrameStreamSCK::supported();
    Capabilities capabilities;
    capabilities.asynchronousStreamAvailable = available;
    capabilities.asynchronousStreamPreferred = available;
    if (XRScreenFrameStreamPortal::supported()) {
        capabilities.waylandSession = true;
        platform::Error error;
        // Bounded: a portal that is there answers at once, one that is not is not waited for.
        capabilities.portalStreamAvailable = platform::PortalScreenCast::isAvailable(kPortalCheckTimeoutMs, &error);
        if (!capabilities.portalStreamAvailable)
            capabilities.portalError = error;
    }
    return capabilities;
}

XRScreenFrameStreamFactory::Backend XRScreenFrameStreamFactory::preferredBackend(const Capabilities& capabilities,
                                                                                 std::uint64_t recordApplicationsMode)
{
    if (capabilities.portalStreamAvailable)
        return Backend::Portal;
    if (capabilities.asynchronousStreamAvailable &&
        (capabilities.asynchronousStreamPreferred ||
         recordApplicationsMode != XRScreenContentFilterOptions::RecordAllApplications))
        return Backend::AsynchronousFiltered;
    return Backend::SessionDriven;
}

std::unique_ptr<XRScreenFrameStream> XRScreenFrameStreamFactory::createScreenFrameStream(
    const std::shared_ptr<XRCaptureSession>& captureSession, std::uint32_t displayID,
    const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
    const std::shared_ptr<XRRecordingClock>& clock, platform::Error* error)
{
    return createScreenFrameStream(currentCapabilities(), captureSession, displayID, contentFilterOptions, frameRate,
                                   clock, error);
}

std::unique_ptr<XRScreenFrameStream> XRScreenFrameStreamFactory::createScreenFrameStream(
    const Capabilities& capabilities, const std::shared_ptr<XRCaptureSession>& captureSession,
    std::uint32_t displayID, const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
    const std::shared_ptr<XRRecordingClock>& clock, platform::Error* error)
{
    const std::uint64_t mode = contentFilterOptions.recordApplicationsMode();
    MVLog(2, "[XRFrameReader _createScreenFrameStreamWithCaptureSession] %d", int(mode));
    std::unique_ptr<XRScreenFrameStream> stream;
    const Backend backend = preferredBackend(capabilities, mode);
    if (backend == Backend::Portal) {
        stream = XRScreenFrameStreamPortal::create(captureSession, displayID, contentFilterOptions, frameRate, clock,
                                                   error);
        if (stream)
            MVLog(2, "[XRFrameReader _createScreenFrameStreamWithCaptureSession] created XRScreenFrameStreamPortal");
        return stream;
    }
    if (capabilities.waylandSession && !capabilities.asynchronousStreamAvailable) {
        // No portal, and no X server to fall back to: nothing on this screen can be recorded.
        QVariantMap userInfo{
            {platform::NSLocalizedDescriptionKey, QStringLiteral("The recording could not start.")},
            {platform::NSLocalizedFailureReasonErrorKey,
             XRSystemTextString(XRSystemText::ContentListFailed)}};
        if (capabilities.portalError)
            userInfo.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(*capabilities.portalError));
        MVLog(1, "[XRFrameReader _createScreenFrameStreamWithCaptureSession] Wayland without the portal or X11");
        platform::fail(error, platform::Error(platform::kApplicationErrorDomain,
                                              XRScreenFrameStreamErrorShareableContentFailed, userInfo));
        return nullptr;
    }
    if (backend == Backend::AsynchronousFiltered) {
        platform::Error sckError;
        stream = XRScreenFrameStreamSCK::create(captureSession, displayID, contentFilterOptions, frameRate, clock,
                                                &sckError);
        if (!stream) {
            MVLogString(1, QStringLiteral("Failed to create XRScreenFrameStreamSCK: %1").arg(sckError.description()));
            platform::fail(error, sckError);
        }
    }
    if (!stream)
        stream = XRScreenFrameStreamAVF::create(captureSession, displayID, frameRate, error);
    if (stream)
        MVLog(2, "[XRFrameReader _createScreenFrameStreamWithCaptureSession] created %s",
              dynamic_cast<XRScreenFrameStreamSCK*>(stream.get()) ? "XRScreenFrameStreamSCK" : "XRScreenFrameStreamAVF");
    return stream;
}
