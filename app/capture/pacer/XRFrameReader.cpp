#include "app/capture/pacer/XRFrameReader.h"

#include "app/capture/pacer/XRDirtyRects.h"
#include "app/capture/input/XRFrameCursor.h"
#include "app/capture/pacer/XRScreenFrameStreamFactory.h"
#include "app/pixels/XRGeometry.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/MVGeometry.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSupportAddress = "support@tessaro.org";

platform::Error comparisonError(qint64 code, const QString& reason)
{
    return platform::Error(
        platform::kApplicationErrorDomain, code,
        {{platform::NSLocalizedDescriptionKey, QStringLiteral("The recording stopped because of an internal error.")},
         {platform::NSLocalizedFailureReasonErrorKey, reason},
         {platform::NSLocalizedRecoverySuggestionErrorKey,
          QStringLiteral("Try your recording again. If the problem persists, please send an email to %1 detailing "
                         "the circumstances surrounding this error to resolve it.")
              .arg(QString::fromLatin1(kSupportAddress))}});
}

platform::Error missingFrameError()
{
    return comparisonError(XRFrameReader::kErrorNoCurrentFrame,
                           QStringLiteral("The current frame for comparison is missing."));
}

double signedSecondsBetween(std::uint64_t from, std::uint64_t to)
{
    return to >= from ? XRConvertHostTimeToSeconds(to - from) : -XRConvertHostTimeToSeconds(from - to);
}

}  // namespace

std::unique_ptr<XRFrameReader> XRFrameReader::create(Setup setup, platform::Error* error)
{
    MV_ASSERT(setup.captureSession || setup.streamFactory);
    // The grid divides a second by the whole frame rate; a rate below one has no grid at all.
    if (!(setup.frameRate >= 1.0)) {
        platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0,
                                              {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("Tessaro failed to create a frame reader.")},
                                               {platform::NSLocalizedFailureReasonErrorKey,
                                                QStringLiteral("The frame rate is below one frame per second.")}}));
        return nullptr;
    }
    std::unique_ptr<XRFrameReader> reader(new XRFrameReader(std::move(setup)));
    reader->createRequestTimer();
    if (!reader->createScreenFrameStream(error))
        return nullptr;
    return reader;
}

XRFrameReader::XRFrameReader(Setup&& setup)
    : m_displayID(setup.screen.displayID),
      m_screenBeingCaptured(setup.screen),
      m_captureSession(std::move(setup.captureSession)),
      m_streamFactory(std::move(setup.streamFactory)),
      m_contentFilterOptions(std::move(setup.contentFilterOptions)),
      m_streamClock(std::move(setup.clock)),
      m_findDirtyRects(setup.findDirtyRects),
      m_samplesSystemCursor(!setup.cursorSampler),
      m_manualTicks(setup.manualTicks),
      m_requestingQueue(QStringLiteral("XRFrameReader._requestingQueue"))
{
    const double whole = std::floor(setup.frameRate);
    if (whole != setup.frameRate)
        MVLog(2, "XRFrameReader records %f fps at %f fps", setup.frameRate, whole);
    m_targetFrameRate = whole;
    m_cursorSource = setup.cursorSampler ? std::make_unique<XRCursorSource>(std::move(setup.cursorSampler))
                                         : std::make_unique<XRCursorSource>();
    m_grabRequests.reserve(16);
}

XRFrameReader::~XRFrameReader()
{
    {
        // No tick reads from the stream once it is gone.
        std::lock_guard<std::mutex> lock(m_streamReadLock);
        m_ticksReadStream = false;
    }
    if (m_screenFrameStream)
        m_screenFrameStream->setDelegate(nullptr);
    // A stop report runs on the request queue and reads the stream. Marked there, no report is running when the
    // stream goes and none that comes later reads it; the timer belongs to that queue too.
    m_requestingQueue.sync([this] {
        m_destroying = true;
        cancelRequestTimer();
    });
    // Taken out under the sending lock, so that a frame report already under way on the stream's work queue
    // either answers its requests first or finds no stream; destroyed outside it, as its destructor waits for
    // that queue, whose blocks may be waiting for the lock.
    std::unique_ptr<XRScreenFrameStream> stream;
    {
        std::lock_guard<std::mutex> sending(m_sendingLock);
        stream = std::move(m_screenFrameStream);
    }
    stream.reset();
    // What those blocks queued on the request queue runs before this object goes, and finds it going.
    m_requestingQueue.sync([] {});
    m_requestingTimer.reset();
    m_cursorSource->stop();
}

void XRFrameReader::cancelRequestTimer()
{
    // The timer's thread is joined by the destructor, which does not run on the request queue.
    if (m_requestingTimer)
        m_requestingTimer->cancel();
}

