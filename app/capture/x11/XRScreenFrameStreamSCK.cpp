#include "app/capture/x11/XRScreenFrameStreamSCK.h"

#include "app/capture/input/XRCursorSource.h"
#include "app/capture/input/XRSystemCursor.h"
#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/streams/XRScreenFrameStreamErrors.h"

#include "app/capture/streams/XRScreenAreaReader.h"
#include "app/capture/streams/XRScreenFrameStream.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/pixels/XRGeometry.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/X11Damage.h"

#include <cmath>

namespace {

using xrstream::kCouldNotStart;
using xrstream::streamError;

}  // namespace

// The display request's outcome, shared by the stream, the watchdog and the answer, so that either can run
// after the stream is gone. Exactly one of the watchdog and the answer calls the completion.
struct XRScreenFrameStreamSCK::ShareableContentRequest {
    std::mutex mutex;
    // Guarded by mutex.
    bool didGetShareableContentResponse = false;
    bool shareableContentDidTimeout = false;
    std::optional<XRShareableContent> content;
    platform::DispatchSource timer;
};

bool XRScreenFrameStreamSCK::supported()
{
    return platform::X11Damage::isAvailable();
}

std::unique_ptr<XRScreenFrameStreamSCK> XRScreenFrameStreamSCK::create(
    std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
    const XRScreenContentFilterOptions& contentFilterOptions, double frameRate, std::shared_ptr<XRRecordingClock> clock,
    platform::Error* error, Services services)
{
    if (!acceptsFrameRate(frameRate, error))
        return nullptr;
    std::unique_ptr<XRScreenFrameStreamSCK> stream(new XRScreenFrameStreamSCK);
    stream->configure(std::move(captureSession), displayID, contentFilterOptions, frameRate, std::move(clock));
    if (services.mainQueue.isNull())
        services.mainQueue = platform::DispatchQueue::main();
    if (!services.requestShareableContent) {
        services.requestShareableContent = [](ContentHandler handler) {
            platform::DispatchQueue::global().async([handler] {
                platform::Error x11Error;
                std::vector<XRScreen> displays = XRScreen::screens(&x11Error);
                if (displays.empty())
                    handler(std::nullopt, x11Error);
                else
                    handler(XRShareableContent{std::move(displays)}, std::nullopt);
            });
        };
    }
    if (!services.screenExists)
        services.screenExists = [](std::uint32_t id) { return XRScreen::screenWithDisplayID(id).has_value(); };
    stream->m_services = std::move(services);
    return stream;
}

std::unique_ptr<XRScreenFrameStreamSCK> XRScreenFrameStreamSCK::create(
    std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
    const XRScreenContentFilterOptions& contentFilterOptions, double frameRate, std::shared_ptr<XRRecordingClock> clock,
    platform::Error* error)
{
    return create(std::move(captureSession), displayID, contentFilterOptions, frameRate, std::move(clock), error,
                  Services());
}

XRScreenFrameStreamSCK::XRScreenFrameStreamSCK()
    : XRScreenFrameStreamAsync("XRScreenFrameStreamSCK")
{
}

XRScreenFrameStreamSCK::~XRScreenFrameStreamSCK()
{
    finishBeforeDestruction();
}

bool XRScreenFrameStreamSCK::screenExists(std::uint32_t displayID) const
{
    return m_services.screenExists(displayID);
}

void XRScreenFrameStreamSCK::prepare(std::function<void(std::optional<platform::Error>)> completion)
{
    auto request = std::make_shared<ShareableContentRequest>();
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_shareableContentRequest = request;
    }
    const platform::DispatchQueue mainQueue = m_services.mainQueue;

    // The watchdog: the request can hang when the system asks the user for permission and nobody answers.
    request->timer = platform::DispatchSource::createTimer(mainQueue);
    std::weak_ptr<ShareableContentRequest> weakRequest = request;
    request->timer.setEventHandler([weakRequest, completion] {
        const std::shared_ptr<ShareableContentRequest> request = weakRequest.lock();
        if (!request)
            return;
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            request->timer.cancel();
            if (request->didGetShareableContentResponse)
                return;
            request->shareableContentDidTimeout = true;
        }
        completion(streamError(
            XRScreenFrameStreamErrorShareableContentTimeout, kCouldNotStart,
            XRSystemTextString(XRSystemText::ContentListTimeout)));
    });
    request->timer.setTimer(
        platform::DispatchTime::afterNs(std::int64_t(m_services.shareableContentTimeoutSeconds * 1e9)), 0, 0);
    request->timer.resume();

    m_services.requestShareableContent([request, mainQueue, completion](std::optional<XRShareableContent> content,
                                                                       std::optional<platform::Error> systemError) {
        std::optional<platform::Error> error;
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            request->timer.cancel();
            request->didGetShareableContentResponse = true;
            const QString described = systemError ? systemError->description() : QStringLiteral("(no error)");
            if (request->shareableContentDidTimeout) {
                MVLogString(2, QStringLiteral("[SCShareableContent getShareableContentWithCompletionHandler] Did "
                                              "finally get response after timeout: %1, %2")
                                   .arg(content ? QStringLiteral("content") : QStringLiteral("(null)"), described));
                return;
            }
            MVLogString(2, QStringLiteral("[SCShareableContent getShareableContentWithCompletionHandler] callback: "
                                          "%1, %2")
                               .arg(content ? QStringLiteral("content") : QStringLiteral("(null)"), described));
            if (systemError) {
                error = streamError(
                    XRScreenFrameStreamErrorShareableContentFailed, kCouldNotStart,
                    XRSystemTextString(XRSystemText::ContentListFailed), {},
                    systemError);
            } else {
                MV_ASSERT(content.has_value());
                request->content = std::move(content);
                MVLog(1, "[XRScreenFrameStreamSCK prepare] got %zu displays", request->content->displays.size());
            }
        }
        mainQueue.async([completion, error] { completion(error); });
    });
}

