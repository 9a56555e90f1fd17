#include "app/capture/XRScreenFrameStreamSCK.h"
#include "app/capture/XRScreenFrameStreamErrors.h"

#include "app/capture/XRScreenAreaReader.h"
#include "app/capture/XRScreenFrameStreamAVF.h"
#include "app/compositing/XRColorSpaces.h"
#include "app/compositing/XRGeometry.h"
#include "app/store/XRHostTime.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/X11Damage.h"

#include <cmath>

namespace {

using xrstream::allowOnceEvery;
using xrstream::kCouldNotStart;
using xrstream::streamError;

QString stackNote()
{
    return QStringLiteral("(called from %1)").arg(platform::DispatchQueue::currentQueueLabel());
}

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
    if (XRMinimumFrameDurationNsForFrameRate(frameRate) == 0) {
        platform::fail(error, streamError(0, QStringLiteral("Tessaro failed to create a frame reader."),
                                          QStringLiteral("The frame rate is below one frame per second.")));
        return nullptr;
    }
    std::unique_ptr<XRScreenFrameStreamSCK> stream(new XRScreenFrameStreamSCK);
    stream->m_captureSession = std::move(captureSession);
    stream->m_clock = std::move(clock);
    stream->m_contentFilterOptions = contentFilterOptions;
    stream->m_frameRate = frameRate;
    stream->m_screenBeingCaptured = displayID;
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
    stream->setColorProfileData(ICCProfileForRec709());

    stream->m_streamWorkQueue = platform::DispatchQueue(QStringLiteral("XRScreenFrameStreamSCK._streamWorkQueue"));
    stream->m_screenFrameDispatchSource = platform::DispatchSource::createDataAdd(stream->m_streamWorkQueue);
    XRScreenFrameStreamSCK* self = stream.get();
    stream->m_screenFrameDispatchSource.setEventHandler([self] {
        if (XRScreenFrameStreamDelegate* delegate = self->delegate())
            delegate->screenFrameStreamDidAddFrame(self);
    });
    stream->m_screenFrameDispatchSource.setCancelHandler(
        [] { MVLog(1, "[XRScreenFrameStreamSCK dispatch source] cancellation handler"); });
    // The source stays suspended until the capture has started.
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

XRScreenFrameStreamSCK::~XRScreenFrameStreamSCK()
{
    bool cleanedUp = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        cleanedUp = m_hasDoneCleanupStoppedStream;
    }
    if (!cleanedUp)
        cleanupStoppedStream();
    // Blocks queued before (ticks, delegate messages, the release of the capture) run now, while this exists.
    // A stream let go on its own work queue (by the delegate's stop handler) has nothing queued that it waits for.
    if (!m_streamWorkQueue.isCurrent())
        m_streamWorkQueue.sync([] {});
}

void XRScreenFrameStreamSCK::setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect)
{
    // X11 screens have no backing scale beyond 1: points are pixels.
    const QSize size = XRSizeScaledLikeAVFoundation(cropRect.size(), scaleFactor).toSize();
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    m_scaleFactor = scaleFactor;
    m_cropRect = cropRect;
    m_expectedDimensions = size;
}

QSize XRScreenFrameStreamSCK::expectedDimensions() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_expectedDimensions;
}

QByteArray XRScreenFrameStreamSCK::colorProfileData() const
{
    return ICCProfileForRec709();
}

void XRScreenFrameStreamSCK::screenDidChange(std::uint32_t displayID)
{
    MVLog(1, "[XRScreenFrameStreamSCK screenDidChange]");
    m_screenBeingCaptured = displayID;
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
            QStringLiteral("macOS did not respond to Tessaro's request to get a list of displays or windows that can "
                           "be recorded.\n\nCheck that Tessaro has screen recording permissions or other alerts from "
                           "macOS.")));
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
                    QStringLiteral("macOS could not provide a list of displays or windows that can be recorded."), {},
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

    m_streamWorkQueue.async([this] {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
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
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_hasDoneCleanupStoppedStream && !m_sourceResumed) {
            m_sourceResumed = true;
            m_screenFrameDispatchSource.resume();
        }
    });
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
    m_damage = platform::X11Damage::open(&x11Error);
    if (!m_damage) {
        m_reader.reset();
        return streamError(XRScreenFrameStreamErrorStartFailed, kCouldNotStart,
                           QStringLiteral("The screen recording stream failed to start."), {}, x11Error);
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_streamStarted = true;
    }
    m_captureEnded = false;
    m_captureTimer = platform::DispatchSource::createTimer(m_streamWorkQueue);
    m_captureTimer.setEventHandler([this] { captureTick(); });
    // The interval of the configuration: round(3000 / rate) / 3000 s. A tick that comes late is not made up.
    const std::int64_t intervalNs = XRMinimumFrameDurationNsForFrameRate(m_frameRate);
    m_captureTimer.setTimer(platform::DispatchTime::nowNs(), intervalNs, intervalNs / 10);
    m_captureTimer.resume();
    return std::nullopt;
}

