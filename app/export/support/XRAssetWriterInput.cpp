#include "app/export/support/XRAssetWriterInput.h"

#include "app/export/support/XRAssetWriter.h"
#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

}  // namespace

struct XRAssetWriterInput::Audio {
    std::unique_ptr<AVCodecContext, CodecContextFree> codec;
    std::unique_ptr<SwrContext, SwrFree> resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    int sourceChannels = 2;
    int sourceRate = 48000;
    // The resampler's output, grown when a larger chunk arrives and otherwise reused.
    std::vector<std::uint8_t*> convertedPlanes;
    int convertedCapacity = 0;
    std::int64_t samplesSent = 0;  // pts of the next frame, in samples
    bool smallLastFrame = false;

    ~Audio()
    {
        if (!convertedPlanes.empty())
            av_freep(&convertedPlanes[0]);
    }
};

XRAssetWriterInput::XRAssetWriterInput(XRAssetWriter& writer, MediaType type, std::size_t capacity)
    : m_writer(writer), m_mediaType(type), m_capacity(capacity)
{
}

XRAssetWriterInput::~XRAssetWriterInput()
{
    for (AVPacket* packet : m_packets)
        av_packet_free(&packet);
}

bool XRAssetWriterInput::isReadyForMoreMediaData() const
{
    std::lock_guard lock(m_writer.m_mutex);
    if (m_writer.m_status == XRAssetWriter::Status::Unknown)
        return false;
    if (m_writer.m_status != XRAssetWriter::Status::Writing)
        return true;
    return !m_finished && m_packets.size() < m_capacity;
}

bool XRAssetWriterInput::isFinished() const
{
    std::lock_guard lock(m_writer.m_mutex);
    return m_finished;
}

std::size_t XRAssetWriterInput::queuedPackets() const
{
    std::lock_guard lock(m_writer.m_mutex);
    return m_packets.size();
}

void XRAssetWriterInput::requestMediaDataWhenReadyOnQueue(const platform::DispatchQueue& queue,
                                                          std::function<void()> block)
{
    std::lock_guard lock(m_writer.m_mutex);
    m_requestQueue = queue;
    m_requestBlock = std::move(block);
    scheduleRequest();
}

void XRAssetWriterInput::scheduleRequest()
{
    if (m_requestScheduled || m_finished || !m_requestBlock || m_requestQueue.isNull())
        return;
    const bool ready = m_writer.m_status != XRAssetWriter::Status::Writing || m_packets.size() < m_capacity;
    if (!ready || m_writer.m_status == XRAssetWriter::Status::Unknown)
        return;
    m_requestScheduled = true;
    m_requestQueue.async([this] { runRequest(); });
}

void XRAssetWriterInput::runRequest()
{
    std::function<void()> block;
    {
        std::lock_guard lock(m_writer.m_mutex);
        m_requestScheduled = false;
        if (m_finished)
            return;
        block = m_requestBlock;
    }
    block();
    std::lock_guard lock(m_writer.m_mutex);
    scheduleRequest();
}

bool XRAssetWriterInput::enqueue(AVPacket* packet)
{
    std::unique_lock lock(m_writer.m_mutex);
    if (!m_writer.acceptingLocked()) {
        av_packet_free(&packet);
        return false;
    }
    const AVStream* stream = m_writer.stream(m_streamIndex);
    const AVRational from = m_audio ? m_audio->codec->time_base : AVRational{1, m_timescale};
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = m_streamIndex;
    m_packets.push_back(packet);
    m_writer.m_changed.notify_all();
    return true;
}

bool XRAssetWriterInput::appendVideoPacket(const AVPacket* packet)
{
    // Inputs that encode take audio, the others packets.
    if (m_audio || !packet || packet->size <= 0)
        return false;
    {
        std::lock_guard lock(m_writer.m_mutex);
        if (m_finished)
            return false;
    }
    AVPacket* copy = av_packet_clone(packet);
    if (!copy) {
        std::lock_guard lock(m_writer.m_mutex);
        return m_writer.failLocked(XRExportErrors::errorForErrno(ENOMEM, m_writer.m_path));
    }
    if (copy->dts == AV_NOPTS_VALUE)
        copy->dts = copy->pts;
    return enqueue(copy);
}