void XRScreenFrameStreamSCK::startIfNeeded()
{
    MVLog(2, "[XRScreenFrameStreamSCK startIfNeeded]");
    std::optional<XRShareableContent> content;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A stop that came first (the recording ended during its countdown) has nothing left to start.
        if (m_isStopping || m_hasDoneCleanupStoppedStream) {
            MVLog(2, "[XRScreenFrameStreamSCK startIfNeeded] already stopping");
            return;
        }
        MV_ASSERT(m_shareableContentRequest);
        std::lock_guard<std::mutex> requestLock(m_shareableContentRequest->mutex);
        content = m_shareableContentRequest->content;
    }
    MV_ASSERT(content.has_value());

    // The content filter: the display first, then what the mode asks of the windows on it.
    const std::uint32_t displayID = m_screenBeingCaptured;
    const auto display = std::find_if(content->displays.begin(), content->displays.end(),
                                      [&](const XRScreen& screen) { return screen.displayID == displayID; });
    if (display == content->displays.end()) {
        const platform::Error error = streamError(
            XRScreenFrameStreamErrorDisplayNotFound, QStringLiteral("The screen recording cannot start."),
            QStringLiteral("The screen selected to be recorded was not found."),
            QStringLiteral("Reconnect the screen and try again."));
        MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK continueStarting] no content filter from the "
                                      "content: %1 displays")
                           .arg(content->displays.size()));
        m_streamWorkQueue.async([this, error] { failStream(error); });
        return;
    }
    const QString list = m_contentFilterOptions.recordApplicationsList().join(QStringLiteral(", "));
    switch (m_contentFilterOptions.recordApplicationsMode()) {
    case XRScreenContentFilterOptions::RecordListedApplications:
        MVLogString(5, QStringLiteral("[XRScreenFrameStreamSCK] content filter with display: %1 including apps: %2")
                           .arg(displayID)
                           .arg(list));
        MVLog(2, "[XRScreenFrameStreamSCK] X11 cannot single out applications' windows: recording the whole area");
        break;
    case XRScreenContentFilterOptions::RecordAllButListedApplications:
        MVLogString(5, QStringLiteral("[XRScreenFrameStreamSCK] content filter with display: %1 excluding apps: %2")
                           .arg(displayID)
                           .arg(list));
        MVLog(2, "[XRScreenFrameStreamSCK] X11 cannot keep applications' windows out: recording the whole area");
        break;
    default:
        // Mode 0, and any value the options never hold, record everything.
        MVLog(5, "[XRScreenFrameStreamSCK] content filter with display: %u all apps except PL", displayID);
        break;
    }

    startOnWorkQueue();
}

bool XRScreenFrameStreamSCK::sampleCursorInto(XRCursorSource* source)
{
    if (!readsAtGridPoints())
        return false;
    m_cursorSink = source;
    return true;
}

std::optional<platform::Error> XRScreenFrameStreamSCK::startCapture()
{
    platform::Error x11Error;
    m_reader = XRScreenAreaReader::open(&x11Error);
    if (!m_reader)
        return streamError(XRScreenFrameStreamErrorCannotAddStreamOutput, kCouldNotStart,
                           QStringLiteral("Tessaro could not access output from the screen."), {}, x11Error);
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK continueStarting:] setting stream: display %1")
                       .arg(m_screenBeingCaptured.load()));
    // The tick's one round trip also brings the pointer and says when the cursor or the screens changed.
    platform::X11Damage::Watches watches;
    watches.pointer = watches.cursorImage = m_cursorSink != nullptr;
    watches.screenLayout = true;
    m_damage = platform::X11Damage::open(&x11Error, watches);
    if (!m_damage) {
        m_reader.reset();
        return streamError(XRScreenFrameStreamErrorStartFailed, kCouldNotStart,
                           QStringLiteral("The screen recording stream failed to start."), {}, x11Error);
    }
    if (m_cursorSink) {
        // Without the cursor the recording goes on: its frames have no cursor, as with the sampler's own thread.
        m_systemCursor = XRSystemCursor::open(&x11Error);
        if (!m_systemCursor)
            MVLogString(2, QStringLiteral("[XRScreenFrameStreamSCK] the cursor cannot be read: %1")
                               .arg(x11Error.description()));
    }
    return std::nullopt;
}

