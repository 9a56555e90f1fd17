#include "app/export/encoders/PLEncodedVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

PLEncodedVideoFormat::PLEncodedVideoFormat(std::uint32_t codecType, int width, int height,
                                           platform::av::ParametersPtr parameters)
    : m_codecType(codecType), m_width(width), m_height(height), m_parameters(std::move(parameters))
{
}

PLEncodedVideoFormat::~PLEncodedVideoFormat() = default;

PLEncodedVideoPacket::PLEncodedVideoPacket(platform::av::PacketPtr packet, PLEncodedVideoFormatRef format)
    : m_packet(std::move(packet)), m_format(std::move(format))
{
}

PLEncodedVideoPacket::~PLEncodedVideoPacket() = default;

bool PLEncodedVideoPacket::isKeyFrame() const
{
    return (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
}

std::int64_t PLEncodedVideoPacket::presentationTimeStamp() const
{
    return m_packet->pts;
}

std::int64_t PLEncodedVideoPacket::decodeTimeStamp() const
{
    return m_packet->dts;
}

std::shared_ptr<platform::SampleBuffer> PLMakeEncodedSampleBuffer(std::unique_ptr<PLEncodedVideoPacket> packet,
                                                                  std::int64_t frameNumber,
                                                                  std::int64_t sessionFrameDuration,
                                                                  std::int32_t timescale, std::int64_t frameDuration)
{
    AVPacket* p = const_cast<AVPacket*>(packet->packet());
    p->pts = frameNumber * frameDuration;
    p->dts = p->dts / sessionFrameDuration * frameDuration;
    p->duration = frameDuration;
    p->time_base = AVRational{1, timescale};
    const platform::MediaTime time(p->pts, timescale);
    const std::size_t size = std::size_t(p->size);
    return platform::SampleBuffer::create(time, platform::MediaTime(frameDuration, timescale), size,
                                          std::shared_ptr<PLEncodedVideoPacket>(std::move(packet)));
}