bool XRAssetWriterInput::appendAudio(const float* const* planes, int channels, int frames)
{
    if (!m_audio || channels != m_audio->sourceChannels || frames < 0)
        return false;
    {
        std::lock_guard lock(m_writer.m_mutex);
        if (m_finished || !m_writer.acceptingLocked())
            return false;
    }
    if (frames == 0)
        return true;
    if (encodeAudio(planes, frames))
        return true;
    // A track that silently stopped would leave a movie shorter in sound than in picture: the writer fails.
    std::lock_guard lock(m_writer.m_mutex);
    return m_writer.failLocked(XRAssetWriter::writerError(QStringLiteral("The audio encoder failed.")));
}

bool XRAssetWriterInput::encodeAudio(const float* const* planes, int frames)
{
    Audio& a = *m_audio;
    const int outFrames = swr_get_out_samples(a.resampler.get(), frames);
    if (outFrames < 0)
        return false;
    if (outFrames > a.convertedCapacity) {
        if (!a.convertedPlanes.empty())
            av_freep(&a.convertedPlanes[0]);
        a.convertedPlanes.assign(std::size_t(a.codec->ch_layout.nb_channels), nullptr);
        if (av_samples_alloc(a.convertedPlanes.data(), nullptr, a.codec->ch_layout.nb_channels, outFrames,
                             a.codec->sample_fmt, 0) < 0) {
            a.convertedPlanes.clear();
            a.convertedCapacity = 0;
            return false;
        }
        a.convertedCapacity = outFrames;
    }
    const int converted = swr_convert(a.resampler.get(), a.convertedPlanes.data(), a.convertedCapacity,
                                      reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(planes)),
                                      planes ? frames : 0);
    if (converted < 0)
        return false;
    if (converted > 0 &&
        av_audio_fifo_write(a.fifo.get(), reinterpret_cast<void**>(a.convertedPlanes.data()), converted) < converted)
        return false;
    return drainAudioEncoder(false);
}

bool XRAssetWriterInput::drainAudioEncoder(bool flush)
{
    Audio& a = *m_audio;
    const int frameSize = a.codec->frame_size > 0 ? a.codec->frame_size : 1024;
    const auto receive = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_packet(a.codec.get(), a.packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            AVPacket* out = av_packet_alloc();
            if (!out)
                return false;
            av_packet_move_ref(out, a.packet.get());
            if (!enqueue(out))
                return false;
        }
    };
    while (av_audio_fifo_size(a.fifo.get()) >= frameSize ||
           (flush && av_audio_fifo_size(a.fifo.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(a.fifo.get()), frameSize);
        if (av_frame_make_writable(a.frame.get()) < 0)
            return false;
        const int read = av_audio_fifo_read(a.fifo.get(), reinterpret_cast<void**>(a.frame->data), available);
        if (read < available)
            return false;
        int samples = available;
        if (available < frameSize && !a.smallLastFrame) {
            // The encoder takes whole frames only: the last one is padded with silence.
            av_samples_set_silence(a.frame->data, available, frameSize - available, a.codec->ch_layout.nb_channels,
                                   a.codec->sample_fmt);
            samples = frameSize;
        }
        a.frame->nb_samples = samples;
        a.frame->pts = a.samplesSent;
        a.samplesSent += samples;
        if (avcodec_send_frame(a.codec.get(), a.frame.get()) < 0 || !receive())
            return false;
        a.frame->nb_samples = frameSize;
    }
    if (flush) {
        if (avcodec_send_frame(a.codec.get(), nullptr) < 0)
            return false;
        return receive();
    }
    return true;
}

void XRAssetWriterInput::markAsFinished()
{
    {
        std::lock_guard lock(m_writer.m_mutex);
        if (m_finished)
            return;
    }
    bool flushed = true;
    if (m_audio) {
        bool writing;
        {
            std::lock_guard lock(m_writer.m_mutex);
            writing = m_writer.acceptingLocked();
        }
        // What the resampler and the frame queue still hold is the end of the track.
        if (writing)
            flushed = encodeAudio(nullptr, 0) && drainAudioEncoder(true);
    }
    std::lock_guard lock(m_writer.m_mutex);
    m_finished = true;
    if (!flushed)
        m_writer.failLocked(XRAssetWriter::writerError(QStringLiteral("The audio encoder failed at the end of the track.")));
    m_writer.m_changed.notify_all();
}

