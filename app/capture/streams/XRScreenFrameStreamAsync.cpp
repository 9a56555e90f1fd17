#include "app/capture/streams/XRScreenFrameStreamAsync.h"

#include "app/capture/streams/XRScreenFrameStream.h"
#include "app/capture/streams/XRScreenFrameStreamErrors.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/pixels/XRGeometry.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"

using xrstream::streamError;

XRScreenFrameStreamAsync::XRScreenFrameStreamAsync(const char* className)
    : m_className(className)
{
    setColorProfileData(ICCProfileForRec709());
    m_streamWorkQueue = platform::DispatchQueue(QLatin1String(className) + QLatin1String("._streamWorkQueue"));
    m_screenFrameDispatchSource = platform::DispatchSource::createDataAdd(m_streamWorkQueue);
    m_screenFrameDispatchSource.setEventHandler([this] {
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            delegate->screenFrameStreamDidAddFrame(this);
    });
    m_screenFrameDispatchSource.setCancelHandler(
        [className] { MVLog(1, "[%s dispatch source] cancellation handler", className); });
    // The source stays suspended until the capture has started.
}

XRScreenFrameStreamAsync::~XRScreenFrameStreamAsync() = default;

bool XRScreenFrameStreamAsync::acceptsFrameRate(double frameRate, platform::Error* error)
{
    if (XRMinimumFrameDurationNsForFrameRate(frameRate) != 0)
        return true;
    platform::fail(error, streamError(0, QStringLiteral("Tessaro failed to create a frame reader."),
                                      QStringLiteral("The frame rate is below one frame per second.")));
    return false;
}

void XRScreenFrameStreamAsync::configure(std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
                                         const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
                                         std::shared_ptr<XRRecordingClock> clock)
{
    m_captureSession = std::move(captureSession);
    m_clock = std::move(clock);
    m_contentFilterOptions = contentFilterOptions;
    m_frameRate = frameRate;
    m_screenBeingCaptured = displayID;
}

void XRScreenFrameStreamAsync::finishBeforeDestruction()
{
    bool cleanedUp = false;
    {
        std::lock_guard lock(m_stateMutex);
        cleanedUp = m_hasDoneCleanupStoppedStream;
    }
    if (!cleanedUp)
        cleanupStoppedStream();
    if (!m_streamWorkQueue.isCurrent())
        m_streamWorkQueue.sync([] {});
}

void XRScreenFrameStreamAsync::setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect)
{
    const QSize size = XRSizeScaledLikeAVFoundation(cropRect.size(), scaleFactor).toSize();
    std::lock_guard lock(m_geometryMutex);
    m_geometry = CaptureGeometry{scaleFactor, cropRect, size};
}

QSize XRScreenFrameStreamAsync::expectedDimensions() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry.expectedDimensions;
}

XRScreenFrameStreamAsync::CaptureGeometry XRScreenFrameStreamAsync::captureGeometry() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry;
}

QByteArray XRScreenFrameStreamAsync::colorProfileData() const
{
    return ICCProfileForRec709();
}

bool XRScreenFrameStreamAsync::readAtGridPoints()
{
    if (!readsOnRequest())
        return false;
    m_readsAtGridPoints = true;
    return true;
}

void XRScreenFrameStreamAsync::readForGridPoint()
{
    if (!m_readsAtGridPoints)
        return;
    // An idle work queue runs the block on this thread: the read costs no wake-up of another one.
    m_streamWorkQueue.sync([this] {
        if (!m_captureEnded)
            captureTick();
    });
}

void XRScreenFrameStreamAsync::screenDidChange(std::uint32_t displayID)
{
    MVLog(1, "[%s screenDidChange]", m_className);
    m_screenBeingCaptured = displayID;
}

QString XRScreenFrameStreamAsync::stackNote() const
{
    return QStringLiteral("(called from %1)").arg(platform::DispatchQueue::currentQueueLabel());
}