void XRScreenFrameStreamSCK::captureTick()
{
    if (m_captureEnded || !m_reader)
        return;
    const std::uint32_t displayID = m_screenBeingCaptured;
    // Monitors declared by a client (RandR's SetMonitor) come and go without an event: look again now and then.
    const bool configurationChanged = m_reader->updateScreens(allowOnceEvery(m_lastMonitorReadMs, 500));
    if (!m_reader->hasDisplay(displayID)) {
        stopCapture();
        streamDidStopWithError(platform::Error(
            XRScreenCaptureStreamErrorDomain, XRScreenCaptureStreamErrorNoCaptureSource,
            {{platform::NSLocalizedDescriptionKey, QStringLiteral("The captured display is no longer connected.")}}));
        return;
    }
    if (m_damage->connection().hasError()) {
        stopCapture();
        streamDidStopWithError(platform::X11Connection::makeError(
            platform::kX11ErrorRequestFailed, QStringLiteral("The connection to the X server broke.")));
        return;
    }
    QRectF cropRect;
    double scale = 1.0;
    {
        std::lock_guard<std::mutex> lock(m_geometryMutex);
        cropRect = m_cropRect;
        scale = m_scaleFactor;
    }
    const QRect x11Rect = m_reader->x11RectForArea(displayID, cropRect);
    XRScreenCaptureSample sample;
    sample.displayTime = XRCurrentHostTime();
    const bool damaged = m_damage->takeDamage(x11Rect);
    if (!damaged && !configurationChanged && m_previousPixelBuffer) {
        sample.status = XRScreenCaptureSample::Idle;
    } else {
        platform::Error readError;
        sample.image = m_reader->read(x11Rect, scale, &readError);
        if (!sample.image) {
            // Nothing to show for this tick (the area lies off the display, no buffer is free): a dropped frame.
            sample.status = XRScreenCaptureSample::Suspended;
            MVLogString(6, QStringLiteral("[XRScreenFrameStreamSCK] read failed: %1").arg(readError.description()));
        }
    }
    handleSample(sample);
}

void XRScreenFrameStreamSCK::handleSample(const XRScreenCaptureSample& sample)
{
    MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] %d, %llu, %p", sample.status,
          static_cast<unsigned long long>(sample.displayTime), static_cast<void*>(sample.image.get()));
    bool mayRepeatPrevious = false;
    switch (sample.status) {
    case XRScreenCaptureSample::Complete:
        break;
    case XRScreenCaptureSample::Idle:
        mayRepeatPrevious = true;
        if (allowOnceEvery(m_lastIdleLogMs, 1000))
            MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] SCFrameStatusIdle");
        break;
    case XRScreenCaptureSample::Blank:
        if (allowOnceEvery(m_lastBlankLogMs, 1000))
            MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] SCFrameStatusBlank");
        break;
    case XRScreenCaptureSample::Suspended:
        ++m_numberOfFramesDropped;
        if (allowOnceEvery(m_lastSuspendedLogMs, 1000))
            MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] SCFrameStatusSuspended");
        return;
    case XRScreenCaptureSample::Started:
        MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] SCFrameStatusStarted");
        break;
    case XRScreenCaptureSample::Stopped:
        MVLog(5, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] SCFrameStatusStopped");
        return;
    default:
        MVLog(1, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] unknown frame status: %d", sample.status);
        break;
    }
    if (sample.displayTime == 0) {
        MVLog(1, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] Sample buffer missing host time");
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
            MVLog(6, "[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] Sample is a status update only");
        return;
    }

    const QSize expected = expectedDimensions();
    const QSize actual(image->width(), image->height());
    if (actual != expected) {
        platform::Error error = XRPixelBufferSizesChangedError(expected, actual);
        const QString sampleText = QStringLiteral("sample (status %1, display time %2, %3 x %4)")
                                       .arg(sample.status)
                                       .arg(sample.displayTime)
                                       .arg(actual.width())
                                       .arg(actual.height());
        error.setUserInfoValue(QStringLiteral("sampleBuffer"), sampleText);
        sendToDelegateOnWorkQueue([this, error](XRScreenFrameStreamDelegate* delegate) {
            delegate->screenFrameStreamDidEncounterError(this, error);
        });
        MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK stream:didOutputSampleBuffer:] Unexpected "
                                      "dimensions: %1")
                           .arg(error.description()));
        return;
    }

    auto frame = std::make_shared<XRScreenFrame>(image, nullptr, sample.displayTime);
    if (identicalTo != 0)
        frame->setPixelBufferIdenticalToHostTimestamp(identicalTo);
    const std::uint64_t received = ++m_numberOfFramesReceived;
    if (m_hostTimeOfFirstFrameReceived == 0)
        m_hostTimeOfFirstFrameReceived = sample.displayTime;
    m_hostTimeOfLastFrameReceived = sample.displayTime;
    const double seconds = XRConvertHostTimeToSeconds(m_hostTimeOfLastFrameReceived - m_hostTimeOfFirstFrameReceived);
    m_framesReceivedRate = seconds > 0 ? double(received) / seconds : 0.0;
    {
        std::lock_guard<std::mutex> lock(m_screenFrameQueueLock);
        screenFrameQueue().addFrame(std::move(frame));
    }
    m_screenFrameDispatchSource.mergeData(1);
}

