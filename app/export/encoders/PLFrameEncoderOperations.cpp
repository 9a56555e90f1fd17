#include "app/export/encoders/PLFrameEncoderOperations.h"

#include "platform/BufferQueue.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using platform::MediaTime;

namespace {

// How long a full queue is waited on before the operation looks again whether it was cancelled; room, the end of
// data and a reset end the wait at once.
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(50);

}  // namespace

bool PLEnqueueWaitingWhileFull(SampleBufferQueue& queue, const std::shared_ptr<platform::SampleBuffer>& buffer,
                               const platform::Operation& operation)
{
    for (auto status = queue.enqueue(buffer);;) {
        if (status == 0)
            return true;
        if (status != platform::BufferQueue::kQueueIsFull || operation.isCancelled()) {
            if (status != platform::BufferQueue::kQueueIsFull)
                MVLog(kMVLogLevelError, "sample buffer queue refused a sample: %d", int(status));
            return false;
        }
        platform::DispatchWorkerPool::BlockingScope blocking;
        status = queue.enqueueWaitingForRoom(buffer, kCancelCheckInterval);
    }
}

PLFrameEncoderProducerOperation::PLFrameEncoderProducerOperation(std::shared_ptr<PLFrameEncoderFrameSource> producer,
                                                                 std::uint64_t numberOfFrames, MediaTime firstFrameTime,
                                                                 MediaTime frameDuration)
    : m_frameQueue(std::make_shared<PLFrameEncoderFrameQueue>(QStringLiteral("producerOp._frameQueue"))),
      m_producer(std::move(producer)), m_numberOfFrames(numberOfFrames), m_firstFrameTime(firstFrameTime),
      m_frameDuration(frameDuration)
{
    setName(QStringLiteral("PLEncoderProducerOp"));
}

void PLFrameEncoderProducerOperation::main()
{
    MediaTime time = m_firstFrameTime;
    for (std::uint64_t i = 0; i < m_numberOfFrames && !isCancelled() && !m_producer->isCancelled(); ++i) {
        auto frame = m_producer->consume();
        if (!frame)
            break;
        m_frameQueue->appendEntry(std::make_shared<PLFrameEncoderEncodedEntry>(0, std::move(frame), nullptr, time));
        time += m_frameDuration;
    }
    m_frameQueue->appendEntry(nullptr);
}

PLFrameEncoderCompressOperation::PLFrameEncoderCompressOperation(std::shared_ptr<PLVideoCompressionSession> session,
                                                                 std::shared_ptr<PLFrameEncoderFrameQueue> inputFrameQueue,
                                                                 std::int32_t timescale, std::int64_t frameDuration)
    : m_session(std::move(session)), m_inputFrameQueue(std::move(inputFrameQueue)),
      m_outputFrameQueue(std::make_shared<PLFrameEncoderFrameQueue>(QStringLiteral("compressOp._outputFrameQueue"))),
      m_timescale(timescale), m_frameDuration(frameDuration)
{
    setName(QStringLiteral("PLEncoderCompressOp"));
}

void PLFrameEncoderCompressOperation::main()
{
    const std::int64_t sessionDuration = m_frameDuration;
    std::deque<PLFrameEncoderEncodedEntryRef> inFlight;
    bool failed = false;
    const auto fail = [&](int status) {
        if (!failed)
            m_outputFrameQueue->appendEntry(std::make_shared<PLFrameEncoderEncodedEntry>(
                status ? status : PLFrameEncoder::kVTVideoEncoderMalfunctionErr, nullptr, nullptr, MediaTime()));
        failed = true;
    };
    const PLVideoCompressionSession::OutputHandler handler =
        [&](int status, std::int64_t frameNumber, std::unique_ptr<PLEncodedVideoPacket> packet) {
            if (failed)
                return;
            if (status != 0 || !packet)
                return fail(status);
            PLFrameEncoderEncodedEntryRef entry;
            for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
                if ((*it)->frameTime().value() / m_frameDuration == frameNumber) {
                    entry = std::move(*it);
                    inFlight.erase(it);
                    break;
                }
            }
            if (!entry)
                entry = std::make_shared<PLFrameEncoderEncodedEntry>();
            entry->setSampleBuffer(PLMakeEncodedSampleBuffer(std::move(packet), frameNumber, sessionDuration,
                                                             m_timescale, m_frameDuration));
            entry->setFrameTime(entry->sampleBuffer()->presentationTimeStamp());
            entry->setStatus(0);
            m_outputFrameQueue->appendEntry(std::move(entry));
        };
    // A session used for an earlier group is opened afresh, so this group stands alone.
    if (m_session->isCompleted()) {
        if (const int rc = m_session->restart(); rc != 0)
            fail(rc);
    }
    bool first = true;
    while (!failed) {
        PLFrameEncoderEncodedEntryRef entry = m_inputFrameQueue->popFrame();
        if (!entry || isCancelled())
            break;
        if (entry->status() != 0 || !entry->frame() || !entry->frame()->pixelBuffer()) {
            fail(entry->status() ? entry->status() : PLVideoCompressionSession::kVTParameterErr);
            break;
        }
        const std::int64_t frameNumber = entry->frameTime().convertScale(m_timescale).value() / m_frameDuration;
        entry->setFrameTime(MediaTime(frameNumber * m_frameDuration, m_timescale));
        inFlight.push_back(entry);
        const int rc = m_session->encodeFrame(entry->frame()->pixelBuffer(), handler, first, frameNumber);
        first = false;
        if (rc != 0) {
            MVLog(kMVLogLevelError, "VTCompressionSessionEncodeFrame failed: %d", rc);
            fail(rc);
        }
    }
    if (!failed && !isCancelled()) {
        if (const int rc = m_session->completeFrames(handler); rc != 0)
            fail(rc);
    }
    m_outputFrameQueue->appendEntry(nullptr);
}