bool XRFrameReader::createScreenFrameStream(platform::Error* error)
{
    MV_ASSERT(!m_screenFrameStream);
    if (m_streamFactory) {
        m_screenFrameStream = m_streamFactory(m_captureSession, m_screenBeingCaptured, m_targetFrameRate, error);
    } else {
        m_screenFrameStream = XRScreenFrameStreamFactory::createScreenFrameStream(
            m_captureSession, m_screenBeingCaptured.displayID, m_contentFilterOptions, m_targetFrameRate,
            m_streamClock, error);
    }
    if (!m_screenFrameStream)
        return false;
    MVLog(2, "[XRFrameReader] created screen frame stream %p", static_cast<void*>(m_screenFrameStream.get()));
    m_screenFrameStream->setDelegate(this);
    return true;
}

void XRFrameReader::createRequestTimer()
{
    m_requestsPerSecond = std::max(2.0 * m_targetFrameRate, 120.0);
    m_tooEarlyDuration = 1.0 / (2.0 * m_requestsPerSecond);
    m_tooLateDuration = 1.0 / (1.5 * m_requestsPerSecond);
    m_minDistanceLeeway = 1.0 / (2.0 * m_requestsPerSecond);
    MVLog(6, "[XRFrameReader _createRequestTimer]: early(%f) / late(%f) / leeway(%f) targetFPS(%f)", m_tooEarlyDuration,
          m_tooLateDuration, m_minDistanceLeeway, m_targetFrameRate);
    if (m_manualTicks)
        return;
    // Scheduled at the start.
    m_requestingTimer = std::make_unique<XRGridTimer>("XRFrameReader", m_requestingQueue,
                                                      [this] { requestTimerTickOnQueue(); });
}

std::int64_t XRFrameReader::gridIntervalNs() const
{
    return std::int64_t(1'000'000'000u / std::uint64_t(m_targetFrameRate));
}

void XRFrameReader::tickOnGridFrom(std::uint64_t anchorHostTime)
{
    if (!m_requestingTimer)
        return;
    // The timer's clock and the host clock are both the monotonic clock; go through the offset from now, so a
    // host clock set by a test cannot put the deadline anywhere strange.
    // Each tick comes half the early window before its grid point, so a tick held up by a busy machine still
    // lands inside the point's window for as long as possible.
    const double fromNowSeconds = signedSecondsBetween(XRCurrentHostTime(), anchorHostTime) - m_tooEarlyDuration / 2;
    const std::int64_t anchorNs = platform::DispatchTime::nowNs() + std::int64_t(std::llround(fromNowSeconds * 1e9));
    m_requestingTimer->schedule(anchorNs, gridIntervalNs());
}

void XRFrameReader::prepare(std::shared_ptr<XRScreenRecordingContext> context,
                            std::function<void(std::optional<platform::Error>)> completion)
{
    MV_ASSERT(context && context->recordingClock());
    m_context = std::move(context);
    m_recordingClock = m_context->recordingClock();
    const XRScreen screen = m_context->screen();
    const QRectF g = m_context->captureRect().globalCaptureRect;
    const double b = screen.backingScaleFactor;
    m_frameIsInSubrectOfBacking = m_context->initialCameraMode() != 0;

    const QRectF cropRect = m_frameIsInSubrectOfBacking ? QRectF(QPointF(0, 0), screen.frame.size())
                                                        : g.translated(-screen.frame.topLeft());
    double f = (b > 1.0 && !m_context->recordFullRetina()) ? 1.0 / b : 1.0;
    const double captureScale = m_context->captureScale();
    if (std::llround(100.0 * captureScale) != 100)
        f *= captureScale;
    m_pixelSizeOfFrameWithinBuffer = XRSizeScaledLikeAVFoundation(g.size() * b, f);

    MV_ASSERT(m_screenFrameStream);
    m_screenFrameStream->setCaptureScaleFactor(f, cropRect);
    m_screenFrameStream->prepare(std::move(completion));
}

void XRFrameReader::startAtHostTime(std::uint64_t hostTime)
{
    clearRequests();
    requestFrameForTime(hostTime, true);
    bool streamSamplesCursor = false;
    if (m_requestingTimer) {
        // A stream that reads the screen on request reads on this grid: one clock for both, and the cursor
        // sampled with each read rather than on a clock of its own.
        std::lock_guard<std::mutex> lock(m_streamReadLock);
        m_ticksReadStream = m_screenFrameStream->readAtGridPoints();
        streamSamplesCursor = m_ticksReadStream && m_samplesSystemCursor &&
                              m_screenFrameStream->sampleCursorInto(m_cursorSource.get());
    }
    MVLog(2, "XRFrameReader calling [XRScreenFrameStreamSCK startIfNeeded] on %p",
          static_cast<void*>(m_screenFrameStream.get()));
    m_screenFrameStream->startIfNeeded();
    m_resumedAtHostTime.store(hostTime);
    if (!streamSamplesCursor)
        m_cursorSource->start();
    tickOnGridFrom(hostTime);
    MVLog(5, "[XRFrameReader startAtHostTime:%llu] (%f)", static_cast<unsigned long long>(hostTime),
          XRConvertHostTimeToSeconds(hostTime));
}

void XRFrameReader::pauseAtHostTime(std::uint64_t hostTime)
{
    MVLog(5, "[XRFrameReader pauseAtHostTime:%llu] (%f)", static_cast<unsigned long long>(hostTime),
          XRConvertHostTimeToSeconds(hostTime));
    m_requestingQueue.async([this, hostTime] { m_pausedAtHostTime.store(hostTime); });
}

void XRFrameReader::resumeAtHostTime(std::uint64_t hostTime)
{
    clearRequests();
    // The ticks stop until the resume point, so the newest picture before it may be one read while paused,
    // with the bezel on it: the resume frame is read from now on.
    requestFrameForTime(hostTime, true, XRCurrentHostTime());
    m_resumedAtHostTime.store(hostTime);
    tickOnGridFrom(hostTime);
    MVLog(5, "[XRFrameReader resumeAtHostTime:%llu] (%f)", static_cast<unsigned long long>(hostTime),
          XRConvertHostTimeToSeconds(hostTime));
}

void XRFrameReader::stop()
{
    MVLog(5, "[XRFrameReader stop]");
    std::uint64_t none = 0;
    m_stopRequestedAtHostTime.compare_exchange_strong(none, XRCurrentHostTime());
    m_screenFrameStream->stop();
}

void XRFrameReader::screenDidChange(const XRScreen& screen)
{
    MVLog(5, "XRFrameReader notified screenDidChange.");
    m_screenBeingCaptured = screen;
    m_screenFrameStream->screenDidChange(screen.displayID);
}

QByteArray XRFrameReader::colorProfileData() const
{
    MV_ASSERT(m_screenFrameStream);
    return m_screenFrameStream->colorProfileData();
}

double XRFrameReader::averageFPS() const
{
    const double seconds = m_recordingClock ? m_recordingClock->recordingTimeNow() : 0.0;
    const double grabbed = double(m_numberOfFramesGrabbed.load());
    const double rate = seconds > 0 ? std::round(grabbed / seconds) : 0.0;
    return std::min(m_targetFrameRate, rate);
}

double XRFrameReader::displayAverageFPS() const
{
    const double b = averageFPS();
    return b > m_targetFrameRate - 1.0 ? m_targetFrameRate : b;
}

QVariantMap XRFrameReader::debugPerformanceStats() const
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return m_debugPerformanceStats;
}

