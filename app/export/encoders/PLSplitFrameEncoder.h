#pragma once

#include "app/export/encoders/PLFrameEncoderOperations.h"

#include <QVariantMap>

#include <memory>
#include <vector>

// Compresses one export in consecutive parts at once, each with its own source and session: the first part
// goes straight to the consumer, the later ones wait in frame silos until the parts before them have been
// delivered. Nothing in the application creates it; it shares the serial encoder's sessions and settings.
class PLSplitFrameEncoder : public PLFrameEncoder
{
public:
    static constexpr std::uint64_t kDefaultNumberOfSplits = 2;

    static std::unique_ptr<PLSplitFrameEncoder> create(const std::shared_ptr<PLCompositedFrameProducer>& producer,
                                                       const QVariantMap& settings, platform::Error* error);
    // `siloFolder` empty: the temporary folder.
    static std::unique_ptr<PLSplitFrameEncoder> create(PLFrameEncoderMovie movie, const QVariantMap& settings,
                                                       platform::Error* error,
                                                       std::uint64_t numberOfSplits = kDefaultNumberOfSplits,
                                                       const QString& siloFolder = {});
    // Cancels what still runs and waits for it.
    ~PLSplitFrameEncoder() override;

    using PLFrameEncoder::consume;
    // `frame` is always set to null: the silo keeps samples only.
    std::shared_ptr<platform::SampleBuffer> consume(std::shared_ptr<XRCompositedFrame>* frame) override;
    void cancel() override;
    PLEncodedVideoFormatRef format() const override;

    std::uint64_t totalNumberOfFrames() const { return m_totalNumberOfFrames; }

private:
    PLSplitFrameEncoder() = default;
    bool makeOperations();
    void stopAll();

    PLFrameEncoderMovie m_movie;
    std::uint32_t m_codec = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    PLVideoCompressionSession::Properties m_encoderProperties;
    std::uint64_t m_totalNumberOfFrames = 0;
    std::uint64_t m_keyframeInterval = 0;
    bool m_hasMadeOperations = false;
    std::uint64_t m_numberOfSplits = kDefaultNumberOfSplits;
    std::vector<std::shared_ptr<PLFrameEncoderFrameSource>> m_producers;
    std::vector<std::shared_ptr<PLVideoCompressionSession>> m_vcSessions;
    std::vector<std::shared_ptr<PLFrameSilo>> m_silos;
    std::vector<std::shared_ptr<platform::Operation>> m_operations;
    platform::OperationQueue m_concurrentQueue;
    platform::OperationQueue m_outputGroupsQueue;
    std::shared_ptr<SampleBufferQueue> m_unifiedOutputQueue;
    std::shared_ptr<std::atomic<std::int32_t>> m_failureStatus = std::make_shared<std::atomic<std::int32_t>>(0);
    bool m_ended = false;
};
