#pragma once

// The one FFmpeg layer of the engine: an owner for each FFmpeg object the engine holds, one deleter each, so every
// file frees them the same way, and FFmpeg's text for a status. The libraries themselves are linked by the folders
// that call them; this header only needs their headers.

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace platform {

// FFmpeg's text for a status (AVERROR); av_err2str does not compile as C++.
QString avErrorText(int status);

namespace av {

// A format context that opened its own file closes it first.
struct FormatFree {
    void operator()(AVFormatContext* format) const
    {
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;

}  // namespace av
}  // namespace platform
