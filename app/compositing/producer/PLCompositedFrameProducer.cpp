#include "app/compositing/producer/PLCompositedFrameProducer.h"

#include "app/store/library/XRCapturedMovie.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

double hostSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<platform::OperationQueue> makeQueue(const QString& name, int width)
{
    auto queue = std::make_unique<platform::OperationQueue>();
    queue->setName(name);
    queue->setMaxConcurrentOperationCount(width);
    return queue;
}

}  // namespace

std::shared_ptr<PLCompositedFrameProducer> PLCompositedFrameProducer::create(
    const std::shared_ptr<XRCompositedMovie>& movie, platform::Error* error,
    std::shared_ptr<XRFrameCompositor> compositor, Clock clock)
{
    MV_ASSERT(movie);
    std::shared_ptr<PLCompositedFrameProducer> producer(new PLCompositedFrameProducer);
    producer->m_movie = movie;
    producer->m_frameDuration = movie->frameDuration();
    producer->m_movieDuration = movie->duration();
    producer->m_endsWithTheRecording =
        !movie->isTrimming() || movie->trimEndTime() >= movie->capturedMovie()->duration() - 1e-6;
    producer->m_clock = clock ? std::move(clock) : Clock(hostSeconds);
    MVLogString(6, QStringLiteral("PLCompositedFrameProducer init with %1").arg(movie->capturedMovie()->name()));
    producer->m_compositor = compositor ? std::move(compositor) : movie->compositor();
    MV_ASSERT(producer->m_compositor);
    producer->m_compositingQueue = makeQueue(QStringLiteral("PLCompositedFrameProducer compositing"),
                                             producer->m_compositor->isThreadSafe() ? 4 : 1);
    producer->m_outputQueue = makeQueue(QStringLiteral("PLCompositedFrameProducer output"), 1);
    producer->m_reader = PLBufferedFrameReader::create(movie->capturedMovie(), movie->compositingOptions(), error);
    if (!producer->m_reader)
        return nullptr;
    if (producer->m_reader->framesUseDirtyRects()) {
        producer->m_flattener = XRFrameFlattener::create(producer->m_reader.get(), error);
        if (!producer->m_flattener)
            return nullptr;
        producer->m_flatteningQueue = makeQueue(QStringLiteral("PLCompositedFrameProducer flattening"), 1);
    } else {
        producer->m_decompressionQueue = makeQueue(QStringLiteral("PLCompositedFrameProducer decompression"), 1);
    }
    producer->m_list = std::make_unique<PLCFPCompositedFrameListNew>(kListCapacity);
    return producer;
}

PLCompositedFrameProducer::~PLCompositedFrameProducer()
{
    // Operations still queued refer to the producer: they must be gone before it is.
    if (m_productionLoopHasStarted.load()) {
        for (auto* queue : {m_flatteningQueue.get(), m_decompressionQueue.get(), m_compositingQueue.get(),
                            m_outputQueue.get()})
            if (queue)
                queue->waitUntilAllOperationsAreFinished();
    }
}

void PLCompositedFrameProducer::setFrameDuration(platform::MediaTime duration)
{
    std::lock_guard lock(m_mutex);
    m_frameDuration = duration;
}

platform::MediaTime PLCompositedFrameProducer::frameDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_frameDuration;
}

void PLCompositedFrameProducer::startRunningAtMovieTime(platform::MediaTime start, bool realTime)
{
    MV_ASSERT(!m_productionLoopHasStarted.load());
    m_realTime = realTime;
    // An export reads forward as fast as it can: its frames decode ahead, on several threads. The preview keeps
    // decoding each frame when it is due, so a seek shows its frame without waiting for the frames after it.
    m_reader->setDecodesAhead(!realTime);
    {
        std::lock_guard lock(m_mutex);
        m_timebaseRate = 0.0;
        // The clock starts at the starting movie time, the time of the grid it is compared with.
        m_timebaseAnchorMovieSeconds = start.seconds();
        m_timebaseAnchorHostSeconds = m_clock();
        m_currentTime = platform::MediaTime::fromSeconds(start.seconds(), m_frameDuration.timescale());
    }
    m_productionLoopHasStarted.store(true);
    auto self = shared_from_this();
    platform::DispatchQueue::global(platform::QoS::UserInitiated).async([self] { self->productionLoop(); });
}

