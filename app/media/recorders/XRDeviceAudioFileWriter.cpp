#include "app/media/recorders/XRDeviceAudioFileWriter.h"

#include "app/media/ffmpeg/MediaFFmpegOwners.h"
#include "app/capture/session/XRCaptureErrors.h"
#include "platform/FFmpeg.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>

struct XRDeviceAudioFileWriter::State
{
    QString path;
    platform::av::FormatPtr format;
    platform::av::CodecPtr codec;
    platform::av::FramePtr frame;
    platform::av::PacketPtr packet;
    platform::av::AudioFifoPtr fifo;  // encoder-format samples waiting for a whole frame
    platform::av::ResamplerPtr resampler;
    AVStream* stream = nullptr;
    std::int64_t nextPts = 0;
    // Converted samples of one append, reused; grown only when an append is larger than any before.
    std::uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    bool headerWritten = false;

    ~State()
    {
        if (converted) {
            av_freep(&converted[0]);
            av_freep(&converted);
        }
    }
};

platform::Error XRDeviceAudioFileWriter::writeError(int code, const QString& what)
{
    const QString text = what + QStringLiteral(": ") + platform::avErrorText(code);
    if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT))
        return platform::Error(capture::AVFoundationErrorDomain, capture::AVErrorDiskFull,
                               {{platform::NSLocalizedDescriptionKey, text},
                                {platform::NSUnderlyingErrorKey,
                                 QVariant::fromValue(platform::Error::posix(AVUNERROR(code)))}});
    if (code < 0 && code > -4096)
        return platform::Error(platform::NSPOSIXErrorDomain, AVUNERROR(code),
                               {{platform::NSLocalizedDescriptionKey, text}});
    return platform::Error(QStringLiteral("FFmpegErrorDomain"), code, {{platform::NSLocalizedDescriptionKey, text}});
}

XRDeviceAudioFileWriter::XRDeviceAudioFileWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XRDeviceAudioFileWriter::~XRDeviceAudioFileWriter() = default;

std::unique_ptr<XRDeviceAudioFileWriter> XRDeviceAudioFileWriter::create(const QString& path, Format format,
                                                                         platform::Error* error,
                                                                         std::uint32_t inputSampleRate)
{
    auto state = std::make_unique<State>();
    state->path = path;
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* formatContext = nullptr;
    int rc = avformat_alloc_output_context2(&formatContext, nullptr, "ipod", file.constData());
    if (rc < 0 || !formatContext)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    state->format.reset(formatContext);

    const bool lossless = format == Format::AppleLossless;
    const AVCodec* encoder = avcodec_find_encoder(lossless ? AV_CODEC_ID_ALAC : AV_CODEC_ID_AAC);
    if (!encoder)
        return platform::fail(error, writeError(AVERROR_ENCODER_NOT_FOUND, path)), nullptr;
    state->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* codec = state->codec.get();
    codec->sample_rate = lossless ? 96000 : 48000;
    av_channel_layout_default(&codec->ch_layout, kChannels);
    codec->sample_fmt = lossless ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_FLTP;
    codec->time_base = AVRational{1, codec->sample_rate};
    if (lossless)
        codec->bits_per_raw_sample = 24;
    else
        codec->bit_rate = kAACBitRate;
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(codec, encoder, nullptr)) < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Opening the audio encoder"))), nullptr;

    state->stream = avformat_new_stream(state->format.get(), nullptr);
    if (!state->stream)
        return platform::fail(error, writeError(AVERROR(ENOMEM), path)), nullptr;
    state->stream->time_base = codec->time_base;
    avcodec_parameters_from_context(state->stream->codecpar, codec);

    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, kChannels);
    rc = swr_alloc_set_opts2(&swr, &stereo, codec->sample_fmt, codec->sample_rate, &stereo, AV_SAMPLE_FMT_FLTP,
                             static_cast<int>(inputSampleRate), 0, nullptr);
    state->resampler.reset(swr);
    if (rc < 0 || !swr || (rc = swr_init(swr)) < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Preparing the resampler"))), nullptr;
    state->fifo.reset(av_audio_fifo_alloc(codec->sample_fmt, kChannels, std::max(codec->frame_size, 4096) * 4));
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->fifo || !state->frame || !state->packet)
        return platform::fail(error, writeError(AVERROR(ENOMEM), path)), nullptr;

    if ((rc = avio_open(&state->format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "frag_duration", "60000000", 0);
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    rc = avformat_write_header(state->format.get(), &options);
    av_dict_free(&options);
    if (rc < 0) {
        state->format.reset();
        QFile::remove(path);
        return platform::fail(error, writeError(rc, QStringLiteral("Writing %1").arg(path))), nullptr;
    }
    state->headerWritten = true;
    return std::unique_ptr<XRDeviceAudioFileWriter>(new XRDeviceAudioFileWriter(std::move(state)));
}

bool XRDeviceAudioFileWriter::writeReadyPackets(AVCodecContext* codec, AVPacket* packet, AVStream* stream,
                                                AVFormatContext* format, const QString& encoding,
                                                const QString& path, platform::Error* error)
{
    while (true) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return platform::fail(error, writeError(rc, encoding));
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        if (rc >= 0 && format->pb && format->pb->error < 0)
            rc = format->pb->error;
        if (rc < 0)
            return platform::fail(error, writeError(rc, QStringLiteral("Writing %1").arg(path)));
    }
}

