#include "app/export/encoders/PLSplitFrameEncoder.h"

#include "app/export/encoders/PLSerialFrameEncoder.h"
#include "platform/Log.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

using platform::Error;
using platform::MediaTime;

namespace {

// The consumer's wait for a sample is ended at once by a sample, the end of data and a failure; this only bounds
// it should a failure come by another way.
constexpr auto kFailureCheckInterval = std::chrono::milliseconds(100);

}  // namespace

std::unique_ptr<PLSplitFrameEncoder> PLSplitFrameEncoder::create(const std::shared_ptr<PLCompositedFrameProducer>& producer,
                                                                 const QVariantMap& settings, Error* error)
{
    return create(PLFrameEncoderMovie::forProducer(producer), settings, error);
}

std::unique_ptr<PLSplitFrameEncoder> PLSplitFrameEncoder::create(PLFrameEncoderMovie movie, const QVariantMap& settings,
                                                                 Error* error, std::uint64_t numberOfSplits,
                                                                 const QString& siloFolder)
{
    std::unique_ptr<PLSplitFrameEncoder> encoder(new PLSplitFrameEncoder());
    encoder->m_movie = std::move(movie);
    encoder->m_numberOfSplits = std::max<std::uint64_t>(1, numberOfSplits);
    if (!PLSerialFrameEncoder::sessionPropertiesFromSettings(settings, &encoder->m_codec, &encoder->m_outputWidth,
                                                             &encoder->m_outputHeight, &encoder->m_encoderProperties,
                                                             error))
        return nullptr;
    encoder->m_keyframeInterval = std::uint64_t(encoder->m_encoderProperties.maxKeyFrameInterval);
    encoder->setTimescale(encoder->m_encoderProperties.timescale);
    encoder->setFrameDuration(encoder->m_encoderProperties.frameDuration);
    for (std::uint64_t i = 0; i < encoder->m_numberOfSplits; ++i) {
        PLVideoCompressionSession::Properties properties = encoder->m_encoderProperties;
        auto session = PLSerialFrameEncoder::createVideoCompressionSession(
            encoder->m_codec, encoder->m_outputWidth, encoder->m_outputHeight, &properties, error);
        if (!session)
            return nullptr;
        encoder->m_vcSessions.push_back(std::move(session));
        if (i > 0) {
            auto silo = PLFrameSilo::create(siloFolder, error);
            if (!silo)
                return nullptr;
            encoder->m_silos.push_back(std::move(silo));
        } else {
            encoder->m_silos.push_back(nullptr);
        }
    }
    encoder->m_outputGroupsQueue.setMaxConcurrentOperationCount(1);
    encoder->m_unifiedOutputQueue = std::make_shared<SampleBufferQueue>();
    return encoder;
}

PLSplitFrameEncoder::~PLSplitFrameEncoder()
{
    stopAll();
}

PLEncodedVideoFormatRef PLSplitFrameEncoder::format() const
{
    return m_vcSessions.empty() ? nullptr : m_vcSessions.front()->format();
}

