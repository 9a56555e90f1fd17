#pragma once

#include "platform/DispatchQueue.h"
#include "platform/Error.h"
#include "platform/FFmpeg.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "platform/SampleBuffer.h"

#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct vpx_codec_ctx;
struct vpx_image;

// The payload of a compressed VP8/VP9 sample buffer: one libvpx frame packet, copied out of libvpx's memory.
class VPXEncodedFrame
{
public:
    VPXEncodedFrame(const void* bytes, std::size_t size, bool keyFrame);
    const std::vector<std::uint8_t>& data() const { return m_data; }
    // False for key frames: every other frame decodes against earlier ones.
    bool dependsOnOthers() const { return !m_keyFrame; }
    bool isKeyFrame() const { return m_keyFrame; }

private:
    std::vector<std::uint8_t> m_data;
    bool m_keyFrame;
};

// What libvpx is asked for at one quality setting: the deadline passed with every frame, the speed preset
// (cpu-used) and how a picture is split over threads.
struct VPXEncoderTuning {
    std::uint64_t deadline = 0;
    int cpuUsed = 0;
    unsigned threads = 1;
    int tokenPartitionsLog2 = 0;  // VP8: the picture's rows coded in 1 << n partitions
    int tileColumnsLog2 = 0;      // VP9: 1 << n tile columns
    bool rowMultithreading = false;  // VP9: threads also share the rows of a tile
};

// Turns pixel buffers into VP8 or VP9 frames over libvpx. Frames are queued from any thread, converted to
// I420 (studio range; BT.601 for VP8, BT.709 for VP9) and encoded one by one on the encoder's own serial queue;
// each outcome goes to the output handler on the caller's queue, in order. Its face is that of a compression session: a status,
// information flags and a sample buffer per output.
class VPXEncoder
{
public:
    static constexpr std::uint32_t kCodecVP8 = 0x56503830;  // 'VP80'
    static constexpr std::uint32_t kCodecVP9 = 0x56503930;  // 'VP90'

    static inline const char* const kPropertyKey_Codec = "Codec";
    static inline const char* const kPropertyKey_MaxKeyFrameInterval = "MaxKeyFrameInterval";
    static inline const char* const kPropertyKey_AverageBitRate = "AverageBitRate";
    static inline const char* const kPropertyKey_BitRateStrategy = "BitRateStrategy";
    static inline const char* const kPropertyKey_PrioritizeEncodingSpeedOverQuality =
        "PrioritizeEncodingSpeedOverQuality";
    static inline const char* const kPropertyKey_RealTime = "RealTime";

    static inline const QString kErrorDomain = QStringLiteral("VPXEncoderErrorDomain");

    // Output statuses.
    static constexpr std::int32_t kStatusOK = 0;
    static constexpr std::int32_t kStatusInvalidParameter = -1;
    static constexpr std::int32_t kStatusInvalidated = -2;
    static constexpr std::int32_t kStatusFailed = -3;
    static constexpr std::int32_t kStatusMemory = -4;
    static constexpr std::int32_t kStatusCompleting = -5;
    // Information flag: the frame was dropped without being encoded.
    static constexpr std::uint32_t kInfoFrameDropped = 2;

    static constexpr std::uint64_t kDeadlineBestQuality = 0;
    static constexpr std::uint64_t kDeadlineRealTime = 1;
    static constexpr std::uint64_t kDeadlineGoodQuality = 1000000;
    static constexpr std::size_t kMaxEntriesWaitingToEncode = 10000;
    static constexpr std::uint32_t kDefaultKeyFrameDistance = 300;

    // The libvpx settings for a quality setting (one of the deadlines above, as the properties chose it), a
    // picture `width` pixels wide and `cores` processors (0 when unknown).
    static VPXEncoderTuning tuningFor(std::uint32_t codec, std::uint64_t deadline, int width, unsigned cores);

