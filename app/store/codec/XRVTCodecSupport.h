#pragma once

// Helpers shared by the two codec sessions, which are the only files that call FFmpeg. Not for other callers:
// this header brings in FFmpeg's.

#include "platform/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace xrvt {

using CodecContextFree = platform::av::CodecFree;
using FrameFree = platform::av::FrameFree;
using PacketFree = platform::av::PacketFree;
using SwsFree = platform::av::ScalerFree;
using BufferPoolFree = platform::av::BufferPoolFree;
using CodecContextPtr = platform::av::CodecPtr;
using FramePtr = platform::av::FramePtr;
using PacketPtr = platform::av::PacketPtr;
using SwsPtr = platform::av::ScalerPtr;
using BufferPoolPtr = platform::av::BufferPoolPtr;

using platform::avErrorText;

// Keeps FFmpeg's own console output to errors; the sessions report everything else themselves. Idempotent.
void quietLibraryLogging();

// The decoder family of a stored codec type, or AV_CODEC_ID_NONE for a type we cannot decode.
AVCodecID codecIdForCodecType(std::uint32_t codecType);
// "'avc1'" and the like, for messages; codes that are not four printable characters as a number.
QString codecTypeText(std::uint32_t codecType);

// Appends the NAL units of an Annex B stream (start codes 00 00 01 / 00 00 00 01) to `out`, each preceded by
// its length as 4 bytes, big-endian: the layout that "avcC" and "hvcC" configuration records announce.
void appendLengthPrefixedNALUnits(const std::uint8_t* annexB, std::size_t size, std::vector<std::uint8_t>& out);

// The "avcC" or "hvcC" configuration record of an opened H.264 or HEVC encoder with global headers, made by
// libavformat's MP4 writer, which knows both layouts. Empty with *status (an FFmpeg code) on failure.
QByteArray configurationRecord(const AVCodecContext* encoder, const char* atom, int* status);

// The swscale colour table for a "CVImageBufferYCbCrMatrix" value: BT.601 for "ITU_R_601_4", else BT.709.
int swsColorspaceForMatrix(const QString& matrix);

}  // namespace xrvt