PLFrameEncoderQueueTransferOperation::PLFrameEncoderQueueTransferOperation(
    std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue, std::shared_ptr<PLFrameEncoderFrameQueue> outputQueue)
    : m_inputQueue(std::move(inputQueue)), m_outputQueue(std::move(outputQueue))
{
    setName(QStringLiteral("PLFrameEncoderQueueTransferOperation"));
}

PLFrameEncoderQueueTransferOperation::PLFrameEncoderQueueTransferOperation(
    std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue, std::shared_ptr<SampleBufferQueue> outputBufferQueue,
    FailureHandler failure)
    : m_inputQueue(std::move(inputQueue)), m_outputSampleBufferQueue(std::move(outputBufferQueue)),
      m_failure(std::move(failure))
{
    setName(QStringLiteral("PLFrameEncoderQueueTransferOperation"));
}

void PLFrameEncoderQueueTransferOperation::main()
{
    while (PLFrameEncoderEncodedEntryRef entry = m_inputQueue->popFrame()) {
        if (isCancelled())
            return;
        if (m_outputQueue) {
            const bool failure = entry->status() != 0;
            m_outputQueue->appendEntry(std::move(entry));
            if (failure)
                return;
            continue;
        }
        if (entry->status() != 0) {
            if (m_failure)
                m_failure(entry->status());
            return;
        }
        if (entry->sampleBuffer() && !PLEnqueueWaitingWhileFull(*m_outputSampleBufferQueue, entry->sampleBuffer(), *this))
            return;
    }
}

PLFrameEncoderSiloAppendOperation::PLFrameEncoderSiloAppendOperation(std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue,
                                                                     std::shared_ptr<PLFrameSilo> silo,
                                                                     FailureHandler failure)
    : m_inputQueue(std::move(inputQueue)), m_silo(std::move(silo)), m_failure(std::move(failure))
{
    setName(QStringLiteral("PLFrameEncoderSiloAppendOperation"));
}

void PLFrameEncoderSiloAppendOperation::main()
{
    while (PLFrameEncoderEncodedEntryRef entry = m_inputQueue->popFrame()) {
        if (isCancelled())
            break;
        if (entry->status() != 0) {
            if (m_failure)
                m_failure(entry->status());
            break;
        }
        if (entry->sampleBuffer() && !m_silo->appendSampleBuffer(entry->sampleBuffer())) {
            if (m_failure)
                m_failure(PLFrameEncoder::kVTVideoEncoderMalfunctionErr);
            break;
        }
    }
    m_silo->markEndOfData();
}

PLFrameEncoderSiloRetrieveOperation::PLFrameEncoderSiloRetrieveOperation(std::shared_ptr<PLFrameSilo> silo,
                                                                         std::shared_ptr<SampleBufferQueue> bufferQueue)
    : m_silo(std::move(silo)), m_outputQueue(std::move(bufferQueue))
{
    setName(QStringLiteral("PLFrameEncoderSiloRetrieveOperation"));
}

void PLFrameEncoderSiloRetrieveOperation::main()
{
    // Shared with the handler, which runs on the silo's queue and may outlive this call by one run.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        MediaTime delivered;  // the end of what has been delivered, exclusive
    };
    auto state = std::make_shared<State>();
    auto silo = m_silo;
    auto output = m_outputQueue;
    m_silo->setBufferAvailableHandler([this, state, silo, output] {
        MVLog(kMVLogLevelInfo, "bufferAvailableHandler");
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
        }
        // Read the end flag first: samples added before it are in the range read next.
        const bool atEnd = silo->isAtEndOfData();
        const PLFrameSilo::TimeRange range = silo->sampleBufferRange();
        bool ok = true;
        if (range.isValid()) {
            const MediaTime from = state->delivered.isValid() ? state->delivered : range.start;
            const MediaTime to = range.end() + MediaTime(1, range.start.timescale());
            if (from < to) {
                ok = silo->enumerateSampleBuffersInRange(from, to, [&](std::shared_ptr<platform::SampleBuffer> sample) {
                    ok = ok && PLEnqueueWaitingWhileFull(*output, sample, *this);
                }) && ok;
                state->delivered = to;
            }
        }
        if (atEnd || !ok || isCancelled()) {
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->done.notify_all();
        }
    });
    {
        platform::DispatchWorkerPool::BlockingScope blocking;
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
    }
    m_silo->setBufferAvailableHandler(nullptr);
}

bool PLCancelFrameEncoderOperations(const std::vector<std::shared_ptr<platform::Operation>>& operations)
{
    bool running = false;
    for (const auto& operation : operations)
        running = running || !operation->isFinished();
    if (!running)
        return false;
    // Last first: a cancelled operation counts as done at once, so cancelling one before the operations that
    // depend on it would start those, uncancelled, while what it waited for still runs (a group's compression on
    // the session the group two before is still using).
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        const auto& operation = *it;
        operation->cancel();
        if (auto* producer = dynamic_cast<PLFrameEncoderProducerOperation*>(operation.get()))
            producer->closeOutput();
        if (auto* compress = dynamic_cast<PLFrameEncoderCompressOperation*>(operation.get()))
            compress->closeOutput();
    }
    return true;
}