bool XRAssetWriterInput::openAudioEncoder(const QVariantMap& audioSettings, int sourceChannels, double sourceSampleRate,
                                          platform::Error* error)
{
    const auto refuse = [&](const QString& reason) { return platform::fail(error, XRAssetWriter::writerError(reason)); };
    const std::uint32_t formatID = std::uint32_t(audioSettings.value(XRAssetWriter::AVFormatIDKey, XRAssetWriter::kAudioFormatMPEG4AAC).toLongLong());
    const int rate = int(audioSettings.value(XRAssetWriter::AVSampleRateKey, sourceSampleRate).toDouble());
    const int channels = audioSettings.value(XRAssetWriter::AVNumberOfChannelsKey, 2).toInt();
    const qint64 bitRate = audioSettings.value(XRAssetWriter::AVEncoderBitRateKey, 0).toLongLong();
    AVCodecID codecID = AV_CODEC_ID_NONE;
    if (formatID == XRAssetWriter::kAudioFormatMPEG4AAC)
        codecID = AV_CODEC_ID_AAC;
    else if (formatID == XRAssetWriter::kAudioFormatAppleLossless)
        codecID = AV_CODEC_ID_ALAC;
    if (codecID == AV_CODEC_ID_NONE)
        return refuse(QStringLiteral("The audio format %1 is not supported.").arg(formatID));
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2 || bitRate < 0)
        return refuse(QStringLiteral("The audio settings are out of range."));
    const AVCodec* codec = avcodec_find_encoder(codecID);
    if (!codec)
        return refuse(QStringLiteral("No audio encoder for the format %1.").arg(formatID));

    auto audio = std::make_unique<Audio>();
    audio->codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio->codec.get();
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (codecID == AV_CODEC_ID_ALAC) {
        // 16-bit is what lossless exports of recorded sound have always carried.
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16P)
                c->sample_fmt = AV_SAMPLE_FMT_S16P;
    }
    if (bitRate > 0 && codecID == AV_CODEC_ID_AAC)
        c->bit_rate = bitRate;
    c->time_base = {1, rate};
    if (m_writer.usesGlobalHeaders())
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0)
        return refuse(QStringLiteral("The audio encoder did not open: %1").arg(XRExportErrors::avErrorText(rc)));
    audio->smallLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

    AVChannelLayout sourceLayout;
    av_channel_layout_default(&sourceLayout, sourceChannels);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &sourceLayout, AV_SAMPLE_FMT_FLTP,
                                 int(sourceSampleRate), 0, nullptr);
    av_channel_layout_uninit(&sourceLayout);
    audio->resampler.reset(swr);
    if (rc < 0 || (rc = swr_init(swr)) < 0)
        return refuse(QStringLiteral("The audio converter did not open: %1").arg(XRExportErrors::avErrorText(rc)));
    audio->sourceChannels = sourceChannels;
    audio->sourceRate = int(sourceSampleRate);
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    audio->fifo.reset(av_audio_fifo_alloc(c->sample_fmt, channels, frameSize * 2));
    audio->frame.reset(av_frame_alloc());
    audio->packet.reset(av_packet_alloc());
    if (!audio->fifo || !audio->frame || !audio->packet)
        return refuse(QStringLiteral("Out of memory."));
    audio->frame->nb_samples = frameSize;
    audio->frame->format = c->sample_fmt;
    audio->frame->sample_rate = rate;
    av_channel_layout_copy(&audio->frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(audio->frame.get(), 0) < 0)
        return refuse(QStringLiteral("Out of memory."));

    m_audio = std::move(audio);
    return true;
}

const AVCodecContext* XRAssetWriterInput::audioCodecContext() const
{
    return m_audio ? m_audio->codec.get() : nullptr;
}
