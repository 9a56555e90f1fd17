#pragma once

// The media writers' and converters' names for the owners of platform/FFmpeg.h.

#include "platform/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace media {

using FormatFree = platform::av::FormatFree;
using CodecFree = platform::av::CodecFree;
using FrameFree = platform::av::FrameFree;
using PacketFree = platform::av::PacketFree;
using ScalerFree = platform::av::ScalerFree;

}  // namespace media