void XRFrameReader::requestTimerTick()
{
    m_requestingQueue.sync([this] { requestTimerTickOnQueue(); });
}

std::vector<std::uint64_t> XRFrameReader::pendingRequestTimes() const
{
    std::lock_guard<std::mutex> lock(m_grabRequestsLock);
    std::vector<std::uint64_t> times;
    for (const XRGrabRequest& request : m_grabRequests)
        times.push_back(request.hostTimestamp);
    return times;
}

void XRFrameReader::requestTimerTickOnQueue()
{
    if (!m_recordingClock)
        return;
    {
        // Before the request: the tick comes just ahead of its grid point, so the picture read now is the one on
        // screen at that point, and a paused recording still gets the frames its last requests wait for.
        std::lock_guard<std::mutex> lock(m_streamReadLock);
        if (m_ticksReadStream)
            m_screenFrameStream->readForGridPoint();
    }
    const std::uint64_t now = XRCurrentHostTime();
    if (m_hostTimeOfFirstRequestingTimerTick == 0)
        m_hostTimeOfFirstRequestingTimerTick = now;
    m_hostTimeOfLastRequestingTimerTick = now;
    ++m_numberOfRequestingTimerTicks;

    if (m_recordingClock->isRecordingAtHostTime(now)) {
        if (m_isPaused) {
            m_isPaused = false;
            MVLog(6, "_requestTimerTick: Unpausing at %llu", static_cast<unsigned long long>(now));
            sessionIsResuming();
        }
        const bool running = m_captureSession ? m_captureSession->isRunning() : true;
        if (running) {
            ++m_numberOfRequestAttempts;
            requestFrameIfTimingIsRight(now);
        } else if (m_notRunningLog.allow()) {
            MVLog(6, "[XRFrameReader _requestTimerTick]: not requesting because _captureSession.isRunning is NO");
        }
        return;
    }
    if (m_isPaused)
        return;
    const std::uint64_t pausedAt = m_pausedAtHostTime.load();
    if (pausedAt != 0 && now > pausedAt) {
        MVLog(6, "_requestTimerTick: Pausing at %llu", static_cast<unsigned long long>(now));
        fullfillRequests();
        if (XRFrameReaderDelegate* d = delegate())
            d->frameReaderDidPause(this);
        m_isPaused = true;
    }
}

