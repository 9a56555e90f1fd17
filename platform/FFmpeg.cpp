#include "platform/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

QString avErrorText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, status);
    return QString::fromUtf8(text);
}

namespace av {

void FormatFree::operator()(AVFormatContext* format) const
{
    if (format && format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
}

void CustomIOFormatFree::operator()(AVFormatContext* format) const
{
    if (format && format->pb) {
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
    }
    avformat_free_context(format);
}

void InputFormatFree::operator()(AVFormatContext* format) const
{
    avformat_close_input(&format);
}

void CodecFree::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}

void ParametersFree::operator()(AVCodecParameters* parameters) const
{
    avcodec_parameters_free(&parameters);
}

void FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void ScalerFree::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

void ResamplerFree::operator()(SwrContext* resampler) const
{
    swr_free(&resampler);
}

void AudioFifoFree::operator()(AVAudioFifo* fifo) const
{
    if (fifo)
        av_audio_fifo_free(fifo);
}

void BufferPoolFree::operator()(AVBufferPool* pool) const
{
    av_buffer_pool_uninit(&pool);
}

}  // namespace av
}  // namespace platform
