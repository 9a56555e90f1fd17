#pragma once

#include "app/store/pools/XRBufferPool.h"
#include "app/store/codec/XRFrameCompressor.h"
#include "app/store/codec/XRVTCompressionSession.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"

#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The compressor of version-4 recordings: every captured frame goes through a video compression session (H.264,
// HEVC or ProRes 4444) and comes back, on the session's thread, as a version-4 frame record in a pooled buffer:
// timestamp, capture rectangle, key-frame flag, has-sample byte, then codec type, size, the format description's
// extensions and the sample's attachments (binary property lists, each after its u32 length) and the sample.
//
// Every frame given to compressFrame() gets its completion exactly once, with a compressed frame or, for a frame
// that was dropped or could not be compressed, with none, so the frame-writing pipeline never waits for ever.
// A failure that ends the recording's video (an encoder error, an encoder that stops taking frames, a frame
// whose time runs backwards) is handed to the failure handler once; from then on frames complete with none.
//
// compressFrame() is called from one thread at a time, in frame order (the pipeline's serial compression
// queue); completeFrames() once, after the last frame.
class XRVTFrameCompressor : public XRFrameCompressor
{
public:
    static constexpr std::size_t kRecordBufferSize = 1024;
    static constexpr std::int32_t kTimescale = 30000;
    static constexpr std::uint64_t kHighWaterMark = 20;  // frames in the session; past it submitters wait
    static constexpr std::int64_t kAverageBitRate = 200000000;
    static inline const QString AVFoundationErrorDomain = QStringLiteral("AVFoundationErrorDomain");

    // initWithCodec:options:width:height:targetFrameRate:error: null with the session's error (set up, properties
    // or preparing) when no session can be made for the codec and size.
    static std::unique_ptr<XRVTFrameCompressor> create(std::uint32_t codec, const QVariantMap& options,
                                                       std::uint32_t width, std::uint32_t height,
                                                       double targetFrameRate, platform::Error* error);
    // The session properties for a codec and frame rate (the key-frame interval is the rate, at least 60).
    static QVariantMap encoderPropertiesFor(std::uint32_t codec, double targetFrameRate);
    ~XRVTFrameCompressor() override;

    void compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                       CompletionHandler completionHandler) override;
    bool compressesConcurrently() const override { return false; }
    // Builds the record of one output sample (null: a frame stored without sample). Null when the record cannot
    // be made.
    XRCompressedFrameRef makeCompressedFrame(const XRRawVideoFrame& frame, bool includeVideo,
                                             const XRVTSample* sample);
    // Waits until every submitted frame has completed, then ends the session.
    void completeFrames() override;

    std::uint64_t numFramesInFlight() const;

    // Called once, on whichever thread noticed the failure; the screen recorder stops the recording with it.
    void setFailureHandler(FailureHandler handler) override;
    std::optional<platform::Error> failure() const;

    std::uint32_t codec() const { return m_codec; }
    const QVariantMap& encoderProperties() const { return m_encoderProperties; }
    XRVTCompressionSession* session() const { return m_session.get(); }

    // The high-water wait's warning and give-up times (5 s and 60 s).
    void setHighWaterTimeouts(std::chrono::milliseconds warnAfter, std::chrono::milliseconds failAfter);

private:
    XRVTFrameCompressor(std::uint32_t codec, const QVariantMap& options, std::uint32_t width, std::uint32_t height,
                        double targetFrameRate);
    bool handleHighwater();
    void frameLeftSession();
    void fail(const QString& reason, const std::optional<platform::Error>& underlying = std::nullopt);
    QByteArray serializedExtensions(const XRVTFormatDescriptionRef& description);
    QByteArray serializedAttachments(const XRVTSample::Attachments& attachments);

    const std::uint32_t m_codec;
    QVariantMap m_encoderProperties;
    std::unique_ptr<XRVTCompressionSession> m_session;
    std::shared_ptr<XRBufferPool> m_compressedFrameBufferPool;
    const bool m_useHighestQuality = true;
    platform::MediaTime m_frameTime = platform::MediaTime::zero();  // the compression queue only

    mutable std::mutex m_numFramesLock;  // guards the fields below
    std::condition_variable m_numFramesChanged;
    std::uint64_t m_numberOfFramesInFlight = 0;
    std::chrono::milliseconds m_warnAfter{5000};
    std::chrono::milliseconds m_failAfter{60000};
    std::optional<platform::Error> m_failure;
    FailureHandler m_failureHandler;

    std::mutex m_cacheMutex;  // guards the serialised property lists; taken on the session's thread
    XRVTFormatDescriptionRef m_cachedDescription;
    QByteArray m_cachedExtensions;
    std::vector<std::pair<XRVTSample::Attachments, QByteArray>> m_cachedAttachments;
};