double PLCompositedFrameProducer::realTimebaseSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_timebaseAnchorMovieSeconds + (m_clock() - m_timebaseAnchorHostSeconds) * m_timebaseRate;
}

double PLCompositedFrameProducer::realTimebaseRate() const
{
    std::lock_guard lock(m_mutex);
    return m_timebaseRate;
}

void PLCompositedFrameProducer::productionLoop()
{
    MVLog(6, "production has started");
    while (!m_reachedEndOfMovie.load()) {
        if (m_cancelled.load())
            break;
        if (m_list->waitUntilFrameCanBeInserted())
            produce();
    }
    // Frames scheduled last may still be held by the decoder, waiting for frames that will not be read.
    m_reader->finishDecodingAhead();
    MVLog(6, "production has stopped, now inserting sentinel...");
    while (!m_list->waitUntilFrameCanBeInserted()) {
    }
    addOutput(PLCFPBlockOperation::blockOperationWithBlock([this] { m_list->insertSentinel(); }));
    m_productionLoopHasStopped.store(true);
    m_list->wakeEmptying();
    MVLog(6, "production has fully stopped");
}

std::int64_t PLCompositedFrameProducer::frameCount(double movieDuration, double frameSeconds, bool throughLastFrame)
{
    if (!(frameSeconds > 0.0) || !(movieDuration > 0.0))
        return 1;
    // Durations come from sums of floating-point times (59.9999994 s for 1800 intervals at 30 fps): a thousandth
    // of an interval either way is the same grid time.
    const double intervals = movieDuration / frameSeconds;
    const std::int64_t frames = throughLastFrame ? std::int64_t(std::floor(intervals + 1e-3)) + 1
                                                 : std::int64_t(std::ceil(intervals - 1e-3));
    return std::max<std::int64_t>(1, frames);
}

void PLCompositedFrameProducer::produce()
{
    const platform::MediaTime d = frameDuration();
    const platform::MediaTime t = m_currentTime;
    const std::uint64_t n = m_currentTrackingFrameNumber;
    const double exportTime = t.seconds();
    // Frames are counted on the grid, and grid times compared halfway between two frames.
    const double frameSeconds = d.seconds();
    const double end = (double(frameCount(m_movieDuration, frameSeconds, m_endsWithTheRecording)) - 0.5) * frameSeconds;
    platform::MediaTime next = platform::MediaTime::add(t, d);
    if (m_realTime && realTimebaseRate() > 0.0) {
        const double now = realTimebaseSeconds();
        while (next.seconds() < now && next.seconds() < end)
            next = platform::MediaTime::add(next, d);
    }
    m_currentTime = next;
    m_currentTrackingFrameNumber = n + 1;
    if (next.seconds() >= end)
        m_reachedEndOfMovie.store(true);

    const double recordingTime = m_movie->compositedMovieTimeToRecordingTime(exportTime);
    std::uint64_t frameIndex = 0;
    std::shared_ptr<PLRawPartialFrame> frame;
    bool wasNewlyAdded = false;
    platform::Error error;
    if (!m_reader->addFramesForTime(recordingTime, n, &frameIndex, &frame, &wasNewlyAdded, &error)) {
        cancelAndSetError(error);
        addOutput(PLCFPBlockOperation::blockOperationWithBlock([this, error] {
            cancelAndSetError(error);
            m_list->insertSentinel();
        }));
        return;
    }
    MV_ASSERT(frame != nullptr);
    if (m_flattener) {
        scheduleWithFlattening(frameIndex, n, exportTime, frame);
    } else {
        const auto frames = m_reader->framesInRange(frameIndex, 1);
        scheduleWithoutFlattening(n, exportTime, frames.back());
    }
}