void XRScreenFrameStreamAsync::startOnWorkQueue()
{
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
        {
            std::lock_guard lock(m_stateMutex);
            m_streamStarted = true;
        }
        m_captureEnded = false;
        if (!m_readsAtGridPoints) {
            m_captureTimer = platform::DispatchSource::createTimer(m_streamWorkQueue);
            m_captureTimer.setEventHandler([this] { captureTick(); });
            // The interval of the configuration: round(3000 / rate) / 3000 s. A tick that comes late is not made up.
            const std::int64_t intervalNs = XRMinimumFrameDurationNsForFrameRate(m_frameRate);
            m_captureTimer.setTimer(platform::DispatchTime::nowNs(), intervalNs, intervalNs / 10);
            m_captureTimer.resume();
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

void XRScreenFrameStreamAsync::keepChanges(const std::vector<QRect>& changed)
{
    // The new image differs from the last one where `changed` says, and from each earlier one where that one's
    // changes and these do. Made once an image: the frames that repeat it share the list.
    std::vector<XRScreenFrame::ChangesSince> history;
    history.reserve(kMaxImagesChangesAreKeptFor);
    history.push_back(XRScreenFrame::ChangesSince{m_previousPixelBufferTimestamp, changed});
    if (m_changesOfPreviousPixelBuffer) {
        for (const XRScreenFrame::ChangesSince& older : *m_changesOfPreviousPixelBuffer) {
            if (history.size() >= kMaxImagesChangesAreKeptFor)
                break;
            XRScreenFrame::ChangesSince kept = older;
            kept.rects.insert(kept.rects.end(), changed.begin(), changed.end());
            if (kept.rects.size() > kMaxRectsOfKeptChanges) {
                QRect bounds;
                for (const QRect& rect : kept.rects)
                    bounds |= rect;
                kept.rects.assign(1, bounds);
            }
            history.push_back(std::move(kept));
        }
    }
    m_changesOfPreviousPixelBuffer =
        std::make_shared<const std::vector<XRScreenFrame::ChangesSince>>(std::move(history));
}

void XRScreenFrameStreamAsync::handleSample(const XRScreenCaptureSample& sample,
                                            const QVariantMap& mouseAndKeyboardProperties)
{
    MVLog(6, "[%s stream:didOutputSampleBuffer:] %d, %llu, %p", m_className, sample.status,
          static_cast<unsigned long long>(sample.displayTime), static_cast<void*>(sample.image.get()));
    bool mayRepeatPrevious = false;
    switch (sample.status) {
    case XRScreenCaptureSample::Complete:
        break;
    case XRScreenCaptureSample::Idle:
        mayRepeatPrevious = true;
        if (m_idleLog.allow())
            MVLog(6, "[%s stream:didOutputSampleBuffer:] SCFrameStatusIdle", m_className);
        break;
    case XRScreenCaptureSample::Blank:
        if (m_blankLog.allow())
            MVLog(6, "[%s stream:didOutputSampleBuffer:] SCFrameStatusBlank", m_className);
        break;
    case XRScreenCaptureSample::Suspended:
        ++m_numberOfFramesDropped;
        if (m_suspendedLog.allow())
            MVLog(6, "[%s stream:didOutputSampleBuffer:] SCFrameStatusSuspended", m_className);
        return;
    case XRScreenCaptureSample::Started:
        MVLog(6, "[%s stream:didOutputSampleBuffer:] SCFrameStatusStarted", m_className);
        break;
    case XRScreenCaptureSample::Stopped:
        MVLog(5, "[%s stream:didOutputSampleBuffer:] SCFrameStatusStopped", m_className);
        return;
    default:
        MVLog(1, "[%s stream:didOutputSampleBuffer:] unknown frame status: %d", m_className, sample.status);
        break;
    }
    if (sample.displayTime == 0) {
        MVLog(1, "[%s stream:didOutputSampleBuffer:] Sample buffer missing host time", m_className);
        return;
    }

    platform::PixelBufferRef image = sample.image;
    std::uint64_t identicalTo = 0;
    if (image) {
        if (sample.changedSincePrevious && m_previousPixelBuffer)
            keepChanges(*sample.changedSincePrevious);
        else
            m_changesOfPreviousPixelBuffer.reset();
        m_previousPixelBuffer = image;
        m_previousPixelBufferTimestamp = sample.displayTime;
    } else if (mayRepeatPrevious && m_previousPixelBuffer) {
        image = m_previousPixelBuffer;
        identicalTo = m_previousPixelBufferTimestamp;
    }
    if (!image) {
        if (m_statusOnlyLog.allow())
            MVLog(6, "[%s stream:didOutputSampleBuffer:] Sample is a status update only", m_className);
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
        MVLogString(1, QStringLiteral("[%1 stream:didOutputSampleBuffer:] Unexpected dimensions: %2")
                           .arg(QLatin1String(m_className), error.description()));
        return;
    }

    auto frame = std::make_shared<XRScreenFrame>(image, nullptr, sample.displayTime, mouseAndKeyboardProperties);
    if (identicalTo != 0)
        frame->setPixelBufferIdenticalToHostTimestamp(identicalTo);
    // A repeat says where its image differs from the ones before it too: the reader may not have used the
    // frame that first showed it.
    if (m_changesOfPreviousPixelBuffer)
        frame->setChangesSince(m_changesOfPreviousPixelBuffer);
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
    if (!m_readsAtGridPoints) {
        m_screenFrameDispatchSource.mergeData(1);
        return;
    }
    // A read for a grid point runs on the thread that asked for it: the delegate hears of the frame on it as
    // well, rather than from a block that another thread would have to wake for. The same messages as the
    // source's (on the work queue, after the start and before the clean-up).
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_sourceResumed || m_hasDoneCleanupStoppedStream)
            return;
    }
    if (XRScreenFrameStreamDelegate* delegate = this->delegate())
        delegate->screenFrameStreamDidAddFrame(this);
}