void XRFrameReader::sessionIsResuming()
{
    std::lock_guard<std::mutex> lock(m_previousFrameLock);
    m_pixelBufferOfPreviousFrameForDirtyRects.reset();
    m_hostTimestampOfPreviousFrameForDirtyRects = 0;
    m_frameRectInBufferOfPreviousFrame = QRectF();
    m_imageTimestampOfPreviousFrameForDirtyRects = 0;
}

void XRFrameReader::requestFrameIfTimingIsRight(std::uint64_t now)
{
    const std::uint64_t a = m_resumedAtHostTime.load();
    if (now < a) {
        MVLog(6, "_requestFrameIfTimingIsRight: early return because now < resumed");
        return;
    }
    const std::uint64_t fps = std::uint64_t(m_targetFrameRate);
    const std::uint64_t durationNs = fps > 1'000'000'000u ? 0 : 1'000'000'000u / fps;
    const std::uint64_t d = XRConvertNanosToHostTime(durationNs);
    if (d == 0)
        return;
    const std::uint64_t elapsed = now - a;
    std::uint64_t n = elapsed / d;
    if (elapsed % d >= d / 2)
        ++n;
    const std::uint64_t gridPoint = a + n * d;
    const std::uint64_t distance = gridPoint > now ? gridPoint - now : now - gridPoint;
    if (distance > d && m_bugLog.allow())
        MVLog(1, "BUG DETECTED: Time since previous frame is bigger than frame duration: %lld - %lld > %lld",
              static_cast<long long>(gridPoint), static_cast<long long>(now), static_cast<long long>(d));

    const double interval = 1.0 / m_targetFrameRate;
    const std::uint64_t last = m_hostTimeOfMostRecentlyAddedRequest.load();
    if (last != 0 && n >= 1) {
        // The timer missed grid points before this one (a tick held up on a busy machine): request them first,
        // oldest first, so no grid time goes without a frame. At most a second of them: a longer gap is a clock
        // that jumped, not a late tick.
        const double ratio = signedSecondsBetween(last, gridPoint) / interval;
        if (ratio > 1.9) {
            const std::uint64_t missed =
                std::min({std::uint64_t(ratio + 0.1) - 1, n, std::uint64_t(m_targetFrameRate)});
            for (std::uint64_t k = missed; k >= 1; --k)
                requestFrameForTimeIfValid(a + (n - k) * XRConvertSecondsToHostTime(interval));
        }
    }
    const double u = signedSecondsBetween(now, gridPoint);
    const std::uint64_t mostRecent = m_hostTimeOfMostRecentlyAddedRequest.load();
    const bool farEnough =
        mostRecent == 0 || signedSecondsBetween(mostRecent, gridPoint) >= interval - m_minDistanceLeeway;
    if (-m_tooLateDuration < u && u < m_tooEarlyDuration && farEnough)
        requestFrameForTimeIfValid(gridPoint);
}

void XRFrameReader::requestFrameForTimeIfValid(std::uint64_t hostTime)
{
    if (m_recordingClock->isRecordingAtHostTime(hostTime))
        requestFrameForTime(hostTime, false);
}

void XRFrameReader::requestFrameForTime(std::uint64_t hostTime, bool required, std::uint64_t notBeforeHostTime)
{
    XRGrabRequest request;
    request.required = required;
    request.hostTimestamp = hostTime;
    request.notBeforeHostTime = notBeforeHostTime;
    if (m_context) {
        const XRCaptureRect rect = m_context->captureRect();
        request.globalCaptureRect = rect.globalCaptureRect;
        request.captureRectInScreenBacking = rect.captureRectInScreenBacking;
    }
    appendRequest(std::move(request));
}

void XRFrameReader::appendRequest(XRGrabRequest request)
{
    ++m_numberOfFramesRequested;
    std::uint64_t none = 0;
    m_hostTimeOfFirstRequest.compare_exchange_strong(none, request.hostTimestamp);
    std::lock_guard<std::mutex> lock(m_grabRequestsLock);
    m_hostTimeOfMostRecentlyAddedRequest.store(request.hostTimestamp);
    m_grabRequests.push_back(std::move(request));
}

void XRFrameReader::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_grabRequestsLock);
    m_grabRequests.clear();
}

