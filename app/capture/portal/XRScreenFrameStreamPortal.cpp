#include "app/capture/portal/XRScreenFrameStreamPortal.h"

#include "app/capture/input/XRPointerTrack.h"
#include "app/capture/core/XRSystemTexts.h"
#include "app/capture/streams/XRScreenFrameStreamErrors.h"

#include "app/capture/input/XRFrameCursor.h"
#include "app/capture/core/XRScreen.h"
#include "app/capture/streams/XRScreenFrameStream.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/pixels/XRGeometry.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PipeWireStream.h"
#include "platform/PixelBufferPool.h"
#include "platform/PortalScreenCast.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11Screens.h"

#include <QThread>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

using xrstream::kCouldNotStart;
using xrstream::streamError;

// The portal's handshake on a thread of its own: start() waits in a local event loop, possibly for as long as
// the user takes to answer the portal's dialog.
std::function<void()> openPortalRemote(int timeoutMs, std::uint32_t sourceTypes, const QString& restoreToken,
                                       XRScreenFrameStreamPortal::RemoteHandler handler)
{
    auto portal = std::make_shared<platform::PortalScreenCast>();
    QThread* thread = QThread::create([portal, timeoutMs, sourceTypes, restoreToken, handler] {
        platform::PortalScreenCastRequest request;
        request.sourceTypes = sourceTypes;
        request.restoreToken = restoreToken;
        request.responseTimeoutMs = timeoutMs;
        platform::Error error;
        if (!portal->start(request, &error))
            return handler(std::nullopt, error);
        if (portal->streams().empty())
            return handler(std::nullopt, platform::Error(platform::PortalScreenCastErrorDomain,
                                                         platform::PortalScreenCastErrorNoStream, {}));
        const platform::PortalScreenCastStreamInfo info = portal->streams().front();
        XRScreenFrameStreamPortal::Remote remote;
        remote.fd = portal->takePipeWireFd();
        remote.nodeId = info.nodeId;
        remote.position = info.position;
        remote.logicalSize = info.size;
        remote.sourceType = info.sourceType;
        remote.offeredSourceTypes = portal->availableSourceTypes();
        remote.restoreToken = portal->restoreToken();
        handler(remote, std::nullopt);
    });
    thread->setObjectName(QStringLiteral("XRScreenFrameStreamPortal.portal"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // Cancels a handshake in progress, and closes the portal session (with it the screen cast) afterwards.
    return [portal] { portal->close(); };
}

}  // namespace

std::uint32_t XRScreenFrameStreamPortal::portalSourceTypes(const XRScreenContentFilterOptions& contentFilterOptions)
{
    // Recording only some applications: a window of one of them is the nearest a portal comes, so its dialog
    // offers windows beside screens where it can share them. Keeping applications out has no portal equivalent.
    if (contentFilterOptions.recordApplicationsMode() == XRScreenContentFilterOptions::RecordListedApplications)
        return platform::PortalSourceMonitor | platform::PortalSourceWindow;
    return platform::PortalSourceMonitor;
}

// The copies of the crop the frames let go of, each with the number of the picture it holds, so that the next
// picture can be made from one of them by copying only what changed since. Shared with the copies handed out,
// which may come back after the stream is gone.
struct XRScreenFrameStreamPortalPictures {
    // Kept for reuse at most; older ones go back to the pool. The newest are the cheapest to bring up to date.
    static constexpr std::size_t kMaxReturned = 3;
    std::mutex mutex;
    std::vector<std::pair<platform::PixelBufferRef, std::uint64_t>> returned;  // guarded by mutex
};

bool XRScreenFrameStreamPortal::isWindow(const Remote& remote, std::uint32_t requestedSourceTypes)
{
    // A portal that offers no windows shares a screen whatever type it names (the wlroots one names 2).
    const std::uint32_t window = platform::PortalSourceWindow;
    return remote.sourceType == window && (requestedSourceTypes & window) && (remote.offeredSourceTypes & window);
}

// The handshake's answer, shared with the thread that gives it, so that it can come after the stream is gone.
struct XRScreenFrameStreamPortalHandshake {
    std::mutex mutex;
    bool abandoned = false;  // guarded by mutex
};

bool XRScreenFrameStreamPortal::supported()
{
    return platform::PortalScreenCast::isWaylandSession();
}

std::unique_ptr<XRScreenFrameStreamPortal> XRScreenFrameStreamPortal::create(
    std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
    const XRScreenContentFilterOptions& contentFilterOptions, double frameRate, std::shared_ptr<XRRecordingClock> clock,
    platform::Error* error, Services services)
{
    if (!acceptsFrameRate(frameRate, error))
        return nullptr;
    std::unique_ptr<XRScreenFrameStreamPortal> stream(new XRScreenFrameStreamPortal);
    stream->configure(std::move(captureSession), displayID, contentFilterOptions, frameRate, std::move(clock));
    if (services.mainQueue.isNull())
        services.mainQueue = platform::DispatchQueue::main();
    if (!services.openRemote) {
        const int timeoutMs = int(services.portalTimeoutSeconds * 1000);
        const std::uint32_t sourceTypes = portalSourceTypes(contentFilterOptions);
        services.openRemote = [timeoutMs, sourceTypes](const QString& token, RemoteHandler handler) {
            return openPortalRemote(timeoutMs, sourceTypes, token, std::move(handler));
        };
    }
    if (!services.screenExists)
        services.screenExists = [](std::uint32_t id) { return XRScreen::screenWithDisplayID(id).has_value(); };
    if (!services.screenSize)
        services.screenSize = [](std::uint32_t id) -> std::optional<QSizeF> {
            if (const std::optional<XRScreen> screen = XRScreen::screenWithDisplayID(id))
                return screen->frame.size();
            return std::nullopt;
        };
    stream->m_services = std::move(services);
    stream->m_handshake = std::make_shared<XRScreenFrameStreamPortalHandshake>();
    stream->m_retainedPictures = std::make_shared<XRScreenFrameStreamPortalPictures>();
    return stream;
}

std::unique_ptr<XRScreenFrameStreamPortal> XRScreenFrameStreamPortal::create(
    std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
    const XRScreenContentFilterOptions& contentFilterOptions, double frameRate, std::shared_ptr<XRRecordingClock> clock,
    platform::Error* error)
{
    return create(std::move(captureSession), displayID, contentFilterOptions, frameRate, std::move(clock), error,
                  Services());
}

XRScreenFrameStreamPortal::XRScreenFrameStreamPortal()
    : XRScreenFrameStreamAsync("XRScreenFrameStreamPortal")
{
}

XRScreenFrameStreamPortal::~XRScreenFrameStreamPortal()
{
    {
        std::lock_guard lock(m_handshake->mutex);
        m_handshake->abandoned = true;
    }
    finishBeforeDestruction();
    if (m_remote && m_remote->fd >= 0)
        ::close(m_remote->fd);
}

bool XRScreenFrameStreamPortal::screenExists(std::uint32_t displayID) const
{
    return m_services.screenExists(displayID);
}

void XRScreenFrameStreamPortal::prepare(std::function<void(std::optional<platform::Error>)> completion)
{
    platform::UserDefaultsStore& defaults =
        m_services.defaults ? *m_services.defaults : platform::UserDefaultsStore::standard();
    const QString token = defaults.stringForKey(XRScreenCastRestoreTokenKey);
    MVLog(2, "[XRScreenFrameStreamPortal prepare] %s restore token", token.isEmpty() ? "without" : "with");
    const QString list = m_contentFilterOptions.recordApplicationsList().join(QStringLiteral(", "));
    switch (m_contentFilterOptions.recordApplicationsMode()) {
    case XRScreenContentFilterOptions::RecordListedApplications:
        MVLogString(5, QStringLiteral("[XRScreenFrameStreamPortal] content filter including apps: %1").arg(list));
        MVLog(2, "[XRScreenFrameStreamPortal] a portal cannot pick windows by application: the user picks a window "
                 "or a screen in its dialog");
        break;
    case XRScreenContentFilterOptions::RecordAllButListedApplications:
        MVLogString(5, QStringLiteral("[XRScreenFrameStreamPortal] content filter excluding apps: %1").arg(list));
        MVLog(2, "[XRScreenFrameStreamPortal] a portal cannot keep applications' windows out: recording the whole "
                 "screen");
        break;
    default:
        break;
    }
    const bool wantsWindows = portalSourceTypes(m_contentFilterOptions) & platform::PortalSourceWindow;

    std::weak_ptr<XRScreenFrameStreamPortalHandshake> weakHandshake = m_handshake;
    const platform::DispatchQueue mainQueue = m_services.mainQueue;
    platform::UserDefaultsStore* store = &defaults;
    std::function<void()> cancel = m_services.openRemote(
        token, [this, weakHandshake, mainQueue, completion, store, wantsWindows](
                   std::optional<Remote> remote, std::optional<platform::Error> portalError) {
            auto abandon = [&remote] {
                MVLog(2, "[XRScreenFrameStreamPortal prepare] answer after the stream was gone");
                if (remote && remote->fd >= 0)
                    ::close(remote->fd);
            };
            const std::shared_ptr<XRScreenFrameStreamPortalHandshake> handshake = weakHandshake.lock();
            if (!handshake)
                return abandon();
            std::unique_lock lock(handshake->mutex);
            if (handshake->abandoned)
                return abandon();
            std::optional<platform::Error> error;
            if (portalError) {
                MVLogString(2, QStringLiteral("[XRScreenFrameStreamPortal prepare] portal: %1")
                                   .arg(portalError->description()));
                const bool cancelled = portalError->domain() == platform::NSCocoaErrorDomain
                                       && portalError->code() == platform::kUserCancelledError;
                const bool timedOut = portalError->domain() == platform::PortalScreenCastErrorDomain
                                      && portalError->code() == platform::PortalScreenCastErrorTimedOut;
                if (cancelled)
                    error = portalError;  // the user's own choice: no alert
                else if (timedOut)
                    error = streamError(XRScreenFrameStreamErrorShareableContentTimeout, kCouldNotStart,
                                        XRSystemTextString(XRSystemText::ContentListTimeout),
                                        {}, portalError);
                else
                    error = streamError(XRScreenFrameStreamErrorShareableContentFailed, kCouldNotStart,
                                        XRSystemTextString(XRSystemText::ContentListFailed),
                                        {}, portalError);
            } else {
                MV_ASSERT(remote.has_value());
                MVLog(1, "[XRScreenFrameStreamPortal prepare] node %u, %d x %d, source type %u", remote->nodeId,
                      remote->logicalSize.width(), remote->logicalSize.height(), remote->sourceType);
                if (isWindow(*remote, portalSourceTypes(m_contentFilterOptions)))
                    MVLog(2, "[XRScreenFrameStreamPortal] the user shared a window: recording it whole, fitted "
                             "into the area");
                else if (wantsWindows && !(remote->offeredSourceTypes & platform::PortalSourceWindow))
                    MVLog(2, "[XRScreenFrameStreamPortal] the portal offers no window sources: recording the "
                             "whole screen");
                const QString newToken = remote->restoreToken;
                std::lock_guard stateLock(m_stateMutex);
                if (m_remote && m_remote->fd >= 0)
                    ::close(m_remote->fd);
                m_remote = std::move(remote);
                if (!newToken.isEmpty())
                    mainQueue.async([store, newToken] { store->setValue(XRScreenCastRestoreTokenKey, newToken); });
            }
            lock.unlock();
            mainQueue.async([completion, error] { completion(error); });
        });
    std::lock_guard lock(m_stateMutex);
    m_cancelHandshake = std::move(cancel);
}

void XRScreenFrameStreamPortal::startIfNeeded()
{
    MVLog(2, "[XRScreenFrameStreamPortal startIfNeeded]");
    {
        std::lock_guard lock(m_stateMutex);
        if (m_isStopping || m_hasDoneCleanupStoppedStream) {
            MVLog(2, "[XRScreenFrameStreamPortal startIfNeeded] already stopping");
            return;
        }
        MV_ASSERT(m_remote.has_value());
    }
    startOnWorkQueue();
}

std::optional<platform::Error> XRScreenFrameStreamPortal::startCapture()
{
    Remote remote;
    {
        std::lock_guard lock(m_stateMutex);
        remote = *m_remote;
        m_remote->fd = -1;  // the PipeWire stream owns it from here
    }
    m_logicalPosition = remote.position;
    XRPointerTrack::shared().reset();
    // Some portals give the output's size in pixels, not in points: the screen the crop was measured on knows
    // its size in points.
    const std::optional<QSizeF> screenSize = m_services.screenSize(m_screenBeingCaptured);
    const bool window = isWindow(remote, portalSourceTypes(m_contentFilterOptions));
    m_logicalSize = screenSize && !screenSize->isEmpty() && !window ? screenSize->toSize() : remote.logicalSize;
    if (m_logicalSize != remote.logicalSize)
        MVLog(1, "[XRScreenFrameStreamPortal] the screen is %d x %d points", m_logicalSize.width(),
              m_logicalSize.height());
    m_sourceIsWindow = window;
    platform::PipeWireStream::Callbacks callbacks;
    callbacks.frame = [this](const platform::PipeWireFrameView& view) { takePicture(view); };
    callbacks.stateChanged = [this](platform::PipeWireStream::State state, const QString& message) {
        pipeWireStateChanged(int(state), message);
    };
    platform::Error pipeWireError;
    m_pipeWire = platform::PipeWireStream::open(remote.fd, remote.nodeId, std::move(callbacks), &pipeWireError);
    if (!m_pipeWire)
        return streamError(XRScreenFrameStreamErrorCannotAddStreamOutput, kCouldNotStart,
                           QStringLiteral("Tessaro could not access output from the screen."), {}, pipeWireError);
    MVLog(1, "[XRScreenFrameStreamPortal continueStarting:] setting stream: node %u", remote.nodeId);
    return std::nullopt;
}

void XRScreenFrameStreamPortal::pipeWireStateChanged(int state, const QString& message)
{
    using State = platform::PipeWireStream::State;
    std::optional<platform::Error> ending;
    bool failedToStart = false;
    {
        std::lock_guard lock(m_pictureMutex);
        m_pipeWireState = state;
        if (State(state) == State::Streaming)
            m_pipeWireStreamed = true;
        if (m_pipeWireEnded || (State(state) != State::Error && State(state) != State::Unconnected))
            return;
        m_pipeWireEnded = true;
        failedToStart = !m_pipeWireStreamed;
    }
    if (State(state) == State::Error) {
        ending = platform::Error(platform::PipeWireErrorDomain, platform::PipeWireErrorStreamFailed,
                                 {{platform::NSLocalizedDescriptionKey, message.isEmpty()
                                                                          ? QStringLiteral("The screen cast failed.")
                                                                          : message}});
    } else {
        ending = platform::Error(
            XRScreenCaptureStreamErrorDomain, XRScreenCaptureStreamErrorNoCaptureSource,
            {{platform::NSLocalizedDescriptionKey, QStringLiteral("The screen cast of the display ended.")}});
    }
    // Off the PipeWire thread: the stream cannot be stopped from its own callbacks.
    m_streamWorkQueue.async([this, ending, failedToStart] {
        if (m_captureEnded)
            return;  // stopped meanwhile: nothing more is reported
        stopCapture();
        if (failedToStart)
            failStream(streamError(XRScreenFrameStreamErrorStartFailed, kCouldNotStart,
                                   QStringLiteral("The screen recording stream failed to start."), {}, ending));
        else
            streamDidStopWithError(*ending);
    });
}

void XRScreenFrameStreamPortal::takePicture(const platform::PipeWireFrameView& view)
{
    // The pointer first: it may move while the picture stays.
    if (view.cursor) {
        const platform::PipeWireCursor& cursor = *view.cursor;
        const qint64 imageKey = cursor.image.cacheKey();
        if (cursor.position != m_lastPointerPosition || imageKey != m_lastPointerImageKey ||
            cursor.visible != m_lastPointerVisible) {
            m_lastPointerPosition = cursor.position;
            m_lastPointerImageKey = imageKey;
            m_lastPointerVisible = cursor.visible;
            const double pixelsPerPoint =
                m_logicalSize.isEmpty() || view.width <= 0 ? 1.0 : double(view.width) / m_logicalSize.width();
            const QPointF displayPoint(m_logicalPosition.x() + cursor.position.x() / pixelsPerPoint,
                                       m_logicalPosition.y() + cursor.position.y() / pixelsPerPoint);
            // The input devices' clicks are placed from here when no X server tells where they happened.
            XRPointerTrack::shared().record(XRCurrentHostTime(), displayPoint);
            QVariantMap properties;
            if (!cursor.image.isNull()) {
                properties.insert(MouseAndKeyboardPropertiesKeyCursorReference,
                                  XRFrameCursor::cursorReference(cursor.image, cursor.hotspot));
                properties.insert(MouseAndKeyboardPropertiesKeyCursorVisible, cursor.visible);
                properties.insert(MouseAndKeyboardPropertiesKeyCursorPositionX, displayPoint.x());
                properties.insert(MouseAndKeyboardPropertiesKeyCursorPositionY, displayPoint.y());
                if (pixelsPerPoint != 1.0)
                    properties.insert(MouseAndKeyboardPropertiesKeyCursorScale, pixelsPerPoint);
            }
            std::lock_guard lock(m_pictureMutex);
            m_pointerProperties = properties;
        }
    }
    if (!view.data)
        return;

    const CaptureGeometry geometry = captureGeometry();
    const QRectF cropRect = geometry.cropRect;
    const QSize expected = geometry.expectedDimensions;
    const QRect picture(0, 0, view.width, view.height);
    const QSizeF logical = m_logicalSize.isEmpty() ? QSizeF(picture.size()) : QSizeF(m_logicalSize);
    const double sx = view.width / logical.width();
    const double sy = view.height / logical.height();
    // The crop counts from the bottom left of the screen; the picture's rows from the top.
    QRect area = picture;
    if (!cropRect.isEmpty() && !m_sourceIsWindow) {
        const QRectF topLeft = platform::X11Screens::flippedRect(cropRect, logical.height());
        area = QRect(QPoint(int(std::lround(topLeft.left() * sx)), int(std::lround(topLeft.top() * sy))),
                     QSize(int(std::lround(topLeft.width() * sx)), int(std::lround(topLeft.height() * sy))))
                   .intersected(picture);
    }
    // Changes outside the area leave its picture as it was: the tick repeats the previous one. A buffer that
    // names no change at all holds nothing worth reading, even before the first picture.
    if (view.hasDamage && (m_hasPicture || view.damageCount == 0)) {
        bool touched = false;
        for (int i = 0; i < view.damageCount && !touched; ++i)
            touched = view.damage[i].intersects(area);
        if (!touched)
            return;
    }
    if (area.isEmpty() || expected.isEmpty())
        return;
    platform::PixelBufferPool::poolOfSize(m_picturePool, expected.width(), expected.height());

    // What changed in the area with this picture, in the copy's coordinates. A scaled copy, another area or a
    // producer that sends no damage changes everything.
    const bool sameSize = area.size() == expected;
    const std::uint64_t sequence = m_pictureSequence + 1;
    AreaChange& change = m_areaChanges[sequence % kAreaChangeHistory];
    change.sequence = sequence;
    change.whole = !view.hasDamage || !sameSize || area != m_lastArea || view.width != m_lastPictureWidth;
    change.count = 0;
    for (int i = 0; i < view.damageCount && !change.whole; ++i) {
        const QRect changed = view.damage[i].intersected(area);
        if (!changed.isEmpty())
            change.rects[std::size_t(change.count++)] = changed.translated(-area.topLeft());
    }
    m_lastArea = area;
    m_lastPictureWidth = view.width;

    // A copy that came back holds an older picture: what changed since then brings it up to date.
    platform::PixelBufferRef image;
    std::uint64_t holds = 0;
    {
        std::lock_guard lock(m_retainedPictures->mutex);
        auto& returned = m_retainedPictures->returned;
        std::erase_if(returned, [&](const auto& entry) {
            return entry.first->width() != expected.width() || entry.first->height() != expected.height();
        });
        auto newest = returned.end();
        for (auto it = returned.begin(); it != returned.end(); ++it)
            if (newest == returned.end() || it->second > newest->second)
                newest = it;
        if (newest != returned.end()) {
            image = std::move(newest->first);
            holds = newest->second;
            returned.erase(newest);
        }
    }
    // Copying the changes one by one is worth it while they add up to less than the whole area.
    bool upToDate = holds != 0 && sequence - holds < kAreaChangeHistory;
    std::int64_t changedPixels = 0;
    const std::int64_t areaPixels = std::int64_t(expected.width()) * expected.height();
    for (std::uint64_t s = holds + 1; upToDate && s <= sequence; ++s) {
        const AreaChange& earlier = m_areaChanges[s % kAreaChangeHistory];
        upToDate = earlier.sequence == s && !earlier.whole;
        for (int i = 0; upToDate && i < earlier.count; ++i) {
            changedPixels += std::int64_t(earlier.rects[std::size_t(i)].width()) * earlier.rects[std::size_t(i)].height();
            upToDate = changedPixels < areaPixels / 2;
        }
    }
    if (!image) {
        image = m_picturePool ? m_picturePool->createPixelBuffer() : nullptr;
        if (!image) {
            MVLog(6, "[XRScreenFrameStreamPortal] no picture buffer is free");
            m_lastArea = QRect();  // this picture's changes are in no copy: the next one changes everything
            return;
        }
    }
    XRPixelRegion source;
    source.data = const_cast<std::uint8_t*>(view.data) + std::size_t(area.y()) * view.bytesPerRow +
                  std::size_t(area.x()) * 4;
    source.width = area.width();
    source.height = area.height();
    source.rowBytes = view.bytesPerRow;
    XRPixelRegion destination = XRResizePixelBuffer_ToFit_Destination(*image);
    if (upToDate) {
        for (std::uint64_t s = holds + 1; s <= sequence; ++s) {
            const AreaChange& earlier = m_areaChanges[s % kAreaChangeHistory];
            for (int i = 0; i < earlier.count; ++i) {
                const QRect& rect = earlier.rects[std::size_t(i)];
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    std::memcpy(destination.data + std::size_t(y) * destination.rowBytes + std::size_t(rect.x()) * 4,
                                source.data + std::size_t(y) * source.rowBytes + std::size_t(rect.x()) * 4,
                                std::size_t(rect.width()) * 4);
            }
        }
    } else {
        if (m_sourceIsWindow && source.width * destination.height != source.height * destination.width) {
            // The window keeps its shape, with black bars where the area's shape differs.
            XRFillPixelBufferWithBlack(image);
            const QRectF fitted = XRResizePixelBuffer_Letterbox_Rect(source.width, source.height, destination.width,
                                                                     destination.height);
            destination.data += std::size_t(fitted.y()) * destination.rowBytes + std::size_t(fitted.x()) * 4;
            destination.width = int(fitted.width());
            destination.height = int(fitted.height());
        }
        if (source.width == destination.width && source.height == destination.height) {
            for (int y = 0; y < source.height; ++y)
                std::memcpy(destination.data + std::size_t(y) * destination.rowBytes,
                            source.data + std::size_t(y) * source.rowBytes, std::size_t(source.width) * 4);
        } else if (XRResizePixelBuffer_Scale(source, destination) != 0) {
            MVLog(1, "[XRScreenFrameStreamPortal] the picture could not be scaled");
            m_lastArea = QRect();
            return;
        }
    }
    m_pictureSequence = sequence;
    m_hasPicture = true;

    // The frames share the copy; when the last of them goes it comes back here, still holding this picture.
    std::shared_ptr<XRScreenFrameStreamPortalPictures> retained = m_retainedPictures;
    platform::PixelBufferRef handed(image.get(), [retained, image, sequence](platform::PixelBuffer*) {
        std::lock_guard lock(retained->mutex);
        auto& returned = retained->returned;
        returned.emplace_back(image, sequence);
        if (returned.size() > XRScreenFrameStreamPortalPictures::kMaxReturned)
            returned.erase(std::min_element(returned.begin(), returned.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; }));
    });
    std::lock_guard lock(m_pictureMutex);
    m_newestPicture = std::move(handed);
}

