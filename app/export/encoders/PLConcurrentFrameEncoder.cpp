#include "app/export/encoders/PLConcurrentFrameEncoder.h"

#include "app/export/encoders/PLSerialFrameEncoder.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "platform/Log.h"

#include <chrono>
#include <cmath>
#include <thread>

using platform::Error;
using platform::MediaTime;

std::unique_ptr<PLConcurrentFrameEncoder> PLConcurrentFrameEncoder::create(
    const std::shared_ptr<PLCompositedFrameProducer>& producer, const QVariantMap& settings, Error* error)
{
    return create(PLFrameEncoderMovie::forProducer(producer), settings, error);
}

std::unique_ptr<PLConcurrentFrameEncoder> PLConcurrentFrameEncoder::create(PLFrameEncoderMovie movie,
                                                                           const QVariantMap& settings, Error* error)
{
    std::unique_ptr<PLConcurrentFrameEncoder> encoder(new PLConcurrentFrameEncoder());
    encoder->m_movie = std::move(movie);
    if (!PLSerialFrameEncoder::sessionPropertiesFromSettings(settings, &encoder->m_codec, &encoder->m_outputWidth,
                                                             &encoder->m_outputHeight, &encoder->m_encoderProperties,
                                                             error))
        return nullptr;
    const QVariantMap compression = settings.value(QStringLiteral("videoSettings")).toMap()
                                        .value(PLVideoSettings::AVVideoCompressionPropertiesKey).toMap();
    if (!compression.contains(PLVideoSettings::AVVideoMaxKeyFrameIntervalKey)
        && !compression.contains(PLVideoSettings::AVVideoMaxKeyFrameIntervalDurationKey))
        encoder->m_encoderProperties.maxKeyFrameInterval = kDefaultKeyFrameInterval;
    encoder->m_keyframeInterval = std::uint64_t(encoder->m_encoderProperties.maxKeyFrameInterval);
    encoder->setTimescale(encoder->m_encoderProperties.timescale);
    encoder->setFrameDuration(encoder->m_encoderProperties.frameDuration);
    for (int i = 0; i < kNumberOfVideoCompressionSessions; ++i) {
        PLVideoCompressionSession::Properties properties = encoder->m_encoderProperties;
        auto session = PLSerialFrameEncoder::createVideoCompressionSession(
            encoder->m_codec, encoder->m_outputWidth, encoder->m_outputHeight, &properties, error);
        if (!session)
            return nullptr;
        encoder->m_vcSessions.push_back(std::move(session));
    }
    encoder->m_producerQueue.setMaxConcurrentOperationCount(1);
    encoder->m_compressionQueue.setMaxConcurrentOperationCount(kNumberOfVideoCompressionSessions);
    encoder->m_outputGroupsQueue.setMaxConcurrentOperationCount(1);
    return encoder;
}

PLConcurrentFrameEncoder::~PLConcurrentFrameEncoder()
{
    stopAll();
}

PLEncodedVideoFormatRef PLConcurrentFrameEncoder::format() const
{
    return m_vcSessions.front()->format();
}

void PLConcurrentFrameEncoder::makeOperations()
{
    m_hasMadeOperations = true;
    const std::int32_t timescale = this->timescale();
    const std::int64_t duration = this->frameDuration();
    m_totalNumberOfFrames = m_movie.frameCount(timescale, duration);
    m_numberOfGOPs = std::max<std::uint64_t>(1, (m_totalNumberOfFrames + m_keyframeInterval - 1) / m_keyframeInterval);
    MVLog(kMVLogLevelDetail, "Movie is %d frames long in %d groups", int(m_totalNumberOfFrames), int(m_numberOfGOPs));

    std::vector<std::shared_ptr<platform::Operation>> producers, compressors, transfers;
    for (std::uint64_t i = 0; i < m_numberOfGOPs; ++i) {
        const MediaTime start(std::int64_t(i * m_keyframeInterval) * duration, timescale);
        auto producer = std::make_shared<PLFrameEncoderProducerOperation>(m_movie.source, m_keyframeInterval, start,
                                                                          MediaTime(duration, timescale));
        auto compress = std::make_shared<PLFrameEncoderCompressOperation>(
            m_vcSessions[i % kNumberOfVideoCompressionSessions], producer->frameQueue(), timescale, duration);
        auto transfer = std::make_shared<PLFrameEncoderQueueTransferOperation>(compress->outputFrameQueue(),
                                                                               m_unifiedOutputGroup);
        if (i >= 1) {
            producer->addDependency(producers[i - 1]);
            transfer->addDependency(transfers[i - 1]);
        }
        if (i >= 2) {
            // At most two groups in flight, and a session serves one group at a time.
            producer->addDependency(transfers[i - 2]);
            compress->addDependency(compressors[i - 2]);
        }
        producers.push_back(producer);
        compressors.push_back(compress);
        transfers.push_back(transfer);
    }
    auto end = platform::Operation::create([queue = m_unifiedOutputGroup] { queue->appendEntry(nullptr); });
    end->addDependency(transfers.back());
    for (std::uint64_t i = 0; i < m_numberOfGOPs; ++i) {
        m_operations.insert(m_operations.end(), {producers[i], compressors[i], transfers[i]});
        m_producerQueue.addOperation(producers[i]);
        m_compressionQueue.addOperation(compressors[i]);
        m_outputGroupsQueue.addOperation(transfers[i]);
    }
    m_operations.push_back(end);
    m_outputGroupsQueue.addOperation(end);
}

std::shared_ptr<platform::SampleBuffer> PLConcurrentFrameEncoder::consume(std::shared_ptr<XRCompositedFrame>* frame)
{
    if (frame)
        frame->reset();
    if (m_ended)
        return nullptr;
    if (!m_hasMadeOperations)
        makeOperations();
    for (;;) {
        PLFrameEncoderEncodedEntryRef entry = m_unifiedOutputGroup->popFrame();
        if (entry && entry->status() == 0 && !entry->sampleBuffer())
            continue;
        if (entry && entry->status() == 0) {
            if (frame)
                *frame = entry->frame();
            return entry->sampleBuffer();
        }
        if (entry)
            setError(malfunctionError(entry->status()));
        else
            MVLog(kMVLogLevelDetail, "Did reach end in PLFrameEncoder");
        m_ended = true;
        stopAll();
        return nullptr;
    }
}

void PLConcurrentFrameEncoder::cancel()
{
    stopAll();
}

void PLConcurrentFrameEncoder::stopAll()
{
    if (!PLCancelFrameEncoderOperations(m_operations))
        return;
    if (m_movie.source)
        m_movie.source->setCancelled(true);
    m_unifiedOutputGroup->appendEntry(nullptr);
    for (const auto& operation : m_operations)
        operation->waitUntilFinished();
}