void XRScreenFrameStreamSCK::captureTick()
{
    if (m_captureEnded || !m_reader)
        return;
    const std::uint32_t displayID = m_screenBeingCaptured;
    if (m_damage->connection().hasError()) {
        stopCapture();
        streamDidStopWithError(platform::X11Connection::makeError(
            platform::kX11ErrorRequestFailed, QStringLiteral("The connection to the X server broke.")));
        return;
    }
    const CaptureGeometry geometry = captureGeometry();
    const QRectF cropRect = geometry.cropRect;
    const double scale = geometry.scaleFactor;
    XRScreenCaptureSample sample;
    sample.displayTime = XRCurrentHostTime();
    // One request and one wait a frame: the drawings, the pointer, and whether the cursor or the screens changed.
    // The drawings are clipped to the area as the screens were; after a change of them the read is whole anyway.
    const bool damaged = m_damage->takeDamage(m_reader->x11RectForArea(displayID, cropRect), &m_changedRects);
    const bool layoutChanged = m_damage->takeScreenLayoutChanged();
    // Monitors declared by a client (RandR's SetMonitor) come and go without an event: look again now and then,
    // taking the answer at a later tick rather than waiting for it.
    const bool configurationChanged = m_reader->updateScreensIf(layoutChanged, m_monitorRead.allow());
    if (!m_reader->hasDisplay(displayID)) {
        stopCapture();
        streamDidStopWithError(platform::Error(
            XRScreenCaptureStreamErrorDomain, XRScreenCaptureStreamErrorNoCaptureSource,
            {{platform::NSLocalizedDescriptionKey, QStringLiteral("The captured display is no longer connected.")}}));
        return;
    }
    const QRect x11Rect = m_reader->x11RectForArea(displayID, cropRect);
    if (m_systemCursor) {
        const platform::X11Damage::Pointer& pointer = m_damage->pointer();
        const bool imageChanged = m_damage->takeCursorImageChanged();
        m_cursorSink->addCursor(pointer.known ? m_systemCursor->systemCursorAt(pointer.position, pointer.onScreen,
                                                                              imageChanged, layoutChanged)
                                              : std::nullopt);
    }
    // A whole read now and then, so nothing the server failed to report can stay on the picture for long.
    const bool wholeReadDue = ++m_ticksSinceWholeRead >= kTicksBetweenWholeReads;
    if (!damaged && !configurationChanged && hasPreviousPixelBuffer()) {
        sample.status = XRScreenCaptureSample::Idle;
    } else {
        platform::Error readError;
        const platform::PixelBufferRef& previous = previousPixelBuffer();
        // Only what was drawn since the last read, onto a copy of the last image: of the same rectangle, at full
        // size, unless the screens changed. The whole read now and then is made from the last image too, so it
        // still says where it differs from it.
        const bool fromPrevious = previous && !configurationChanged && std::lround(scale * 1000) == 1000 &&
                                  x11Rect == m_lastReadRect;
        if (wholeReadDue || !fromPrevious)
            m_ticksSinceWholeRead = 0;
        // The image holds what the server had drawn when it takes the read, which comes after this: on a busy
        // machine (or with a server another client holds grabbed) long after the tick began. Stamped with the
        // tick's start, the frame would show a drawing before it was made, ahead of the sound recorded with it.
        sample.displayTime = XRCurrentHostTime();
        if (fromPrevious)
            sample.image = m_reader->readChanges(x11Rect, *previous,
                                                 wholeReadDue ? std::vector<QRect>{x11Rect} : m_changedRects,
                                                 &readError);
        else
            sample.image = m_reader->read(x11Rect, scale, &readError);
        if (fromPrevious && sample.image)
            if (const std::vector<QRect>* changes = m_reader->changesOfLastRead())
                sample.changedSincePrevious = *changes;
        m_lastReadRect = sample.image ? x11Rect : QRect();
        if (!sample.image) {
            // Nothing to show for this tick (the area lies off the display, no buffer is free): a dropped frame.
            sample.status = XRScreenCaptureSample::Suspended;
            MVLogString(6, QStringLiteral("[XRScreenFrameStreamSCK] read failed: %1").arg(readError.description()));
        }
    }
    handleSample(sample);
}

std::function<void()> XRScreenFrameStreamSCK::detachForCleanup()
{
    // Lock order: m_stateMutex before the request's mutex, as in startIfNeeded().
    if (m_shareableContentRequest) {
        std::lock_guard<std::mutex> lock(m_shareableContentRequest->mutex);
        if (m_shareableContentRequest->timer)
            m_shareableContentRequest->timer.cancel();
        m_shareableContentRequest->content.reset();
    }
    m_shareableContentRequest.reset();
    return {};
}

void XRScreenFrameStreamSCK::releaseCapture()
{
    m_systemCursor.reset();
    m_damage.reset();
    m_reader.reset();
}