void XRFrameReader::fullfillRequests(std::uint64_t endedAtHostTime)
{
    if (!m_recordingClock)
        return;
    // One sender at a time, so frames leave in grid order and the key-frame rule sees them in that order. The
    // request lock is held only while the answered requests are taken out: the timer's ticks never wait for a
    // comparison or for the delegate.
    std::lock_guard<std::mutex> sending(m_sendingLock);
    if (!m_screenFrameStream)
        return;
    {
        std::lock_guard<std::mutex> lock(m_grabRequestsLock);
        std::size_t done = 0;
        for (; done < m_grabRequests.size(); ++done) {
            const XRGrabRequest& request = m_grabRequests[done];
            if (!m_recordingClock->isRecordingAtHostTime(request.hostTimestamp))
                continue;
            if (endedAtHostTime != 0 && request.hostTimestamp > endedAtHostTime)
                continue;
            XRScreenFrameRef frame = m_screenFrameStream->screenFrameQueue().frameForHostTimestamp(
                request.hostTimestamp, endedAtHostTime != 0, request.notBeforeHostTime);
            if (!frame)
                break;
            m_answeredRequests.push_back({request, std::move(frame)});
        }
        m_grabRequests.erase(m_grabRequests.begin(), m_grabRequests.begin() + std::ptrdiff_t(done));
    }
    for (const AnsweredRequest& answered : m_answeredRequests)
        sendFrameForTime(answered.request, *answered.frame);
    // Lets go of the screen frames (their buffers go back to the pool) and keeps the room for the next time.
    m_answeredRequests.clear();
}

void XRFrameReader::sendFrameForTime(const XRGrabRequest& request, const XRScreenFrame& screenFrame)
{
    XRFrameReaderDelegate* d = delegate();
    if (!request.required && d) {
        switch (d->frameReaderShouldStall(this)) {
        case XRFrameReaderDelegate::Grab:
            break;
        case XRFrameReaderDelegate::StallMemory:
            ++m_numberOfFramesStalled, ++m_numberOfFramesStalledForMemory;
            return;
        case XRFrameReaderDelegate::StallCompression:
            ++m_numberOfFramesStalled, ++m_numberOfFramesStalledForCompression;
            return;
        case XRFrameReaderDelegate::StallWriting:
            ++m_numberOfFramesStalled, ++m_numberOfFramesStalledForWriting;
            return;
        default:
            ++m_numberOfFramesStalled;
            return;
        }
    }
    const std::uint64_t t = request.hostTimestamp;
    if (m_sendLog.allow())
        MVLog(6, "-[XRFrameReader _sendFrameForTime:%llu] (%f)", static_cast<unsigned long long>(t),
              XRConvertHostTimeToSeconds(t));
    if (d)
        d->frameReaderWillGrabFrameForTime(this, t);
    const double recordingTime = m_recordingClock->recordingTimeForHostTime(t);

    const platform::PixelBufferRef& buffer = screenFrame.pixelBufferRGB();
    const QRectF frameRect =
        m_frameIsInSubrectOfBacking
            ? NSFlipRect(request.captureRectInScreenBacking, buffer ? buffer->height() : 0)
            : QRectF(0, 0, buffer ? buffer->width() : 0, buffer ? buffer->height() : 0);
    const QRectF wholeFrame(QPointF(0, 0), m_pixelSizeOfFrameWithinBuffer);

    std::uint32_t flags = 0;
    std::vector<QRectF> rects;
    const std::vector<QRectF>* dirtyRects = nullptr;
    if (m_findDirtyRects) {
        dirtyRects = &rects;
        const bool forced = m_numberOfDifferentFramesSinceLastKeyframe > kMaxDifferentFramesBetweenKeyFrames ||
                            m_numberOfPixelsGrabbedSinceLastKeyframe > kMaxPixelsBetweenKeyFrames ||
                            recordingTime - m_recordingTimeOfLastKeyFrame >
                                std::min(kMaxSecondsBetweenKeyFrames,
                                         kMaxFrameIntervalsBetweenKeyFrames / m_targetFrameRate) ||
                            (d && d->frameReaderShouldForceKeyFrame(this));
        std::unique_lock<std::mutex> lock(m_previousFrameLock);
        if (forced) {
            rects.push_back(wholeFrame);
            flags = XRRawVideoFrame::kKeyFrameFlag;
        } else {
            const std::uint64_t identicalTo = screenFrame.pixelBufferIdenticalToHostTimestamp();
            if (identicalTo != 0 && m_pixelBufferOfPreviousFrameForDirtyRects &&
                m_hostTimestampOfPreviousFrameForDirtyRects == identicalTo) {
                flags = XRRawVideoFrame::kUnchangedFrameFlag;
            } else {
                platform::Error error;
                // A frame made from the image last compared, directly or through images no frame used, says
                // where it can differ from it: only there need the two be compared.
                const std::vector<QRect>* changed =
                    frameRect == m_frameRectInBufferOfPreviousFrame
                        ? screenFrame.changedRectsSince(m_imageTimestampOfPreviousFrameForDirtyRects)
                        : nullptr;
                const Comparison result = dirtyRectsWithinPixelBuffer(
                    buffer, frameRect, m_pixelBufferOfPreviousFrameForDirtyRects, m_frameRectInBufferOfPreviousFrame,
                    m_dirtyRectsScratch, &error, changed);
                if (result == Comparison::Failed) {
                    lock.unlock();
                    stopDueToError(error);
                    return;
                }
                if (result == Comparison::FinderFailed) {
                    // An unknown change must not pass as no change: the whole picture is written instead.
                    rects.push_back(wholeFrame);
                    flags = XRRawVideoFrame::kKeyFrameFlag;
                } else {
                    rects.assign(m_dirtyRectsScratch.begin(), m_dirtyRectsScratch.end());
                    if (rects.empty())
                        flags = XRRawVideoFrame::kUnchangedFrameFlag;
                    else if (rects.size() == 1 && rects.front().size() == m_pixelSizeOfFrameWithinBuffer)
                        flags = XRRawVideoFrame::kKeyFrameFlag;
                }
            }
        }
        // The frame becomes the one the next is compared with (also when forced: the next frame builds on it).
        m_pixelBufferOfPreviousFrameForDirtyRects = buffer;
        m_hostTimestampOfPreviousFrameForDirtyRects = screenFrame.hostTimestamp();
        m_frameRectInBufferOfPreviousFrame = frameRect;
        m_imageTimestampOfPreviousFrameForDirtyRects =
            screenFrame.pixelBufferIdenticalToHostTimestamp() ? screenFrame.pixelBufferIdenticalToHostTimestamp()
                                                              : screenFrame.hostTimestamp();
        lock.unlock();

        if (flags == XRRawVideoFrame::kKeyFrameFlag) {
            m_numberOfDifferentFramesSinceLastKeyframe = 0;
            m_numberOfPixelsGrabbedSinceLastKeyframe = 0;
            m_recordingTimeOfLastKeyFrame = recordingTime;
        } else {
            ++m_numberOfDifferentFramesSinceLastKeyframe;
            for (const QRectF& r : rects)
                m_numberOfPixelsGrabbedSinceLastKeyframe += std::uint64_t(r.width() * r.height());
        }
    }

    std::shared_ptr<XRRawVideoFrame> frame =
        videoFrameForTime(t, recordingTime, screenFrame, frameRect, dirtyRects, flags, request.globalCaptureRect);
    if (d)
        d->frameReaderDidGrabFrame(this, frame);
    m_recordingTimeOfLastFrameGrabbed.store(recordingTime);
    ++m_numberOfFramesGrabbed;
}

