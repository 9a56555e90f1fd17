#include "app/capture/XRScreenFrameStreamPortal.h"
#include "app/capture/XRScreenFrameStreamErrors.h"

#include "app/capture/XRFrameCursor.h"
#include "app/capture/XRScreen.h"
#include "app/capture/XRScreenFrameStreamAVF.h"
#include "app/compositing/XRColorSpaces.h"
#include "app/compositing/XRGeometry.h"
#include "app/compositing/XRPixelBufferUtilities.h"
#include "app/store/XRHostTime.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PipeWireStream.h"
#include "platform/PixelBufferPool.h"
#include "platform/PortalScreenCast.h"
#include "platform/UserDefaultsStore.h"

#include <QThread>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

using xrstream::allowOnceEvery;
using xrstream::kCouldNotStart;
using xrstream::streamError;

// The portal's handshake on a thread of its own: start() waits in a local event loop, possibly for as long as
// the user takes to answer the portal's dialog.
std::function<void()> openPortalRemote(int timeoutMs, const QString& restoreToken,
                                       XRScreenFrameStreamPortal::RemoteHandler handler)
{
    auto portal = std::make_shared<platform::PortalScreenCast>();
    QThread* thread = QThread::create([portal, timeoutMs, restoreToken, handler] {
        platform::PortalScreenCastRequest request;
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
    if (XRMinimumFrameDurationNsForFrameRate(frameRate) == 0) {
        platform::fail(error, streamError(0, QStringLiteral("Tessaro failed to create a frame reader."),
                                          QStringLiteral("The frame rate is below one frame per second.")));
        return nullptr;
    }
    std::unique_ptr<XRScreenFrameStreamPortal> stream(new XRScreenFrameStreamPortal);
    stream->m_captureSession = std::move(captureSession);
    stream->m_clock = std::move(clock);
    stream->m_contentFilterOptions = contentFilterOptions;
    stream->m_frameRate = frameRate;
    stream->m_screenBeingCaptured = displayID;
    if (services.mainQueue.isNull())
        services.mainQueue = platform::DispatchQueue::main();
    if (!services.openRemote) {
        const int timeoutMs = int(services.portalTimeoutSeconds * 1000);
        services.openRemote = [timeoutMs](const QString& token, RemoteHandler handler) {
            return openPortalRemote(timeoutMs, token, std::move(handler));
        };
    }
    if (!services.screenExists)
        services.screenExists = [](std::uint32_t id) { return XRScreen::screenWithDisplayID(id).has_value(); };
    stream->m_services = std::move(services);
    stream->setColorProfileData(ICCProfileForRec709());

    stream->m_streamWorkQueue = platform::DispatchQueue(QStringLiteral("XRScreenFrameStreamPortal._streamWorkQueue"));
    stream->m_screenFrameDispatchSource = platform::DispatchSource::createDataAdd(stream->m_streamWorkQueue);
    XRScreenFrameStreamPortal* self = stream.get();
    stream->m_screenFrameDispatchSource.setEventHandler([self] {
        if (XRScreenFrameStreamDelegate* delegate = self->delegate())
            delegate->screenFrameStreamDidAddFrame(self);
    });
    stream->m_screenFrameDispatchSource.setCancelHandler(
        [] { MVLog(1, "[XRScreenFrameStreamPortal dispatch source] cancellation handler"); });
    stream->m_handshake = std::make_shared<XRScreenFrameStreamPortalHandshake>();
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

XRScreenFrameStreamPortal::~XRScreenFrameStreamPortal()
{
    {
        std::lock_guard lock(m_handshake->mutex);
        m_handshake->abandoned = true;
    }
    bool cleanedUp = false;
    {
        std::lock_guard lock(m_stateMutex);
        cleanedUp = m_hasDoneCleanupStoppedStream;
    }
    if (!cleanedUp)
        cleanupStoppedStream();
    if (!m_streamWorkQueue.isCurrent())
        m_streamWorkQueue.sync([] {});
    if (m_remote && m_remote->fd >= 0)
        ::close(m_remote->fd);
}

void XRScreenFrameStreamPortal::setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect)
{
    const QSize size = XRSizeScaledLikeAVFoundation(cropRect.size(), scaleFactor).toSize();
    std::lock_guard lock(m_geometryMutex);
    m_scaleFactor = scaleFactor;
    m_cropRect = cropRect;
    m_expectedDimensions = size;
}

QSize XRScreenFrameStreamPortal::expectedDimensions() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_expectedDimensions;
}

QByteArray XRScreenFrameStreamPortal::colorProfileData() const
{
    return ICCProfileForRec709();
}

void XRScreenFrameStreamPortal::screenDidChange(std::uint32_t displayID)
{
    MVLog(1, "[XRScreenFrameStreamPortal screenDidChange]");
    m_screenBeingCaptured = displayID;
}

void XRScreenFrameStreamPortal::prepare(std::function<void(std::optional<platform::Error>)> completion)
{
    platform::UserDefaultsStore& defaults =
        m_services.defaults ? *m_services.defaults : platform::UserDefaultsStore::standard();
    const QString token = defaults.stringForKey(XRScreenCastRestoreTokenKey);
    MVLog(2, "[XRScreenFrameStreamPortal prepare] %s restore token", token.isEmpty() ? "without" : "with");
    if (m_contentFilterOptions.recordApplicationsMode() != XRScreenContentFilterOptions::RecordAllApplications)
        MVLog(2, "[XRScreenFrameStreamPortal] the portal shares whole screens: recording the whole area");

    std::weak_ptr<XRScreenFrameStreamPortalHandshake> weakHandshake = m_handshake;
    const platform::DispatchQueue mainQueue = m_services.mainQueue;
    platform::UserDefaultsStore* store = &defaults;
    std::function<void()> cancel = m_services.openRemote(
        token, [this, weakHandshake, mainQueue, completion, store](std::optional<Remote> remote,
                                                                   std::optional<platform::Error> portalError) {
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
                                        QStringLiteral("macOS did not respond to Tessaro's request to get a list of "
                                                       "displays or windows that can be recorded.\n\nCheck that "
                                                       "Tessaro has screen recording permissions or other alerts "
                                                       "from macOS."),
                                        {}, portalError);
                else
                    error = streamError(XRScreenFrameStreamErrorShareableContentFailed, kCouldNotStart,
                                        QStringLiteral("macOS could not provide a list of displays or windows that "
                                                       "can be recorded."),
                                        {}, portalError);
            } else {
                MV_ASSERT(remote.has_value());
                MVLog(1, "[XRScreenFrameStreamPortal prepare] node %u, %d x %d", remote->nodeId,
                      remote->logicalSize.width(), remote->logicalSize.height());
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
    m_streamWorkQueue.async([this] {
        {
            std::lock_guard lock(m_stateMutex);
            if (m_isStopping || m_hasDoneCleanupStoppedStream)
                return;
        }
        if (std::optional<platform::Error> error = startCapture()) {
            failStream(*error);
            return;
        }
        sendToDelegateOnWorkQueue([this](XRScreenFrameStreamDelegate* delegate) {
            delegate->screenFrameStreamDidStart(this);
        });
        std::lock_guard lock(m_stateMutex);
        if (!m_hasDoneCleanupStoppedStream && !m_sourceResumed) {
            m_sourceResumed = true;
            m_screenFrameDispatchSource.resume();
        }
    });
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
    m_logicalSize = remote.logicalSize;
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
    {
        std::lock_guard lock(m_stateMutex);
        m_streamStarted = true;
    }
    m_captureEnded = false;
    m_captureTimer = platform::DispatchSource::createTimer(m_streamWorkQueue);
    m_captureTimer.setEventHandler([this] { captureTick(); });
    const std::int64_t intervalNs = XRMinimumFrameDurationNsForFrameRate(m_frameRate);
    m_captureTimer.setTimer(platform::DispatchTime::nowNs(), intervalNs, intervalNs / 10);
    m_captureTimer.resume();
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
            QVariantMap properties;
            if (!cursor.image.isNull()) {
                properties.insert(MouseAndKeyboardPropertiesKeyCursorReference,
                                  XRFrameCursor::cursorReference(cursor.image, cursor.hotspot));
                properties.insert(MouseAndKeyboardPropertiesKeyCursorVisible, cursor.visible);
                properties.insert(MouseAndKeyboardPropertiesKeyCursorPositionX,
                                  m_logicalPosition.x() + cursor.position.x() / pixelsPerPoint);
                properties.insert(MouseAndKeyboardPropertiesKeyCursorPositionY,
                                  m_logicalPosition.y() + cursor.position.y() / pixelsPerPoint);
                if (pixelsPerPoint != 1.0)
                    properties.insert(MouseAndKeyboardPropertiesKeyCursorScale, pixelsPerPoint);
            }
            std::lock_guard lock(m_pictureMutex);
            m_pointerProperties = properties;
        }
    }
    if (!view.data)
        return;

    QRectF cropRect;
    QSize expected;
    {
        std::lock_guard lock(m_geometryMutex);
        cropRect = m_cropRect;
        expected = m_expectedDimensions;
    }
    const QRect picture(0, 0, view.width, view.height);
    const QSizeF logical = m_logicalSize.isEmpty() ? QSizeF(picture.size()) : QSizeF(m_logicalSize);
    const double sx = view.width / logical.width();
    const double sy = view.height / logical.height();
    // The crop counts from the bottom left of the screen; the picture's rows from the top.
    QRect area = picture;
    if (!cropRect.isEmpty()) {
        const QRectF topLeft(cropRect.x(), logical.height() - cropRect.y() - cropRect.height(), cropRect.width(),
                             cropRect.height());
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
    if (!m_picturePool || m_picturePool->attributes().width != expected.width() ||
        m_picturePool->attributes().height != expected.height()) {
        platform::PixelBufferPool::Attributes attributes;
        attributes.width = expected.width();
        attributes.height = expected.height();
        m_picturePool = platform::PixelBufferPool::create(attributes);
    }
    platform::PixelBufferRef image = m_picturePool ? m_picturePool->createPixelBuffer() : nullptr;
    if (!image) {
        MVLog(6, "[XRScreenFrameStreamPortal] no picture buffer is free");
        return;
    }
    XRPixelRegion source;
    source.data = const_cast<std::uint8_t*>(view.data) + std::size_t(area.y()) * view.bytesPerRow +
                  std::size_t(area.x()) * 4;
    source.width = area.width();
    source.height = area.height();
    source.rowBytes = view.bytesPerRow;
    const XRPixelRegion destination = XRResizePixelBuffer_ToFit_Destination(*image);
    if (source.width == destination.width && source.height == destination.height) {
        for (int y = 0; y < source.height; ++y)
            std::memcpy(destination.data + std::size_t(y) * destination.rowBytes,
                        source.data + std::size_t(y) * source.rowBytes, std::size_t(source.width) * 4);
    } else if (XRResizePixelBuffer_Scale(source, destination) != 0) {
        MVLog(1, "[XRScreenFrameStreamPortal] the picture could not be scaled");
        return;
    }
    m_hasPicture = true;
    std::lock_guard lock(m_pictureMutex);
    m_newestPicture = std::move(image);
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

void XRScreenFrameStreamPortal::handleSample(const XRScreenCaptureSample& sample,
                                             const QVariantMap& mouseAndKeyboardProperties)
{
    MVLog(6, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] %d, %llu, %p", sample.status,
          static_cast<unsigned long long>(sample.displayTime), static_cast<void*>(sample.image.get()));
    bool mayRepeatPrevious = false;
    switch (sample.status) {
    case XRScreenCaptureSample::Complete:
    case XRScreenCaptureSample::Blank:
        break;
    case XRScreenCaptureSample::Idle:
        mayRepeatPrevious = true;
        if (allowOnceEvery(m_lastIdleLogMs, 1000))
            MVLog(6, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] SCFrameStatusIdle");
        break;
    case XRScreenCaptureSample::Suspended:
        ++m_numberOfFramesDropped;
        if (allowOnceEvery(m_lastSuspendedLogMs, 1000))
            MVLog(6, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] SCFrameStatusSuspended");
        return;
    case XRScreenCaptureSample::Started:
        MVLog(6, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] SCFrameStatusStarted");
        break;
    case XRScreenCaptureSample::Stopped:
        MVLog(5, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] SCFrameStatusStopped");
        return;
    default:
        MVLog(1, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] unknown frame status: %d",
              sample.status);
        break;
    }
    if (sample.displayTime == 0) {
        MVLog(1, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] Sample buffer missing host time");
        return;
    }
    platform::PixelBufferRef image = sample.image;
    std::uint64_t identicalTo = 0;
    if (image) {
        m_previousPixelBuffer = image;
        m_previousPixelBufferTimestamp = sample.displayTime;
    } else if (mayRepeatPrevious && m_previousPixelBuffer) {
        image = m_previousPixelBuffer;
        identicalTo = m_previousPixelBufferTimestamp;
    }
    if (!image) {
        if (allowOnceEvery(m_lastStatusOnlyLogMs, 500))
            MVLog(6, "[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] Sample is a status update only");
        return;
    }
    const QSize expected = expectedDimensions();
    const QSize actual(image->width(), image->height());
    if (actual != expected) {
        platform::Error error = XRPixelBufferSizesChangedError(expected, actual);
        error.setUserInfoValue(QStringLiteral("sampleBuffer"),
                               QStringLiteral("sample (status %1, display time %2, %3 x %4)")
                                   .arg(sample.status)
                                   .arg(sample.displayTime)
                                   .arg(actual.width())
                                   .arg(actual.height()));
        sendToDelegateOnWorkQueue([this, error](XRScreenFrameStreamDelegate* delegate) {
            delegate->screenFrameStreamDidEncounterError(this, error);
        });
        MVLogString(1, QStringLiteral("[XRScreenFrameStreamPortal stream:didOutputSampleBuffer:] Unexpected "
                                      "dimensions: %1")
                           .arg(error.description()));
        return;
    }
    auto frame = std::make_shared<XRScreenFrame>(image, nullptr, sample.displayTime, mouseAndKeyboardProperties);
    if (identicalTo != 0)
        frame->setPixelBufferIdenticalToHostTimestamp(identicalTo);
    const std::uint64_t received = ++m_numberOfFramesReceived;
    if (m_hostTimeOfFirstFrameReceived == 0)
        m_hostTimeOfFirstFrameReceived = sample.displayTime;
    m_hostTimeOfLastFrameReceived = sample.displayTime;
    const double seconds = XRConvertHostTimeToSeconds(m_hostTimeOfLastFrameReceived - m_hostTimeOfFirstFrameReceived);
    m_framesReceivedRate = seconds > 0 ? double(received) / seconds : 0.0;
    {
        std::lock_guard lock(m_screenFrameQueueLock);
        screenFrameQueue().addFrame(std::move(frame));
    }
    m_screenFrameDispatchSource.mergeData(1);
}

