#include "app/export/encoders/PLEncodedVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

PLEncodedVideoFormat::PLEncodedVideoFormat(std::uint32_t codecType, int width, int height,
                                           AVCodecParameters* parameters)
    : m_codecType(codecType), m_width(width), m_height(height), m_parameters(parameters)
{
}

PLEncodedVideoFormat::~PLEncodedVideoFormat()
{
    avcodec_parameters_free(&m_parameters);
}

PLEncodedVideoPacket::PLEncodedVideoPacket(AVPacket* packet, PLEncodedVideoFormatRef format)
    : m_packet(packet), m_format(std::move(format))
{
}

PLEncodedVideoPacket::~PLEncodedVideoPacket()
{
    av_packet_free(&m_packet);
}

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
