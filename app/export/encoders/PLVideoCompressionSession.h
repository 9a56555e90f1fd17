#pragma once

#include "app/export/encoders/PLEncodedVideo.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// One libavcodec video encoder for an export: libx264 ('avc1'), libx265 ('hvc1') or prores_ks (the five ProRes
// codes), fed with 32-bit composited frames, tagged BT.709 (primaries, transfer, matrix) and video range.
//
// Encoding is synchronous on the caller's thread (the encoders run their own threads underneath):
// encodeFrame() converts the frame and hands it to the encoder, then calls the output handler once for every
// packet the encoder finished, which may belong to an earlier frame, since look-ahead holds frames back.
// completeFrames() drains the rest. One thread at a time.
class PLVideoCompressionSession
{
public:
    // Status codes with the platform's values; libavcodec failures carry FFmpeg's negative codes.
    static constexpr int kVTPropertyNotSupportedErr = -12900;
    static constexpr int kVTParameterErr = -12902;
    static constexpr int kVTInvalidSessionErr = -12903;
    static constexpr int kVTCouldNotFindVideoEncoderErr = -12908;

    // What the settings ask of the encoder.
    struct Properties
    {
        std::int32_t timescale = 3000;        // the frame grid: frame n is presented at n × frameDuration / timescale
        std::int64_t frameDuration = 100;
        int maxKeyFrameInterval = 240;        // frames between key frames, at most
        bool allowFrameReordering = false;    // false: no B-frames, packets come out in presentation order
        std::int64_t averageBitRate = 0;      // bits per second; 0 leaves the encoder's constant quality
        QString profileLevel;                 // "H264_High_AutoLevel", "HEVC_Main_AutoLevel", ...; empty for the default
        QString entropyMode;                  // "CABAC" or "CAVLC" (H.264), or empty
        bool prioritizeSpeed = false;         // a faster preset
        std::optional<int> baseFrameQP;       // constant quantiser for every frame
        int threadCount = 0;                  // encoder threads; 0 lets the encoder use every core
    };

    // The packet of one frame (frameNumber counts encodeFrame calls from 0), or a failure status with no packet.
    // The packet is the handler's to keep.
    using OutputHandler = std::function<void(int status, std::int64_t frameNumber, std::unique_ptr<PLEncodedVideoPacket> packet)>;

    // Null with *status kVTCouldNotFindVideoEncoderErr for a codec without an encoder here, kVTParameterErr for a
    // size the codec cannot take (4:2:0 codecs need even sides).
    static std::unique_ptr<PLVideoCompressionSession> create(std::uint32_t codecType, int width, int height,
                                                             int* status);
    // The encoders this build can use ("'avc1' (libx264)", ...), for error reports.
    static QStringList supportedEncoders();
    // Whether the codec can hold a constant quantiser (ProRes cannot).
    static bool supportsBaseFrameQP(std::uint32_t codecType);

    ~PLVideoCompressionSession();
    PLVideoCompressionSession(const PLVideoCompressionSession&) = delete;
    PLVideoCompressionSession& operator=(const PLVideoCompressionSession&) = delete;

    // Opens the encoder with the properties; 0, kVTParameterErr (a value the encoder cannot take) or FFmpeg's
    // code. The format is valid after it.
    int prepareToEncodeFrames(const Properties& properties);
    PLEncodedVideoFormatRef format() const { return m_format; }

    // 0, or the failure's status (kVTInvalidSessionErr after completeFrames, kVTParameterErr for a buffer that is
    // not 32-bit or not the session's size, FFmpeg's code); packets finished meanwhile reach `handler` first.
    // `forceKeyFrame` makes this frame a key frame. `frameNumber` places the frame on the grid (increasing from
    // call to call; gaps allowed); -1 takes the one after the last.
    int encodeFrame(const platform::PixelBufferRef& pixelBuffer, const OutputHandler& handler,
                    bool forceKeyFrame = false, std::int64_t frameNumber = -1);
    // Drains the encoder: every packet still held back reaches `handler`. The session takes no frame after it
    // until restart().
    int completeFrames(const OutputHandler& handler);
    // After completeFrames: opens the encoder again with the same properties, for a new closed group of
    // frames (numbered after the last). The format stays the first opening's.
    int restart();
    bool isCompleted() const { return m_completed; }

    std::uint32_t codecType() const { return m_codecType; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The frame number the next frame gets by default.
    std::int64_t framesSubmitted() const { return m_nextFrameNumber; }

private:
    struct Encoder;
    PLVideoCompressionSession(std::uint32_t codecType, int width, int height, std::unique_ptr<Encoder> encoder);
    int drain(const OutputHandler& handler);
    // Sends the converted frame (the encoder's own) at its place on the grid, and drains.
    int sendFrame(const OutputHandler& handler, bool forceKeyFrame, std::int64_t frameNumber);

    const std::uint32_t m_codecType;
    const int m_width;
    const int m_height;
    std::unique_ptr<Encoder> m_encoder;
    PLEncodedVideoFormatRef m_format;
    Properties m_properties;
    std::int64_t m_nextFrameNumber = 0;
    bool m_completed = false;
};
