#pragma once

#include "app/export/encoders/PLFrameEncoder.h"
#include "app/export/encoders/PLFrameEncoderFrameQueue.h"
#include "app/export/encoders/PLVideoCompressionSession.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// The frame encoder of every asset-writer export: a production loop on its own thread pulls composited frames
// from the source, compresses them one after another in one compression session and queues one entry per
// packet for the consumer. At most 20 entries wait: the loop then holds back until the consumer takes some;
// if none is taken for 60 s the loop gives up and the stream ends with an error.
//
// The loop starts at the first consume() and always ends with the end marker, whether the frames ran out, the
// source was cancelled or failed, or compression failed; it never starts again.
class PLSerialFrameEncoder : public PLFrameEncoder
{
public:
    static constexpr std::uint64_t kHighWaterMark = 20;
    static constexpr int kHighWaterStepMs = 20;
    static constexpr int kHighWaterWarnSteps = 250;     // about 5 s
    static constexpr int kHighWaterGiveUpSteps = 3000;  // about 60 s

    // `settings` is the asset-writer settings dictionary: "videoSettings" (codec, width, height, colour and
    // compression properties), "frameRate", "prioritizeSpeed", "videoFrameQP". Null with the error: -113 in
    // the application's domain for settings no encoder takes, else the session's creation, property or
    // preparation error ("Tessaro could not start the export.").
    static std::unique_ptr<PLSerialFrameEncoder> create(std::shared_ptr<PLCompositedFrameProducer> producer,
                                                        const QVariantMap& settings, platform::Error* error);
    static std::unique_ptr<PLSerialFrameEncoder> create(std::shared_ptr<PLFrameEncoderFrameSource> source,
                                                        const QVariantMap& settings, platform::Error* error);
    // Cancels the source if the loop still runs, and joins it.
    ~PLSerialFrameEncoder() override;

    using PLFrameEncoder::consume;
    // `frame` gets the times of the sample's frame, without its picture: that was let go once encoded.
    std::shared_ptr<platform::SampleBuffer> consume(std::shared_ptr<XRCompositedFrame>* frame) override;
    void cancel() override;
    PLEncodedVideoFormatRef format() const override;

    std::uint64_t keyFrameInterval() const { return m_keyframeInterval; }
    bool usesBaseFrameQP() const { return m_useBaseFrameQP; }
    std::uint32_t codec() const { return m_codec; }
    std::uint64_t outputWidth() const { return m_outputWidth; }
    std::uint64_t outputHeight() const { return m_outputHeight; }
    // The properties the session was opened with (tests read them).
    const PLVideoCompressionSession::Properties& sessionProperties() const { return m_properties; }

    // How long the loop waits for a full queue to drain before giving up (tests shorten it).
    void setHighWaterGiveUpStepsForTesting(int steps) { m_giveUpSteps = steps; }

    // Reads the settings into session properties; false with the -113 error when they cannot be encoded. Also
    // used by the alternative encoders.
    static bool sessionPropertiesFromSettings(const QVariantMap& settings, std::uint32_t* codec, int* width,
                                              int* height, PLVideoCompressionSession::Properties* properties,
                                              platform::Error* error);
    // A prepared session for the properties, or null with "Tessaro could not start the export." and the
    // failure reason of the step that failed.
    static std::unique_ptr<PLVideoCompressionSession> createVideoCompressionSession(
        std::uint32_t codec, int width, int height, PLVideoCompressionSession::Properties* properties,
        platform::Error* error);

private:
    PLSerialFrameEncoder() = default;
    void asynchronouslyEnqueueProducerFrames();
    void productionLoop();
    bool waitForRoom();
    void appendFailure(std::int32_t status, const QString& reason);

    std::shared_ptr<PLFrameEncoderFrameSource> m_producer;
    std::uint64_t m_outputWidth = 0;
    std::uint64_t m_outputHeight = 0;
    std::uint64_t m_keyframeInterval = 0;
    bool m_useBaseFrameQP = false;
    std::uint64_t m_baseFrameQP = 0;
    std::uint32_t m_codec = 0;
    std::unique_ptr<PLVideoCompressionSession> m_videoCompressionSession;  // the loop's once it runs
    PLVideoCompressionSession::Properties m_properties;
    PLEncodedVideoFormatRef m_format;

    std::mutex m_lock;  // guards the two flags below
    bool m_didReachLastFrame = false;
    bool m_enqueueLoopRunning = false;
    std::thread m_thread;

    PLFrameEncoderFrameQueue m_encodedFrameQueue{QStringLiteral("_encodedFrameQueue")};
    std::atomic<bool> m_cancelled{false};
    int m_giveUpSteps = kHighWaterGiveUpSteps;
};