void XRScreenFrameStreamAsync::sendToDelegateOnWorkQueue(std::function<void(XRScreenFrameStreamDelegate*)> message)
{
    m_streamWorkQueue.async([this, message] {
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            message(delegate);
    });
}

void XRScreenFrameStreamAsync::failStream(const platform::Error& error)
{
    MVLogString(1, QStringLiteral("[%1 streamFailure] %2").arg(QLatin1String(m_className), error.description()));
    cleanupStoppedStream();
    if (XRScreenFrameStreamDelegate* delegate = this->delegate())
        delegate->screenFrameStreamDidEncounterError(this, error);
}

void XRScreenFrameStreamAsync::stop()
{
    bool started = false;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_isStopping) {
            MVLogString(1, QStringLiteral("[%1 stop] but already stopping\n%2")
                               .arg(QLatin1String(m_className), stackNote()));
            return;
        }
        m_isStopping = true;
        started = m_streamStarted;
    }
    MVLog(1, "-[%s stop] stopping", m_className);
    if (!started) {
        stopBeforeStart();
        MVLog(2, "-[%s stop] no stream", m_className);
        stopped();
        return;
    }
    m_streamWorkQueue.async([this] {
        stopCapture();
        MVLog(1, "-[%s stop] stop done", m_className);
        stopped();
    });
}

void XRScreenFrameStreamAsync::stopCapture()
{
    m_captureEnded = true;
    if (m_captureTimer) {
        m_captureTimer.cancel();
        m_captureTimer = platform::DispatchSource();
    }
    captureDidStop();
}

void XRScreenFrameStreamAsync::stopped()
{
    MVLog(1, "-[%s stopped]", m_className);
    cleanupStoppedStream();
    sendToDelegateOnWorkQueue([this](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidStop(this);
    });
}

void XRScreenFrameStreamAsync::cleanupStoppedStream()
{
    std::function<void()> afterRelease;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_hasDoneCleanupStoppedStream) {
            MVLogString(1, QStringLiteral("[%1 cleanupStoppedStream] has already done this\n%2")
                               .arg(QLatin1String(m_className), stackNote()));
            return;
        }
        m_hasDoneCleanupStoppedStream = true;
        afterRelease = detachForCleanup();
    }
    MVLogString(1, QStringLiteral("[%1 cleanupStoppedStream] first pass\n%2")
                       .arg(QLatin1String(m_className), stackNote()));
    m_screenFrameDispatchSource.cancel();
    // The capture objects belong to the work queue.
    auto release = [this, afterRelease] {
        releaseOnWorkQueue();
        if (afterRelease)
            afterRelease();
    };
    if (m_streamWorkQueue.isCurrent())
        release();
    else
        m_streamWorkQueue.async(release);
}

void XRScreenFrameStreamAsync::releaseOnWorkQueue()
{
    stopCapture();
    releaseCapture();
    m_previousPixelBuffer.reset();
    m_previousPixelBufferTimestamp = 0;
    m_changesOfPreviousPixelBuffer.reset();
}

void XRScreenFrameStreamAsync::streamDidStopWithError(const platform::Error& systemError)
{
    MVLogString(1, QStringLiteral("[%1 stream:didStopWithError:] %2")
                       .arg(QLatin1String(m_className), systemError.description()));
    const std::uint32_t displayID = m_screenBeingCaptured;
    const bool screenStillExists = screenExists(displayID);
    MVLog(1, "[%s stream:didStopWithError:] screenStillExists: %s", m_className, screenStillExists ? "YES" : "NO");

    const platform::Error error = xrstream::unexpectedStopError(systemError, screenStillExists, m_clock.get());
    sendToDelegateOnWorkQueue([this, error](XRScreenFrameStreamDelegate* delegate) {
        delegate->screenFrameStreamDidEncounterError(this, error);
    });
}
