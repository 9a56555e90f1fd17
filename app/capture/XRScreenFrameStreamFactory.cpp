#include "app/capture/XRScreenFrameStreamFactory.h"

#include "app/capture/XRScreenFrameStreamAVF.h"
#include "app/capture/XRScreenFrameStreamSCK.h"
#include "platform/Log.h"

XRScreenFrameStreamFactory::Capabilities XRScreenFrameStreamFactory::currentCapabilities()
{
    // On X11 the asynchronous stream does everything the session-driven one does and skips reading idle areas,
    // so wherever it can run it is the better one.
    const bool available = XRScreenFrameStreamSCK::supported();
    return {available, available};
}

XRScreenFrameStreamFactory::Backend XRScreenFrameStreamFactory::preferredBackend(const Capabilities& capabilities,
                                                                                 std::uint64_t recordApplicationsMode)
{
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
    if (preferredBackend(capabilities, mode) == Backend::AsynchronousFiltered) {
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