void XRScreenFrameStreamPortal::sendToDelegateOnWorkQueue(std::function<void(XRScreenFrameStreamDelegate*)> message)
{
    m_streamWorkQueue.async([this, message] {
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            message(delegate);
    });
}

void XRScreenFrameStreamPortal::failStream(const platform::Error& error)
{
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamPortal streamFailure] %1").arg(error.description()));
    cleanupStoppedStream();
    if (XRScreenFrameStreamDelegate* delegate = this->delegate())
        delegate->screenFrameStreamDidEncounterError(this, error);
}

void XRScreenFrameStreamPortal::stop()
{
    bool started = false;
    std::function<void()> cancelHandshake;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_isStopping) {
            MVLog(1, "[XRScreenFrameStreamPortal stop] but already stopping");
            return;
        }
        m_isStopping = true;
        started = m_streamStarted;
        if (!started)
            cancelHandshake = m_cancelHandshake;
    }
    MVLog(1, "-[XRScreenFrameStreamPortal stop] stopping");
    if (!started) {
        // A handshake still waiting for the user ends with the user-cancelled error.
        if (cancelHandshake)
            cancelHandshake();
        MVLog(2, "-[XRScreenFrameStreamPortal stop] no stream");
        stopped();
        return;
    }
    m_streamWorkQueue.async([this] {
        stopCapture();
        MVLog(1, "-[XRScreenFrameStreamPortal stop] stop done");
        stopped();
    });
}