    enum State : std::uint64_t { Created = 0, Encoding = 1, Completing = 2, Flushed = 3, Finished = 4, Invalid = 5 };

    using OutputHandler = std::function<void(std::int32_t status, std::uint32_t flags,
                                             const std::shared_ptr<platform::SampleBuffer>& sample,
                                             platform::MediaTime pts, platform::MediaTime duration)>;

    // Null with an error for a codec other than VP8 or VP9 (the settings come from stored presets).
    static std::unique_ptr<VPXEncoder> create(const QVariantMap& properties, platform::Error* error);
    ~VPXEncoder();
    VPXEncoder(const VPXEncoder&) = delete;
    VPXEncoder& operator=(const VPXEncoder&) = delete;

    void setOutputHandler(OutputHandler handler, platform::DispatchQueue queue);
    // Thread-safe: 0 once queued (or dropped with flag 2 past 10,000 waiting frames), -1 for an invalid time,
    // -5 once completion was asked for, -2 once invalidated.
    std::int32_t encodeFrame(const platform::PixelBufferRef& pixelBuffer, platform::MediaTime pts,
                             platform::MediaTime duration);
    // Encodes everything queued, flushes libvpx and returns once the last output has been handed to the output
    // queue. Returns at once when nothing was ever encoded or the encoder is finished or invalid.
    void completeFrames();
    void invalidate();

    platform::Error error() const;
    State state() const;
    // Frames queued and not yet encoded; callers keep it small so that frames do not pile up in memory.
    std::size_t pendingFrameCount() const;

    std::uint32_t codec() const { return m_codec; }
    std::uint32_t targetKilobitsPerSecond() const { return m_kbps; }
    std::uint32_t keyFrameInterval() const { return m_keyFrameInterval; }
    // The quality setting the properties chose; tuningFor() says what libvpx is asked for at it.
    std::uint64_t deadline() const { return m_deadline; }
    std::uint32_t bitRateStrategy() const { return m_bitRateStrategy; }
    // The serial queue libvpx runs on.
    const platform::DispatchQueue& encodingQueue() const { return m_encodingQueue; }

private:
    struct Entry {
        platform::PixelBufferRef pixelBuffer;
        platform::MediaTime pts;
        platform::MediaTime duration;
        bool keyFrame = false;
    };

    VPXEncoder() = default;
    void encode();
    bool pushNextFrameToEncode();
    bool pullEncodedFrames();
    bool prepare(int width, int height, platform::PixelFormat format, std::int32_t timescale);
    bool convert(const platform::PixelBuffer& pixelBuffer);
    void deliver(std::int32_t status, std::uint32_t flags, std::shared_ptr<platform::SampleBuffer> sample,
                 platform::MediaTime pts, platform::MediaTime duration);
    void setError(const platform::Error& error);
    void releaseCodec();

    std::uint32_t m_codec = kCodecVP8;
    std::uint32_t m_kbps = 20000;
    std::uint32_t m_keyFrameInterval = 0;
    std::uint64_t m_deadline = kDeadlineBestQuality;
    std::uint32_t m_bitRateStrategy = 0;

    // Encoding queue only.
    VPXEncoderTuning m_tuning;
    vpx_codec_ctx* m_context = nullptr;
    vpx_image* m_image = nullptr;
    platform::av::ScalerPtr m_scaler;
    int m_width = 0;
    int m_height = 0;
    platform::PixelFormat m_sourceFormat = platform::PixelFormat::BGRA32;
    std::int32_t m_timescale = 0;
    std::uint32_t m_frameNumber = 0;

    mutable std::mutex m_lock;  // guards the state, the entries, the error and the handler
    State m_state = Created;
    std::deque<Entry> m_entries;
    bool m_encodingEntry = false;
    bool m_completionRequested = false;
    platform::Error m_error;
    OutputHandler m_outputHandler;
    platform::DispatchQueue m_outputQueue;

    platform::DispatchQueue m_encodingQueue;
};