XRFrameReader::Comparison XRFrameReader::dirtyRectsWithinPixelBuffer(const platform::PixelBufferRef& current,
                                                                     const QRectF& currentRect,
                                                                     const platform::PixelBufferRef& previous,
                                                                     const QRectF& previousRect,
                                                                     std::vector<QRectF>& rects, platform::Error* error,
                                                                     const std::vector<QRect>* changedInBuffer)
{
    rects.clear();
    if (current && current == previous && currentRect == previousRect)
        return Comparison::Compared;
    if (!previous) {
        if (!current) {
            MVLog(1, "[XRAVFR _dirtyRectsWithinFrame] Pigs are flying. img2 is nil.");
            platform::fail(error, missingFrameError());
            return Comparison::Failed;
        }
        rects.emplace_back(QPointF(0, 0), currentRect.size());
        return Comparison::Compared;
    }
    if (!current) {
        MVLog(1, "[XRAVFR _dirtyRectsWithinFrame] Pigs are flying. img2 is nil.");
        platform::fail(error, missingFrameError());
        return Comparison::Failed;
    }
    MV_ASSERT(current->pixelFormat() == previous->pixelFormat());
    if (current->width() != previous->width() || current->height() != previous->height() ||
        current->bytesPerRow() != previous->bytesPerRow()) {
        MVLog(1, "[XRAVFR _dirtyRectsWithinFrame] frames are not of equal size:\n\n %d x %d \n\n %d x %d",
              previous->width(), previous->height(), current->width(), current->height());
        platform::fail(error, comparisonError(kErrorFramesOfUnequalSize,
                                              QStringLiteral("Frames are not of equal size before analysis.")));
        return Comparison::Failed;
    }
    const double height = previous->height();
    // The changed rectangles are of the buffer; the scan wants them in the compared area.
    std::vector<QRect> changedInArea;
    if (changedInBuffer) {
        const QPoint origin = currentRect.topLeft().toPoint();
        changedInArea.reserve(changedInBuffer->size());
        for (const QRect& rect : *changedInBuffer)
            changedInArea.push_back(rect.translated(-origin));
    }
    const bool found =
        changedInBuffer ? XRGetDirtyRectsWithin(previous, current, XRDirtyRectsBottomLeftOrigin, rects,
                                                NSFlipRect(previousRect, height), NSFlipRect(currentRect, height),
                                                changedInArea)
                        : XRGetDirtyRects(previous, current, XRDirtyRectsBottomLeftOrigin, rects,
                                          NSFlipRect(previousRect, height), NSFlipRect(currentRect, height));
    if (!found) {
        rects.clear();
        return Comparison::FinderFailed;
    }
    return Comparison::Compared;
}

