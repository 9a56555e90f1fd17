#pragma once

#include "app/export/encoders/PLFrameEncoderOperations.h"

#include <QVariantMap>

#include <memory>
#include <vector>

// Compresses one export in groups of pictures, alternately in two sessions, from one source: at most two
// groups are in flight and the groups are delivered in order. Each group starts with a key frame and is
// encoded on its own, so the stream cuts cleanly between groups. Nothing in the application creates it.
class PLConcurrentFrameEncoder : public PLFrameEncoder
{
public:
    static constexpr int kDefaultKeyFrameInterval = 30;
    static constexpr int kNumberOfVideoCompressionSessions = 2;

    static std::unique_ptr<PLConcurrentFrameEncoder> create(const std::shared_ptr<PLCompositedFrameProducer>& producer,
                                                            const QVariantMap& settings, platform::Error* error);
    static std::unique_ptr<PLConcurrentFrameEncoder> create(PLFrameEncoderMovie movie, const QVariantMap& settings,
                                                            platform::Error* error);
    ~PLConcurrentFrameEncoder() override;

    using PLFrameEncoder::consume;
    std::shared_ptr<platform::SampleBuffer> consume(std::shared_ptr<XRCompositedFrame>* frame) override;
    void cancel() override;
    PLEncodedVideoFormatRef format() const override;

    std::uint64_t totalNumberOfFrames() const { return m_totalNumberOfFrames; }
    std::uint64_t numberOfGOPs() const { return m_numberOfGOPs; }
    std::uint64_t keyFrameInterval() const { return m_keyframeInterval; }

private:
    PLConcurrentFrameEncoder() = default;
    void makeOperations();
    void stopAll();

    PLFrameEncoderMovie m_movie;
    std::uint32_t m_codec = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    PLVideoCompressionSession::Properties m_encoderProperties;
    std::uint64_t m_totalNumberOfFrames = 0;
    std::uint64_t m_numberOfGOPs = 0;
    std::uint64_t m_keyframeInterval = 0;
    bool m_hasMadeOperations = false;
    std::vector<std::shared_ptr<PLVideoCompressionSession>> m_vcSessions;
    std::vector<std::shared_ptr<platform::Operation>> m_operations;
    platform::OperationQueue m_producerQueue;
    platform::OperationQueue m_compressionQueue;
    platform::OperationQueue m_outputGroupsQueue;
    std::shared_ptr<PLFrameEncoderFrameQueue> m_unifiedOutputGroup =
        std::make_shared<PLFrameEncoderFrameQueue>(QStringLiteral("Concurrent unified output"));
    bool m_ended = false;
};