void XRScreenFrameStreamSCK::sendToDelegateOnWorkQueue(std::function<void(XRScreenFrameStreamDelegate*)> message)
{
    m_streamWorkQueue.async([this, message] {
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            message(delegate);
    });
}

void XRScreenFrameStreamSCK::failStream(const platform::Error& error)
{
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK streamFailure] %1").arg(error.description()));
    cleanupStoppedStream();
    if (XRScreenFrameStreamDelegate* delegate = this->delegate())
        delegate->screenFrameStreamDidEncounterError(this, error);
}

void XRScreenFrameStreamSCK::stop()
{
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_isStopping) {
            MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK stop] but already stopping\n%1").arg(stackNote()));
            return;
        }
        m_isStopping = true;
        started = m_streamStarted;
    }
    MVLog(1, "-[XRScreenFrameStreamSCK stop] stopping");
    if (!started) {
        MVLog(2, "-[XRScreenFrameStreamSCK stop] no stream");
        stopped();
        return;
    }
    m_streamWorkQueue.async([this] {
        stopCapture();
        MVLog(1, "-[XRScreenFrameStreamSCK stop] stop done");
        stopped();
    });
}

void XRScreenFrameStreamSCK::stopCapture()
{
    m_captureEnded = true;
    if (m_captureTimer) {
        m_captureTimer.cancel();
        m_captureTimer = platform::DispatchSource();
    }
}

void XRScreenFrameStreamSCK::stopped()
{
    MVLog(1, "-[XRScreenFrameStreamSCK stopped]");
    cleanupStoppedStream();
    sendToDelegateOnWorkQueue([this](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidStop(this);
    });
}

void XRScreenFrameStreamSCK::cleanupStoppedStream()
{
    std::shared_ptr<ShareableContentRequest> request;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_hasDoneCleanupStoppedStream) {
            MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK cleanupStoppedStream] has already done this\n%1")
                               .arg(stackNote()));
            return;
        }
        m_hasDoneCleanupStoppedStream = true;
        request = std::move(m_shareableContentRequest);
    }
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamSCK cleanupStoppedStream] first pass\n%1").arg(stackNote()));
    m_screenFrameDispatchSource.cancel();
    if (request) {
        std::lock_guard<std::mutex> lock(request->mutex);
        if (request->timer)
            request->timer.cancel();
        request->content.reset();
    }
    // The capture objects belong to the work queue.
    if (m_streamWorkQueue.isCurrent())
        releaseCapture();
    else
        m_streamWorkQueue.async([this] { releaseCapture(); });
}

void XRScreenFrameStreamSCK::releaseCapture()
{
    stopCapture();
    m_damage.reset();
    m_reader.reset();
    m_previousPixelBuffer.reset();
    m_previousPixelBufferTimestamp = 0;
}

void XRScreenFrameStreamSCK::streamDidStopWithError(const platform::Error& systemError)
{
    MVLogString(1,
                QStringLiteral("[XRScreenFrameStreamSCK stream:didStopWithError:] %1").arg(systemError.description()));
    const std::uint32_t displayID = m_screenBeingCaptured;
    const bool screenStillExists = m_services.screenExists(displayID);
    MVLog(1, "[XRScreenFrameStreamSCK stream:didStopWithError:] screenStillExists: %s",
          screenStillExists ? "YES" : "NO");

    const platform::Error error = xrstream::unexpectedStopError(systemError, screenStillExists, m_clock.get());
    sendToDelegateOnWorkQueue([this, error](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidEncounterError(this, error);
    });
}