std::shared_ptr<XRRawVideoFrame> XRFrameReader::videoFrameForTime(std::uint64_t hostTime, double recordingTime,
                                                                  const XRScreenFrame& screenFrame,
                                                                  const QRectF& frameRectInBuffer,
                                                                  const std::vector<QRectF>* dirtyRects,
                                                                  std::uint32_t flags, const QRectF& globalCaptureRect)
{
    auto frame = std::make_shared<XRRawVideoFrame>(screenFrame.pixelBufferRGB());
    frame->setHostTimestamp(hostTime);
    frame->setTimestamp(recordingTime);
    frame->setGlobalCaptureRect(globalCaptureRect);
    frame->setFlags(flags);
    const double mainDisplayHeight = m_context ? m_context->mainDisplayHeight() : 0.0;
    frame->setCursor(XRFrameCursor::cursorForFrame(screenFrame.mouseAndKeyboardProperties(), hostTime,
                                                   globalCaptureRect, m_cursorSource.get(), mainDisplayHeight));
    if (dirtyRects) {
        frame->setUsesDirtyRects(true);
        std::vector<QRectF> withinBuffer = *dirtyRects;
        if (m_frameIsInSubrectOfBacking)
            for (QRectF& r : withinBuffer)
                r.translate(frameRectInBuffer.topLeft());
        frame->setNumberOfDirtyRects(dirtyRects->size());
        frame->setDirtyRectsWithinFrame(*dirtyRects);
        frame->setDirtyRectsWithinBuffer(std::move(withinBuffer));
    }
    return frame;
}

void XRFrameReader::stopDueToError(const platform::Error& error)
{
    if (m_fatalErrorOccurred.exchange(true))
        return;
    MVLogString(1, QStringLiteral("XRFrameReader fatal error: %1").arg(error.description()));
    if (XRFrameReaderDelegate* d = delegate())
        d->frameReaderEncounteredError(this, error);
}

void XRFrameReader::screenFrameStreamDidStart(XRScreenFrameStream*)
{
    MVLog(6, "[XRFrameReader screenFrameStreamDidStart:]");
}

void XRFrameReader::screenFrameStreamDidAddFrame(XRScreenFrameStream*)
{
    if (m_addFrameLog.allow())
        MVLog(6, "[XRFrameReader screenFrameStreamDidAddFrame:]");
    fullfillRequests();
}

void XRFrameReader::screenFrameStreamDidEncounterError(XRScreenFrameStream*, const platform::Error& error)
{
    MVLog(5, "[XRFrameReader screenFrameStream:didEncounterError:] stopping.");
    stopDueToError(error);
}

void XRFrameReader::screenFrameStreamDidStop(XRScreenFrameStream*)
{
    MVLog(6, "[XRFrameReader screenFrameStreamDidStop:]");
    m_requestingQueue.async([this] { sessionDidStop(); });
}

void XRFrameReader::screenFrameStreamFrameDimensionsDidChange(XRScreenFrameStream*, std::int32_t width,
                                                              std::int32_t height)
{
    MVLog(5, "[XRFrameReader screenFrameStream:frameDimensionsDidChange:] %d x %d", width, height);
}