void XRScreenFrameStreamPortal::captureTick()
{
    if (m_captureEnded)
        return;
    XRScreenCaptureSample sample;
    sample.displayTime = XRCurrentHostTime();
    QVariantMap pointer;
    {
        std::lock_guard lock(m_pictureMutex);
        sample.image = std::move(m_newestPicture);
        m_newestPicture.reset();
        pointer = m_pointerProperties;
        if (platform::PipeWireStream::State(m_pipeWireState) == platform::PipeWireStream::State::Paused &&
            m_pipeWireStreamed)
            sample.status = XRScreenCaptureSample::Suspended;
    }
    if (sample.status != XRScreenCaptureSample::Suspended) {
        if (!sample.image)
            sample.status = XRScreenCaptureSample::Idle;
        else if (!m_sentStarted)
            sample.status = XRScreenCaptureSample::Started;
        if (sample.image)
            m_sentStarted = true;
    }
    handleSample(sample, pointer);
}

void XRScreenFrameStreamPortal::stopBeforeStart()
{
    std::function<void()> cancelHandshake;
    {
        std::lock_guard lock(m_stateMutex);
        cancelHandshake = m_cancelHandshake;
    }
    if (cancelHandshake)
        cancelHandshake();
}

void XRScreenFrameStreamPortal::captureDidStop()
{
    if (m_pipeWire)
        m_pipeWire->stop();
}

std::function<void()> XRScreenFrameStreamPortal::detachForCleanup()
{
    std::function<void()> closePortal = std::move(m_cancelHandshake);
    m_cancelHandshake = nullptr;
    return closePortal;
}

void XRScreenFrameStreamPortal::releaseCapture()
{
    m_pipeWire.reset();
    std::lock_guard lock(m_pictureMutex);
    m_newestPicture.reset();
}
