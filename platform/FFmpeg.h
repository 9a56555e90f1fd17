#pragma once

// The one FFmpeg layer of the engine: an owner for each FFmpeg object the engine holds, one deleter each, so every
// file frees them the same way, and FFmpeg's text for a status. Only FFmpeg's type names come with this header, so
// a class may hold owners without bringing FFmpeg's headers to its users.

#include <QString>

#include <memory>

struct AVAudioFifo;
struct AVBufferPool;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace platform {

// FFmpeg's text for a status (AVERROR); av_err2str does not compile as C++.
QString avErrorText(int status);

namespace av {

// A format context of a writer (avformat_alloc_output_context2); one that opened its own file closes it first.
struct FormatFree {
    void operator()(AVFormatContext* format) const;
};
// A format context of a writer whose I/O context is our own (avio_alloc_context with our callbacks): its buffer
// and the I/O context go with it; the file behind the callbacks is the caller's to close.
struct CustomIOFormatFree {
    void operator()(AVFormatContext* format) const;
};
// A format context of a reader (avformat_open_input), closed as one.
struct InputFormatFree {
    void operator()(AVFormatContext* format) const;
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const;
};
struct ParametersFree {
    void operator()(AVCodecParameters* parameters) const;
};
struct FrameFree {
    void operator()(AVFrame* frame) const;
};
struct PacketFree {
    void operator()(AVPacket* packet) const;
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const;
};
struct ResamplerFree {
    void operator()(SwrContext* resampler) const;
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const;
};
struct BufferPoolFree {
    void operator()(AVBufferPool* pool) const;
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatFree>;
using CustomIOFormatPtr = std::unique_ptr<AVFormatContext, CustomIOFormatFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;

}  // namespace av
}  // namespace platform