std::shared_ptr<XRUncompositedFrame> PLCompositedFrameProducer::uncompositedFrame(const PLRawPartialFrame& frame,
                                                                                  platform::PixelBufferRef picture,
                                                                                  double exportTime,
                                                                                  std::uint64_t tracking) const
{
    const platform::MediaTime d = frameDuration();
    const XRTimeRange range{platform::MediaTime::fromSeconds(exportTime, d.timescale()), d};
    auto uncomposited = XRUncompositedFrame::fromPartialFrame(frame, std::move(picture), exportTime, d.seconds(),
                                                              range, m_movieDuration);
    uncomposited->setFrameNumber(tracking);
    return uncomposited;
}

std::shared_ptr<PLCFPProducingOperation> PLCompositedFrameProducer::producingOperation(
    const std::shared_ptr<PLCFPCompositingOperation>& compositing)
{
    std::weak_ptr<PLCFPCompositingOperation> weak = compositing;
    return PLCFPProducingOperation::create(compositing, [this, weak] {
        const auto operation = weak.lock();
        MV_ASSERT(operation);
        if (auto frame = operation->compositedFrame()) {
            m_list->insertCompositedFrame(frame);
            return;
        }
        // The error first: a consumer that sees the end reads it at once.
        MV_ASSERT(!operation->error().isNull());
        cancelAndSetError(operation->error());
        m_list->insertSentinel();
    });
}

void PLCompositedFrameProducer::addOutput(const std::shared_ptr<platform::Operation>& operation)
{
    {
        // Each output waits for the one before it, so frames reach the list in production order however the
        // compositing finishes.
        std::lock_guard lock(m_mutex);
        if (m_lastOutputOperation)
            operation->addDependency(m_lastOutputOperation);
        m_lastOutputOperation = operation;
    }
    m_outputQueue->addOperation(operation);
}

void PLCompositedFrameProducer::scheduleWithFlattening(std::uint64_t frameIndex, std::uint64_t tracking,
                                                       double exportTime,
                                                       const std::shared_ptr<PLRawPartialFrame>& frame)
{
    auto flattening = std::make_shared<PLCFPFlatteningOperation>(m_flattener.get(), frameIndex, tracking);
    auto compositing = std::make_shared<PLCFPCompositingOperation>(m_compositor);
    auto block = PLCFPBlockOperation::blockOperationWithBlock([this, flattening, compositing, frame, exportTime, tracking] {
        if (const platform::Error error = flattening->error(); !error.isNull()) {
            compositing->setError(error);
            return;
        }
        platform::PixelBufferRef picture = flattening->pixelBuffer();
        MV_ASSERT(picture);
        auto uncomposited = uncompositedFrame(*frame, std::move(picture), exportTime, tracking);
        m_compositor->prepareFrame(*uncomposited);
        compositing->setUncompositedFrame(std::move(uncomposited));
    });
    auto producing = producingOperation(compositing);
    m_flatteningQueue->addOperation(flattening);
    block->addDependency(flattening);
    m_flatteningQueue->addOperation(block);
    compositing->addDependency(block);
    m_compositingQueue->addOperation(compositing);
    addOutput(producing);
}

void PLCompositedFrameProducer::scheduleWithoutFlattening(std::uint64_t tracking, double exportTime,
                                                          const std::shared_ptr<PLRawPartialFrame>& frame)
{
    auto compositing = std::make_shared<PLCFPCompositingOperation>(m_compositor);
    auto block = PLCFPBlockOperation::blockOperationWithBlock([this, compositing, frame, exportTime, tracking] {
        platform::PixelBufferRef picture = frame->decompressedPixelBuffer();
        if (!picture) {
            compositing->setError(frame->decompressionError().value_or(
                platform::Error(platform::kApplicationErrorDomain, PLCFPCompositingOperation::kErrorCompositingFailed)));
            return;
        }
        auto uncomposited = uncompositedFrame(*frame, std::move(picture), exportTime, tracking);
        m_compositor->prepareFrame(*uncomposited);
        compositing->setUncompositedFrame(std::move(uncomposited));
    });
    auto producing = producingOperation(compositing);
    m_decompressionQueue->addOperation(block);
    compositing->addDependency(block);
    m_compositingQueue->addOperation(compositing);
    addOutput(producing);
}

