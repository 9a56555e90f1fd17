#pragma once

#include "platform/FFmpeg.h"
#include "platform/SampleBuffer.h"

#include <cstdint>
#include <memory>


// What a frame encoder's stream is: the codec's four-character code, the size, and libavcodec's codec parameters
// (codec id, the QuickTime tag, the BT.709 colour tags, video range, and for H.264 and HEVC the "avcC" or
// "hvcC" configuration record as extradata). A mov/mp4 muxer takes the parameters as they are
// (avcodec_parameters_copy into the stream's codecpar).
//
// Immutable once made and shared by every packet of the stream, so any thread may read it.
class PLEncodedVideoFormat
{
public:
    PLEncodedVideoFormat(std::uint32_t codecType, int width, int height, platform::av::ParametersPtr parameters);
    ~PLEncodedVideoFormat();
    PLEncodedVideoFormat(const PLEncodedVideoFormat&) = delete;
    PLEncodedVideoFormat& operator=(const PLEncodedVideoFormat&) = delete;

    std::uint32_t codecType() const { return m_codecType; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const AVCodecParameters* codecParameters() const { return m_parameters.get(); }

private:
    const std::uint32_t m_codecType;
    const int m_width;
    const int m_height;
    platform::av::ParametersPtr m_parameters;
};

using PLEncodedVideoFormatRef = std::shared_ptr<const PLEncodedVideoFormat>;

// The payload of a compressed video sample buffer: one packet of the encoder with pts, dts and duration in
// units of 1 / the encoder's time scale (packet->time_base says so too), the key-frame flag, and H.264/HEVC
// data as length-prefixed NAL units to match the configuration record. A muxer takes its own reference
// (av_packet_ref) and leaves this one alone: the sample buffer is shared and immutable.
class PLEncodedVideoPacket
{
public:
    PLEncodedVideoPacket(platform::av::PacketPtr packet, PLEncodedVideoFormatRef format);
    ~PLEncodedVideoPacket();
    PLEncodedVideoPacket(const PLEncodedVideoPacket&) = delete;
    PLEncodedVideoPacket& operator=(const PLEncodedVideoPacket&) = delete;

    const AVPacket* packet() const { return m_packet.get(); }
    const PLEncodedVideoFormatRef& format() const { return m_format; }
    bool isKeyFrame() const;
    std::int64_t presentationTimeStamp() const;
    std::int64_t decodeTimeStamp() const;

private:
    platform::av::PacketPtr m_packet;
    PLEncodedVideoFormatRef m_format;
};

// A compressed sample buffer for the packet of frame `frameNumber`: its times move from the session's grid
// (frames of `sessionFrameDuration`) to the consumer's (frames of `frameDuration` in `timescale`), so the
// presentation time is frameNumber × frameDuration.
std::shared_ptr<platform::SampleBuffer> PLMakeEncodedSampleBuffer(std::unique_ptr<PLEncodedVideoPacket> packet,
                                                                  std::int64_t frameNumber,
                                                                  std::int64_t sessionFrameDuration,
                                                                  std::int32_t timescale, std::int64_t frameDuration);
