#pragma once

// Helpers shared by the two codec sessions, which are the only files that call FFmpeg. Not for other callers:
// this header brings in FFmpeg's.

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

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;

// FFmpeg's text for an error code.
QString avErrorText(int code);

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