bool PLSplitFrameEncoder::makeOperations()
{
    m_hasMadeOperations = true;
    const std::int32_t timescale = this->timescale();
    const std::int64_t duration = this->frameDuration();
    const MediaTime frameDuration(duration, timescale);
    m_totalNumberOfFrames = m_movie.frameCount(timescale, duration);
    const std::uint64_t splits = m_totalNumberOfFrames < m_numberOfSplits ? 1 : m_numberOfSplits;
    const std::uint64_t perSplit = m_totalNumberOfFrames / splits;
    MVLog(kMVLogLevelDetail, "Movie is %d frames long in %d groups", int(m_totalNumberOfFrames), int(splits));

    // The consumer waits on the output queue; a failure wakes it there.
    auto failure = [status = m_failureStatus, queue = m_unifiedOutputQueue](std::int32_t code) {
        std::int32_t expected = 0;
        status->compare_exchange_strong(expected, code ? code : kVTVideoEncoderMalfunctionErr);
        queue->wakeWaiters();
    };
    std::shared_ptr<platform::Operation> previousOutput;
    for (std::uint64_t i = 0; i < splits; ++i) {
        const std::uint64_t first = i * perSplit;
        const std::uint64_t count = i + 1 == splits ? m_totalNumberOfFrames - first : perSplit;
        std::shared_ptr<PLFrameEncoderFrameSource> source = m_movie.source;
        if (i > 0) {
            Error error;
            source = m_movie.openSourceAt ? m_movie.openSourceAt(double(first) * duration / timescale, &error) : nullptr;
            if (!source) {
                setError(error.isNull() ? malfunctionError(kVTVideoEncoderMalfunctionErr) : error);
                return false;
            }
        }
        m_producers.push_back(source);
        auto producer = std::make_shared<PLFrameEncoderProducerOperation>(
            source, count, MediaTime(std::int64_t(first) * duration, timescale), frameDuration);
        auto compress = std::make_shared<PLFrameEncoderCompressOperation>(m_vcSessions[i], producer->frameQueue(),
                                                                          timescale, duration);
        m_operations.push_back(producer);
        m_operations.push_back(compress);
        m_concurrentQueue.addOperation(producer);
        m_concurrentQueue.addOperation(compress);
        std::shared_ptr<platform::Operation> output;
        if (i == 0) {
            output = std::make_shared<PLFrameEncoderQueueTransferOperation>(compress->outputFrameQueue(),
                                                                            m_unifiedOutputQueue, failure);
        } else {
            auto append = std::make_shared<PLFrameEncoderSiloAppendOperation>(compress->outputFrameQueue(),
                                                                              m_silos[i], failure);
            m_operations.push_back(append);
            m_concurrentQueue.addOperation(append);
            output = std::make_shared<PLFrameEncoderSiloRetrieveOperation>(m_silos[i], m_unifiedOutputQueue);
            output->addDependency(previousOutput);
        }
        m_operations.push_back(output);
        m_outputGroupsQueue.addOperation(output);
        previousOutput = output;
    }
    auto end = platform::Operation::create([queue = m_unifiedOutputQueue] { queue->markEndOfData(); });
    end->addDependency(previousOutput);
    m_operations.push_back(end);
    m_outputGroupsQueue.addOperation(end);
    return true;
}

std::shared_ptr<platform::SampleBuffer> PLSplitFrameEncoder::consume(std::shared_ptr<XRCompositedFrame>* frame)
{
    if (frame)
        frame->reset();
    if (m_ended)
        return nullptr;
    if (!m_hasMadeOperations && !makeOperations()) {
        m_ended = true;
        stopAll();
        return nullptr;
    }
    for (;;) {
        if (const std::int32_t status = m_failureStatus->load(); status != 0) {
            setError(malfunctionError(status));
            break;
        }
        if (auto buffer = m_unifiedOutputQueue->dequeueWaitingForBuffer(kFailureCheckInterval))
            return buffer;
        if (m_unifiedOutputQueue->isAtEndOfData())
            break;
    }
    m_ended = true;
    MVLog(kMVLogLevelDetail, "Did reach end in PLSplitFrameEncoder");
    stopAll();
    return nullptr;
}

void PLSplitFrameEncoder::cancel()
{
    stopAll();
}

void PLSplitFrameEncoder::stopAll()
{
    if (!PLCancelFrameEncoderOperations(m_operations))
        return;
    for (const auto& producer : m_producers)
        if (producer)
            producer->setCancelled(true);
    for (const auto& silo : m_silos)
        if (silo)
            silo->markEndOfData();
    m_unifiedOutputQueue->markEndOfData();
    // A full output queue holds the transfer back: drain it. Its end of data is marked, so nothing enters it again
    // and a transfer waiting for room gives up at once.
    while (m_unifiedOutputQueue->dequeue()) {
    }
    for (const auto& operation : m_operations)
        operation->waitUntilFinished();
}
