#include "app/export/support/XRAudioCompressor.h"

#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>

namespace {

// Encoders that take any frame count (linear PCM) get chunks of this size.
constexpr int kVariableFrameSize = 4096;

bool failWith(QString* failure, const QString& reason)
{
    if (failure)
        *failure = reason;
    return false;
}

}  // namespace

std::unique_ptr<XRAudioCompressor> XRAudioCompressor::open(const Settings& s, QString* failure)
{
    std::unique_ptr<XRAudioCompressor> compressor(new XRAudioCompressor);
    const AVCodec* codec = s.codec;
    compressor->m_codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = compressor->m_codec.get();
    if (!c)
        return failWith(failure, QStringLiteral("Out of memory.")), nullptr;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (codec->id == AV_CODEC_ID_ALAC) {
        // 16-bit is what lossless exports of recorded sound have always carried.
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16P)
                c->sample_fmt = AV_SAMPLE_FMT_S16P;
    }
    if (s.bitRate > 0 && codec->id == AV_CODEC_ID_AAC)
        c->bit_rate = s.bitRate;
    c->time_base = {1, s.sampleRate};
    if (s.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0)
        return failWith(failure, QStringLiteral("The audio encoder did not open: %1").arg(XRExportErrors::avErrorText(rc))),
               nullptr;
    const bool takesAnyFrameCount = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0;
    compressor->m_frameSize = c->frame_size > 0 ? c->frame_size : kVariableFrameSize;
    compressor->m_smallLastFrame = takesAnyFrameCount || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);

    AVChannelLayout sourceLayout;
    av_channel_layout_default(&sourceLayout, s.sourceChannels);
    SwrContext* resampler = nullptr;
    int rc = swr_alloc_set_opts2(&resampler, &c->ch_layout, c->sample_fmt, s.sampleRate, &sourceLayout,
                                 AV_SAMPLE_FMT_FLTP, int(s.sourceSampleRate), 0, nullptr);
    compressor->m_resampler.reset(resampler);
    av_channel_layout_uninit(&sourceLayout);
    if (rc < 0 || (rc = swr_init(resampler)) < 0)
        return failWith(failure, QStringLiteral("The audio converter did not open: %1").arg(XRExportErrors::avErrorText(rc))),
               nullptr;
    compressor->m_sourceChannels = s.sourceChannels;
    compressor->m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, s.channels, compressor->m_frameSize * 2));
    compressor->m_frame.reset(av_frame_alloc());
    compressor->m_packet.reset(av_packet_alloc());
    if (!compressor->m_fifo || !compressor->m_frame || !compressor->m_packet)
        return failWith(failure, QStringLiteral("Out of memory.")), nullptr;
    AVFrame* frame = compressor->m_frame.get();
    frame->nb_samples = compressor->m_frameSize;
    frame->format = c->sample_fmt;
    frame->sample_rate = s.sampleRate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0)
        return failWith(failure, QStringLiteral("Out of memory.")), nullptr;
    return compressor;
}

XRAudioCompressor::~XRAudioCompressor()
{
    if (!m_converted.empty())
        av_freep(&m_converted[0]);
}

bool XRAudioCompressor::convert(const float* const* planes, int frames, QString* failure)
{
    const int outFrames = swr_get_out_samples(m_resampler.get(), frames);
    if (outFrames < 0)
        return failWith(failure, QStringLiteral("The audio converter failed."));
    if (outFrames > m_convertedCapacity) {
        if (!m_converted.empty())
            av_freep(&m_converted[0]);
        m_converted.assign(std::size_t(m_codec->ch_layout.nb_channels), nullptr);
        if (av_samples_alloc(m_converted.data(), nullptr, m_codec->ch_layout.nb_channels, outFrames, m_codec->sample_fmt,
                             0) < 0) {
            m_converted.clear();
            m_convertedCapacity = 0;
            return failWith(failure, QStringLiteral("Out of memory."));
        }
        m_convertedCapacity = outFrames;
    }
    const int converted = swr_convert(m_resampler.get(), m_converted.data(), m_convertedCapacity,
                                      reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(planes)),
                                      planes ? frames : 0);
    if (converted < 0)
        return failWith(failure, QStringLiteral("The audio converter failed."));
    if (converted > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted.data()), converted) < converted)
        return failWith(failure, QStringLiteral("Out of memory."));
    return true;
}

bool XRAudioCompressor::receive(const PacketSink& sink, QString* failure)
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return failWith(failure, QStringLiteral("The audio encoder failed: %1").arg(XRExportErrors::avErrorText(rc)));
        const bool taken = sink(m_packet.get());
        av_packet_unref(m_packet.get());
        if (!taken)
            return false;
    }
}

bool XRAudioCompressor::drain(bool flush, const PacketSink& sink, QString* failure)
{
    while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize || (flush && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(m_fifo.get()), m_frameSize);
        if (av_frame_make_writable(m_frame.get()) < 0)
            return failWith(failure, QStringLiteral("Out of memory."));
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), available) < available)
            return failWith(failure, QStringLiteral("The audio buffer could not be read."));
        int samples = available;
        if (available < m_frameSize && !m_smallLastFrame) {
            // Fixed-size encoders take whole frames: the last one is padded with silence.
            av_samples_set_silence(m_frame->data, available, m_frameSize - available, m_codec->ch_layout.nb_channels,
                                   m_codec->sample_fmt);
            samples = m_frameSize;
        }
        m_frame->nb_samples = samples;
        m_frame->pts = m_samplesSent;
        m_samplesSent += samples;
        const int rc = avcodec_send_frame(m_codec.get(), m_frame.get());
        m_frame->nb_samples = m_frameSize;
        if (rc < 0)
            return failWith(failure,
                            QStringLiteral("The audio encoder refused a frame: %1").arg(XRExportErrors::avErrorText(rc)));
        if (!receive(sink, failure))
            return false;
    }
    if (flush) {
        if (avcodec_send_frame(m_codec.get(), nullptr) < 0)
            return failWith(failure, QStringLiteral("The audio encoder could not be flushed."));
        return receive(sink, failure);
    }
    return true;
}

bool XRAudioCompressor::finish(const PacketSink& sink, QString* failure)
{
    return convert(nullptr, 0, failure) && drain(false, sink, failure) && drain(true, sink, failure);
}