bool PLCompositedFrameProducer::consume(std::shared_ptr<XRCompositedFrame>* frame)
{
    return m_list->waitForAvailableCompositedFrame(frame);
}

std::shared_ptr<XRCompositedFrame> PLCompositedFrameProducer::consume()
{
    const double start = m_clock();
    bool loggedWait = false;
    std::shared_ptr<XRCompositedFrame> frame;
    while (!consume(&frame)) {
        if (!loggedWait && m_clock() - start > 5.0) {
            MVLog(1, "Waited 5 seconds for a frame from the producer.");
            loggedWait = true;
        }
        tickleTheOperations();
    }
    if (loggedWait)
        MVLog(1, "Frame was eventually returned from the producer.");
    if (frame) {
        std::lock_guard lock(m_mutex);
        if (m_timebaseRate < 1.0) {
            m_timebaseRate = 1.0;
            m_timebaseAnchorHostSeconds = m_clock();
        }
    }
    return frame;
}

void PLCompositedFrameProducer::setCancelled(bool cancelled)
{
    m_cancelled.store(cancelled);
}

bool PLCompositedFrameProducer::isCancelled() const
{
    return m_cancelled.load();
}

platform::Error PLCompositedFrameProducer::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool PLCompositedFrameProducer::cancelAndSetError(const platform::Error& error)
{
    const QString counts =
        m_flatteningQueue
            ? QStringLiteral("fq: %1,  cq: %2,  oq: %3")
                  .arg(m_flatteningQueue->operationCount())
                  .arg(m_compositingQueue->operationCount())
                  .arg(m_outputQueue->operationCount())
            : QStringLiteral("dq: %1,  cq: %2,  oq: %3")
                  .arg(m_decompressionQueue->operationCount())
                  .arg(m_compositingQueue->operationCount())
                  .arg(m_outputQueue->operationCount());
    {
        std::lock_guard lock(m_mutex);
        if (!m_error.isNull())
            return false;
        m_error = error;
        m_error.setUserInfoValue(QStringLiteral("queue counts"), counts);
    }
    m_cancelled.store(true);
    return true;
}

void PLCompositedFrameProducer::drain()
{
    if (m_productionLoopHasStarted.load()) {
        m_list->emptyUntil(m_productionLoopHasStopped);
        MV_ASSERT(m_productionLoopHasStopped.load() == true);
        if (m_flatteningQueue) {
            MVLog(6, "Waiting on flattening queue to finish (%lu).", static_cast<unsigned long>(m_flatteningQueue->operationCount()));
            m_flatteningQueue->waitUntilAllOperationsAreFinished();
        }
        if (m_decompressionQueue) {
            MVLog(6, "Waiting on decompression queue to finish (%lu).",
                  static_cast<unsigned long>(m_decompressionQueue->operationCount()));
            m_decompressionQueue->waitUntilAllOperationsAreFinished();
        }
        MVLog(6, "Waiting on compositing queue to finish (%lu).", static_cast<unsigned long>(m_compositingQueue->operationCount()));
        m_compositingQueue->waitUntilAllOperationsAreFinished();
        MVLog(6, "Waiting on output queue to finish (%lu).", static_cast<unsigned long>(m_outputQueue->operationCount()));
        m_outputQueue->waitUntilAllOperationsAreFinished();
        MVLog(6, "Empty composited frame list.");
        m_list->empty();
    }
    MVLog(6, "PLCompositedFrameProducer draining is done.");
}

void PLCompositedFrameProducer::tickleTheOperations()
{
    for (const auto& operation : m_outputQueue->operations())
        if (auto waiting = std::dynamic_pointer_cast<PLCFPActiveWaitOperation>(operation))
            waiting->tickle();
}

void PLCompositedFrameProducer::detailedDebug() const
{
    MVLogString(5, QStringLiteral("PLCompositedFrameProducer: cancelled %1, end %2, started %3, stopped %4, error %5")
                       .arg(int(m_cancelled.load()))
                       .arg(int(m_reachedEndOfMovie.load()))
                       .arg(int(m_productionLoopHasStarted.load()))
                       .arg(int(m_productionLoopHasStopped.load()))
                       .arg(error().description()));
    m_list->detailedDebug();
}
