#pragma once

#include "app/export/encoders/PLFrameEncoder.h"
#include "app/export/encoders/PLFrameEncoderFrameQueue.h"
#include "app/export/encoders/PLFrameSilo.h"
#include "app/export/encoders/PLVideoCompressionSession.h"
#include "app/store/pools/SampleBufferQueue.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The pieces the alternative frame encoders are built from. Each operation moves entries from one queue to the
// next and always ends its output with the end marker, also when it fails or is cancelled while it runs, so a
// later operation never waits for ever. closeOutput() appends that marker from outside, for operations that
// were cancelled before they started.

// Cancels the operations and closes the outputs of the producers and compressors among them, so that every
// waiting operation hears an end: cancelled ones never start, running ones see their input end. False, and
// nothing done, when none of them still runs.
bool PLCancelFrameEncoderOperations(const std::vector<std::shared_ptr<platform::Operation>>& operations);

// Takes up to `numberOfFrames` frames from the source; frame i gets frame time firstFrameTime + i × duration.
class PLFrameEncoderProducerOperation : public platform::Operation
{
public:
    PLFrameEncoderProducerOperation(std::shared_ptr<PLFrameEncoderFrameSource> producer, std::uint64_t numberOfFrames,
                                    platform::MediaTime firstFrameTime, platform::MediaTime frameDuration);
    const std::shared_ptr<PLFrameEncoderFrameQueue>& frameQueue() const { return m_frameQueue; }
    void closeOutput() { m_frameQueue->appendEntry(nullptr); }

protected:
    void main() override;

private:
    std::shared_ptr<PLFrameEncoderFrameQueue> m_frameQueue;
    std::shared_ptr<PLFrameEncoderFrameSource> m_producer;
    std::uint64_t m_numberOfFrames;
    platform::MediaTime m_firstFrameTime;
    platform::MediaTime m_frameDuration;
};

// Compresses the entries of its input in one session; the first as a key frame. Each packet's entry carries
// the frame, the sample and status 0; a failure gives one entry with the status and ends the output.
class PLFrameEncoderCompressOperation : public platform::Operation
{
public:
    // `timescale` and `frameDuration`: the consumer's grid for the samples' times.
    PLFrameEncoderCompressOperation(std::shared_ptr<PLVideoCompressionSession> session,
                                    std::shared_ptr<PLFrameEncoderFrameQueue> inputFrameQueue, std::int32_t timescale,
                                    std::int64_t frameDuration);
    const std::shared_ptr<PLFrameEncoderFrameQueue>& outputFrameQueue() const { return m_outputFrameQueue; }
    void closeOutput() { m_outputFrameQueue->appendEntry(nullptr); }

protected:
    void main() override;

private:
    std::shared_ptr<PLVideoCompressionSession> m_session;
    std::shared_ptr<PLFrameEncoderFrameQueue> m_inputFrameQueue;
    std::shared_ptr<PLFrameEncoderFrameQueue> m_outputFrameQueue;
    std::int32_t m_timescale;
    std::int64_t m_frameDuration;
};

// Moves entries (not the end marker) into a frame queue as they are, or into a sample-buffer queue as their
// samples, retrying every 10 ms while it is full. An entry with a failure status goes to `failure` and ends
// the transfer.
class PLFrameEncoderQueueTransferOperation : public platform::Operation
{
public:
    using FailureHandler = std::function<void(std::int32_t status)>;
    PLFrameEncoderQueueTransferOperation(std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue,
                                         std::shared_ptr<PLFrameEncoderFrameQueue> outputQueue);
    PLFrameEncoderQueueTransferOperation(std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue,
                                         std::shared_ptr<SampleBufferQueue> outputBufferQueue, FailureHandler failure);

protected:
    void main() override;

private:
    std::shared_ptr<PLFrameEncoderFrameQueue> m_inputQueue;
    std::shared_ptr<PLFrameEncoderFrameQueue> m_outputQueue;
    std::shared_ptr<SampleBufferQueue> m_outputSampleBufferQueue;
    FailureHandler m_failure;
};

// Adds every entry's sample to the silo, then marks its end of data.
class PLFrameEncoderSiloAppendOperation : public platform::Operation
{
public:
    using FailureHandler = std::function<void(std::int32_t status)>;
    PLFrameEncoderSiloAppendOperation(std::shared_ptr<PLFrameEncoderFrameQueue> inputQueue,
                                      std::shared_ptr<PLFrameSilo> silo, FailureHandler failure);

protected:
    void main() override;

private:
    std::shared_ptr<PLFrameEncoderFrameQueue> m_inputQueue;
    std::shared_ptr<PLFrameSilo> m_silo;
    FailureHandler m_failure;
};

// Delivers the silo's samples to the queue as they become available, until the silo's end.
class PLFrameEncoderSiloRetrieveOperation : public platform::Operation
{
public:
    PLFrameEncoderSiloRetrieveOperation(std::shared_ptr<PLFrameSilo> silo, std::shared_ptr<SampleBufferQueue> bufferQueue);

protected:
    void main() override;

private:
    std::shared_ptr<PLFrameSilo> m_silo;
    std::shared_ptr<SampleBufferQueue> m_outputQueue;
};

// Enqueues into a sample-buffer queue, waiting while it is full; false once `stop` says so or on another failure.
bool PLEnqueueWaitingWhileFull(SampleBufferQueue& queue, const std::shared_ptr<platform::SampleBuffer>& buffer,
                               const platform::Operation& operation);