bool XRDeviceAudioFileWriter::drainPackets(platform::Error* error)
{
    State& s = *m_state;
    return writeReadyPackets(s.codec.get(), s.packet.get(), s.stream, s.format.get(), QStringLiteral("Encoding audio"),
                             s.path, error);
}

bool XRDeviceAudioFileWriter::encodeFifo(bool flushAll, platform::Error* error)
{
    State& s = *m_state;
    const int frameSize = s.codec->frame_size > 0 ? s.codec->frame_size : 4096;
    while (av_audio_fifo_size(s.fifo.get()) >= frameSize || (flushAll && av_audio_fifo_size(s.fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(s.fifo.get()));
        AVFrame* frame = s.frame.get();
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = s.codec->sample_fmt;
        frame->sample_rate = s.codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &s.codec->ch_layout);
        int rc = av_frame_get_buffer(frame, 0);
        if (rc < 0)
            return platform::fail(error, writeError(rc, QStringLiteral("Encoding audio")));
        av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->data), n);
        frame->pts = s.nextPts;
        s.nextPts += n;
        if ((rc = avcodec_send_frame(s.codec.get(), frame)) < 0)
            return platform::fail(error, writeError(rc, QStringLiteral("Encoding audio")));
        if (!drainPackets(error))
            return false;
    }
    return true;
}

bool XRDeviceAudioFileWriter::append(const float* const* planes, std::uint32_t frames, platform::Error* error)
{
    if (m_finished)
        return platform::fail(error, writeError(AVERROR(EINVAL), QStringLiteral("The audio file is finished")));
    State& s = *m_state;
    const int outCapacity = swr_get_out_samples(s.resampler.get(), static_cast<int>(frames));
    if (outCapacity > s.convertedCapacity) {
        if (s.converted) {
            av_freep(&s.converted[0]);
            av_freep(&s.converted);
        }
        const int rc = av_samples_alloc_array_and_samples(&s.converted, nullptr, kChannels, outCapacity,
                                                          s.codec->sample_fmt, 0);
        if (rc < 0)
            return platform::fail(error, writeError(rc, QStringLiteral("Converting audio")));
        s.convertedCapacity = outCapacity;
    }
    const int converted = swr_convert(s.resampler.get(), s.converted, outCapacity,
                                      reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(planes)),
                                      static_cast<int>(frames));
    if (converted < 0)
        return platform::fail(error, writeError(converted, QStringLiteral("Converting audio")));
    if (converted > 0 && av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(s.converted), converted) < converted)
        return platform::fail(error, writeError(AVERROR(ENOMEM), QStringLiteral("Converting audio")));
    m_framesAppended += frames;
    return encodeFifo(false, error);
}

bool XRDeviceAudioFileWriter::finish(platform::Error* error)
{
    if (m_finished)
        return true;
    m_finished = true;
    State& s = *m_state;
    platform::Error failure;
    // What the resampler still holds, then what the encoder holds, then the trailer: without it the last
    // fragment has no index.
    const int pending = swr_get_out_samples(s.resampler.get(), 0);
    if (pending > 0 && pending <= s.convertedCapacity) {
        const int converted = swr_convert(s.resampler.get(), s.converted, pending, nullptr, 0);
        if (converted > 0)
            av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(s.converted), converted);
    }
    bool ok = encodeFifo(true, &failure);
    if (ok) {
        const int rc = avcodec_send_frame(s.codec.get(), nullptr);
        ok = (rc >= 0 || rc == AVERROR_EOF) ? drainPackets(&failure)
                                             : (failure = writeError(rc, QStringLiteral("Encoding audio")), false);
    }
    if (s.headerWritten) {
        const int rc = av_write_trailer(s.format.get());
        if (ok && rc < 0) {
            failure = writeError(rc, QStringLiteral("Finishing %1").arg(s.path));
            ok = false;
        }
        if (s.format->pb) {
            avio_flush(s.format->pb);
            if (ok && s.format->pb->error < 0) {
                failure = writeError(s.format->pb->error, QStringLiteral("Finishing %1").arg(s.path));
                ok = false;
            }
            const int closed = avio_closep(&s.format->pb);
            if (ok && closed < 0) {
                failure = writeError(closed, QStringLiteral("Finishing %1").arg(s.path));
                ok = false;
            }
        }
    }
    if (!ok)
        return platform::fail(error, failure);
    return true;
}
