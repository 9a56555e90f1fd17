#include "app/store/video/XRFrameWritingPipeline.h"

#include "platform/DispatchQueue.h"
#include "platform/DispatchSemaphore.h"

#include <cmath>
#include <mutex>

struct XRFrameWritingPipeline::State {
    CompressionBlock compressionBlock;
    CompressionBlock unchangedFrameCompressionBlock;
    AsyncCompressionBlock asyncCompressionBlock;
    WritingBlock writingBlock;
    platform::DispatchQueue compressQueue;
    platform::DispatchQueue writeQueue;

    mutable std::mutex infoLock;  // guards the four counters, and nothing else
    std::int64_t framesInPipeline = 0;
    std::int64_t compressTimeCost = 0;
    std::int64_t compressMemoryCost = 0;
    std::int64_t writeCost = 0;

    // Held while addFrame writes a frame itself, so that waitUntilFinished also waits for that one.
    std::mutex callingThreadWriteLock;
};

// Shared by one frame's compression and writing tasks.
struct XRFrameWritingPipeline::FrameTask {
    platform::DispatchSemaphore compressed{0};
    XRCompressedFrameRef compressedFrame;  // set before `compressed` is signalled, read after
    std::int64_t pixelArea = 0;
    std::int64_t memoryCost = 0;
};

XRFrameWritingPipeline::XRFrameWritingPipeline() : m_state(std::make_shared<State>()) {}

XRFrameWritingPipeline::~XRFrameWritingPipeline() = default;

std::unique_ptr<XRFrameWritingPipeline> XRFrameWritingPipeline::createWithCompressionBlock(CompressionBlock compression,
                                                                                           WritingBlock writing)
{
    std::unique_ptr<XRFrameWritingPipeline> pipeline(new XRFrameWritingPipeline);
    State& state = *pipeline->m_state;
    state.compressionBlock = std::move(compression);
    state.writingBlock = std::move(writing);
    state.compressQueue = platform::DispatchQueue::global();
    state.writeQueue = platform::DispatchQueue(QString::fromLatin1(kWriteQueueLabel));
    return pipeline;
}

std::unique_ptr<XRFrameWritingPipeline> XRFrameWritingPipeline::createWithAsyncCompressionBlock(
    AsyncCompressionBlock compression, WritingBlock writing, bool concurrently)
{
    std::unique_ptr<XRFrameWritingPipeline> pipeline(new XRFrameWritingPipeline);
    State& state = *pipeline->m_state;
    state.asyncCompressionBlock = std::move(compression);
    state.writingBlock = std::move(writing);
    state.compressQueue = concurrently ? platform::DispatchQueue::global()
                                       : platform::DispatchQueue(QString::fromLatin1(kCompressQueueLabel));
    state.writeQueue = platform::DispatchQueue(QString::fromLatin1(kWriteQueueLabel));
    return pipeline;
}

std::int64_t XRFrameWritingPipeline::pixelArea(const XRRawVideoFrame& frame)
{
    if (frame.usesDirtyRects()) {
        std::int64_t area = 0;
        for (const QRectF& rect : frame.dirtyRectsWithinBuffer())
            area = std::int64_t(std::trunc(double(area) + rect.width() * rect.height()));
        return area;
    }
    const platform::PixelBufferRef& buffer = frame.pixelBuffer();
    return buffer ? std::int64_t(buffer->width()) * buffer->height() : 0;
}

void XRFrameWritingPipeline::setUnchangedFrameCompressionBlock(CompressionBlock compression)
{
    m_state->unchangedFrameCompressionBlock = std::move(compression);
}

bool XRFrameWritingPipeline::writeOnCallingThread(const std::shared_ptr<XRRawVideoFrame>& frame)
{
    State& state = *m_state;
    {
        // Nothing in flight: no write task is queued or running, and none can be queued meanwhile, since frames
        // are added one at a time. The frame counts as in the pipeline while it is written, like any other.
        std::lock_guard lock(state.infoLock);
        if (state.framesInPipeline != 0)
            return false;
        state.framesInPipeline = 1;
    }
    {
        std::lock_guard writing(state.callingThreadWriteLock);
        if (XRCompressedFrameRef compressedFrame = state.unchangedFrameCompressionBlock(frame))
            state.writingBlock(compressedFrame);
    }
    std::lock_guard lock(state.infoLock);
    state.framesInPipeline -= 1;
    return true;
}

void XRFrameWritingPipeline::addFrame(std::shared_ptr<XRRawVideoFrame> frame)
{
    const std::shared_ptr<State> state = m_state;
    if (state->unchangedFrameCompressionBlock && frame->usesDirtyRects() && frame->numberOfDirtyRects() == 0 &&
        writeOnCallingThread(frame))
        return;
    auto task = std::make_shared<FrameTask>();
    if (const platform::PixelBufferRef& buffer = frame->pixelBuffer())
        task->memoryCost = std::int64_t(buffer->bytesPerRow()) * buffer->height();
    task->pixelArea = pixelArea(*frame);

    auto completion = [state, task](XRCompressedFrameRef compressedFrame) {
        {
            std::lock_guard lock(state->infoLock);
            state->writeCost += compressedFrame && compressedFrame->buffer()
                                    ? std::int64_t(compressedFrame->buffer()->usedSize()) : 0;
            state->compressTimeCost -= task->pixelArea;
            state->compressMemoryCost -= task->memoryCost;
        }
        task->compressedFrame = std::move(compressedFrame);
        task->compressed.signal();
    };
    if (state->asyncCompressionBlock) {
        state->compressQueue.async([state, frame, completion]() {
            state->asyncCompressionBlock(frame, completion);
        });
    } else {
        state->compressQueue.async([state, frame, completion]() {
            completion(state->compressionBlock(frame));
        });
    }
    // Compression may already have booked its end: the counters can dip for a moment, and are right once both
    // bookings are done.
    {
        std::lock_guard lock(state->infoLock);
        state->framesInPipeline += 1;
        state->compressTimeCost += task->pixelArea;
        state->compressMemoryCost += task->memoryCost;
    }
    state->writeQueue.async([state, task]() {
        task->compressed.wait();
        if (XRCompressedFrameRef compressedFrame = std::move(task->compressedFrame)) {
            state->writingBlock(compressedFrame);
            std::lock_guard lock(state->infoLock);
            state->writeCost -= compressedFrame->buffer() ? std::int64_t(compressedFrame->buffer()->usedSize()) : 0;
        }
        std::lock_guard lock(state->infoLock);
        state->framesInPipeline -= 1;
    });
}

void XRFrameWritingPipeline::waitUntilFinished()
{
    m_state->writeQueue.sync([] {});
    std::lock_guard writing(m_state->callingThreadWriteLock);
}

std::int64_t XRFrameWritingPipeline::framesInPipeline() const
{
    std::lock_guard lock(m_state->infoLock);
    return m_state->framesInPipeline;
}

std::int64_t XRFrameWritingPipeline::compressTimeCost() const
{
    std::lock_guard lock(m_state->infoLock);
    return m_state->compressTimeCost;
}

std::int64_t XRFrameWritingPipeline::compressMemoryCost() const
{
    std::lock_guard lock(m_state->infoLock);
    return m_state->compressMemoryCost;
}

std::int64_t XRFrameWritingPipeline::writeCost() const
{
    std::lock_guard lock(m_state->infoLock);
    return m_state->writeCost;
}