void XRScreenFrameStreamPortal::stopCapture()
{
    m_captureEnded = true;
    if (m_captureTimer) {
        m_captureTimer.cancel();
        m_captureTimer = platform::DispatchSource();
    }
    if (m_pipeWire)
        m_pipeWire->stop();
}

void XRScreenFrameStreamPortal::stopped()
{
    MVLog(1, "-[XRScreenFrameStreamPortal stopped]");
    cleanupStoppedStream();
    sendToDelegateOnWorkQueue([this](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidStop(this);
    });
}

void XRScreenFrameStreamPortal::cleanupStoppedStream()
{
    std::function<void()> closePortal;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_hasDoneCleanupStoppedStream) {
            MVLog(1, "[XRScreenFrameStreamPortal cleanupStoppedStream] has already done this");
            return;
        }
        m_hasDoneCleanupStoppedStream = true;
        closePortal = std::move(m_cancelHandshake);
        m_cancelHandshake = nullptr;
    }
    MVLog(1, "[XRScreenFrameStreamPortal cleanupStoppedStream] first pass");
    m_screenFrameDispatchSource.cancel();
    // The PipeWire stream first, then the portal session behind it.
    if (m_streamWorkQueue.isCurrent()) {
        releaseCapture();
        if (closePortal)
            closePortal();
    } else {
        m_streamWorkQueue.async([this, closePortal] {
            releaseCapture();
            if (closePortal)
                closePortal();
        });
    }
}

void XRScreenFrameStreamPortal::releaseCapture()
{
    stopCapture();
    m_pipeWire.reset();
    m_previousPixelBuffer.reset();
    m_previousPixelBufferTimestamp = 0;
    std::lock_guard lock(m_pictureMutex);
    m_newestPicture.reset();
}

void XRScreenFrameStreamPortal::streamDidStopWithError(const platform::Error& systemError)
{
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamPortal stream:didStopWithError:] %1")
                       .arg(systemError.description()));
    const std::uint32_t displayID = m_screenBeingCaptured;
    const bool screenStillExists = m_services.screenExists(displayID);
    MVLog(1, "[XRScreenFrameStreamPortal stream:didStopWithError:] screenStillExists: %s",
          screenStillExists ? "YES" : "NO");
    const platform::Error error = xrstream::unexpectedStopError(systemError, screenStillExists, m_clock.get());
    sendToDelegateOnWorkQueue([this, error](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidEncounterError(this, error);
    });
}
