#pragma once

#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTSample.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Our stand-in for the platform's video compression session: 32-bit pixel buffers in, compressed samples out,
// through libavcodec (H.264 with libx264, HEVC with libx265, ProRes 4444 with prores_ks). Frames are encoded on
// the session's own thread, "XRVTCompressionSession", in the order they were submitted; each frame's output
// handler runs there exactly once: with status 0 and the sample, with status 0 and no sample when the encoder
// dropped the frame, or with a non-zero status.
//
// H.264 and HEVC samples are NAL units with 4-byte lengths, and the format description keeps the "avcC" or
// "hvcC" configuration record, as the platform's sessions make them.
//
// Setting up (create, setProperties, prepareToEncodeFrames) happens on one thread before the first frame;
// encodeFrame, completeFrames and invalidate may then be called from any one thread at a time.
class XRVTCompressionSession
{
public:
    // Status codes with the platform's values; other failures carry FFmpeg's (negative) codes.
    static constexpr int kVTPropertyNotSupportedErr = -12900;
    static constexpr int kVTParameterErr = -12902;
    static constexpr int kVTInvalidSessionErr = -12903;
    static constexpr int kVTCouldNotFindVideoEncoderErr = -12908;

    // Property keys, with the platform's names.
    static inline const QString kRealTime = QStringLiteral("RealTime");
    static inline const QString kExpectedFrameRate = QStringLiteral("ExpectedFrameRate");
    static inline const QString kColorPrimaries = QStringLiteral("ColorPrimaries");
    static inline const QString kTransferFunction = QStringLiteral("TransferFunction");
    static inline const QString kYCbCrMatrix = QStringLiteral("YCbCrMatrix");
    static inline const QString kICCProfile = QStringLiteral("ICCProfile");
    static inline const QString kPixelTransferProperties = QStringLiteral("PixelTransferProperties");
    static inline const QString kPrioritizeEncodingSpeedOverQuality =
        QStringLiteral("PrioritizeEncodingSpeedOverQuality");
    static inline const QString kMaximizePowerEfficiency = QStringLiteral("MaximizePowerEfficiency");
    static inline const QString kAllowFrameReordering = QStringLiteral("AllowFrameReordering");
    static inline const QString kMaxKeyFrameInterval = QStringLiteral("MaxKeyFrameInterval");
    static inline const QString kProfileLevel = QStringLiteral("ProfileLevel");
    static inline const QString kAverageBitRate = QStringLiteral("AverageBitRate");
    static inline const QString kH264EntropyMode = QStringLiteral("H264EntropyMode");
    // Values.
    static inline const QString kProfileLevelH264MainAutoLevel = QStringLiteral("H264_Main_AutoLevel");
    static inline const QString kProfileLevelHEVCMainAutoLevel = QStringLiteral("HEVC_Main_AutoLevel");
    static inline const QString kH264EntropyModeCABAC = QStringLiteral("CABAC");
    static inline const QString kH264EntropyModeCAVLC = QStringLiteral("CAVLC");

    using OutputHandler = std::function<void(int status, const XRVTSample* sample)>;

    // Null with *status kVTCouldNotFindVideoEncoderErr when no encoder serves the codec type, kVTParameterErr
    // for a size that no encoder takes.
    static std::unique_ptr<XRVTCompressionSession> create(std::uint32_t codecType, int width, int height,
                                                          int* status);
    // The encoders this build can use, as codec-type texts ("'avc1' (libx264)").
    static QStringList supportedEncoders();

    ~XRVTCompressionSession();
    XRVTCompressionSession(const XRVTCompressionSession&) = delete;
    XRVTCompressionSession& operator=(const XRVTCompressionSession&) = delete;

    // Before prepareToEncodeFrames. kVTPropertyNotSupportedErr for a key the session does not know,
    // kVTParameterErr for a value it cannot take; the properties before the failing one stay applied.
    int setProperties(const QVariantMap& properties);
    // Opens the encoder and starts the session's thread; 0 or the failure's code.
    int prepareToEncodeFrames();

    // Queues one frame; returns at once. 0, or kVTInvalidSessionErr (not prepared, completed or invalidated) or
    // kVTParameterErr (a buffer that is not 32-bit), in which case the handler is not called.
    int encodeFrame(platform::PixelBufferRef pixelBuffer, platform::MediaTime presentationTime,
                    OutputHandler outputHandler);
    // Waits until every frame submitted so far has had its handler called. The session takes no frame after it.
    void completeFrames();
    // Stops the session's thread; handlers of frames not yet encoded are called with kVTInvalidSessionErr.
    void invalidate();

    std::uint32_t codecType() const { return m_codecType; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Null until prepared.
    XRVTFormatDescriptionRef formatDescription() const { return m_formatDescription; }
    // The key-frame interval the encoder was opened with (0 before).
    int maxKeyFrameInterval() const;

    // While suspended the session's thread encodes nothing (frames wait in its queue): tests stall the encoder
    // with it.
    void setSuspendedForTesting(bool suspended);

private:
    struct Encoder;
    struct Job {
        platform::PixelBufferRef pixelBuffer;  // null for the end-of-stream request of completeFrames
        platform::MediaTime presentationTime;
        OutputHandler outputHandler;
    };

    XRVTCompressionSession(std::uint32_t codecType, int width, int height, std::unique_ptr<Encoder> encoder);
    void run();
    void encode(Job& job);
    void finishStream();
    void drainPackets();

    const std::uint32_t m_codecType;
    const int m_width;
    const int m_height;
    std::unique_ptr<Encoder> m_encoder;  // used by the session's thread only once prepared
    XRVTFormatDescriptionRef m_formatDescription;

    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_condition;
    std::deque<Job> m_jobs;  // unbounded: the compressor's high-water wait holds submitters back
    bool m_prepared = false;
    bool m_completed = false;  // no frame taken any more
    bool m_stopping = false;
    bool m_suspended = false;
    bool m_streamFinished = false;
    std::thread m_thread;
};