void XRFrameReader::sessionDidStop()
{
    cancelRequestTimer();
    // The reader is being destroyed: whoever would hear of the stop is going too.
    if (m_destroying || !m_screenFrameStream)
        return;
    // A stream that ends delivers no frame after the last grid point before the stop, which would leave that
    // grid point without a frame; what the screen showed then is the newest frame the stream did deliver.
    const std::uint64_t stopAt = m_stopRequestedAtHostTime.load();
    const std::uint64_t endedAt = stopAt != 0 ? stopAt : XRCurrentHostTime();
    requestGridPointsUpTo(endedAt);
    fullfillRequests(endedAt);
    m_cursorSource->stop();
    std::size_t pending = 0;
    {
        std::lock_guard<std::mutex> lock(m_grabRequestsLock);
        pending = m_grabRequests.size();
    }
    MVLog(6, "Has %lu requests at stop", static_cast<unsigned long>(pending));
    QVariantMap stats;
    stats.insert(QStringLiteral("TargetFPS"), m_targetFrameRate);
    stats.insert(QStringLiteral("AverageFPS"), averageFPS());
    stats.insert(QStringLiteral("ScreenFrameStream.received"), quint64(m_screenFrameStream->numberOfFramesReceived()));
    stats.insert(QStringLiteral("ScreenFrameStream.dropped"), quint64(m_screenFrameStream->numberOfFramesDropped()));
    stats.insert(QStringLiteral("FrameReader.requested"), quint64(m_numberOfFramesRequested.load()));
    stats.insert(QStringLiteral("FrameReader.used"), quint64(m_numberOfFramesGrabbed.load()));
    stats.insert(QStringLiteral("FrameReader.framesDropped"), quint64(m_numberOfFramesStalled.load()));
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_debugPerformanceStats = stats;
    }
    logStatistics();
    if (XRFrameReaderDelegate* d = delegate())
        d->frameReaderDidStop(this);
}

void XRFrameReader::requestGridPointsUpTo(std::uint64_t endHostTime)
{
    // A tick held up past the stop on a busy machine leaves the grid points since the last request without one;
    // each grid point up to the stop still gets its frame. At most a second of them, as for late ticks.
    const std::uint64_t anchor = m_resumedAtHostTime.load();
    const std::uint64_t last = m_hostTimeOfMostRecentlyAddedRequest.load();
    const std::uint64_t fps = std::uint64_t(m_targetFrameRate);
    if (anchor == 0 || last < anchor || endHostTime <= last || fps == 0 || fps > 1'000'000'000u)
        return;
    const std::uint64_t d = XRConvertNanosToHostTime(1'000'000'000u / fps);
    if (d == 0)
        return;
    std::uint64_t n = (last - anchor) / d + 1;
    for (std::uint64_t added = 0; anchor + n * d <= endHostTime && added < fps; ++n, ++added)
        requestFrameForTimeIfValid(anchor + n * d);
}

void XRFrameReader::logStatistics() const
{
    const double tickSeconds =
        XRConvertHostTimeToSeconds(m_hostTimeOfLastRequestingTimerTick - m_hostTimeOfFirstRequestingTimerTick);
    const std::uint64_t first = m_hostTimeOfFirstRequest.load(), last = m_hostTimeOfMostRecentlyAddedRequest.load();
    const double requestSeconds = last > first ? XRConvertHostTimeToSeconds(last - first) : 0.0;
    const double lastGrabbed = m_recordingTimeOfLastFrameGrabbed.load();
    const QString line(18, QLatin1Char('-'));
    QString text = line + QLatin1Char('\n');
    text += QStringLiteral("Reminder: Some values may be inaccurate when using pausing.\n");
    text += QString::asprintf("Receive Rate: %f\n", m_screenFrameStream->framesReceivedRate());
    text += QString::asprintf("Received: %ld\n", long(m_screenFrameStream->numberOfFramesReceived()));
    text += QString::asprintf("Requesting Tick Rate: %f\n",
                              tickSeconds > 0 ? double(m_numberOfRequestingTimerTicks) / tickSeconds : 0.0);
    text += QString::asprintf("Request Rate: %f\n",
                              requestSeconds > 0 ? double(m_numberOfFramesRequested.load()) / requestSeconds : 0.0);
    text += QString::asprintf("Request Ticks: %ld\n", long(m_numberOfRequestAttempts));
    text += QString::asprintf("Requests Made: %ld\n", long(m_numberOfFramesRequested.load()));
    text += QString::asprintf("Grabbed: %ld, stbs:%ld\n", long(m_numberOfFramesGrabbed.load()),
                              long(m_numberOfStubsGrabbed));
    text += QString::asprintf("Dropped: %ld, comp:%ld, mem:%ld, writ:%ld\n", long(m_numberOfFramesStalled.load()),
                              long(m_numberOfFramesStalledForCompression.load()),
                              long(m_numberOfFramesStalledForMemory.load()),
                              long(m_numberOfFramesStalledForWriting.load()));
    text += QString::asprintf("[grb:%ld, drp:%ld, exp:%ld]\n", long(m_numberOfFramesGrabbed.load()),
                              long(m_numberOfFramesStalled.load()), long(m_targetFrameRate * lastGrabbed));
    text += QString::asprintf("%.2fs, %.2f FPS\n", lastGrabbed, averageFPS());
    text += line;
    MVLogString(3, text);
}
