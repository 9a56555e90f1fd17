#include "app/export/support/XRAssetWriter.h"

#include "app/export/support/XRExportErrors.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <pthread.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIOBufferBytes = 1 << 16;

std::mutex g_writeFunctionMutex;
XRAssetWriter::WriteFunction& writeFunction()
{
    static XRAssetWriter::WriteFunction function;  // guarded by g_writeFunctionMutex
    return function;
}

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

AVCodecID codecIDForCodecType(std::uint32_t codecType)
{
    switch (codecType) {
    case 0x61766331: return AV_CODEC_ID_H264;  // 'avc1'
    case 0x68766331: return AV_CODEC_ID_HEVC;  // 'hvc1'
    case 0x61703468:                            // 'ap4h'
    case 0x6170636e:                            // 'apcn'
    case 0x61706368:                            // 'apch'
    case 0x61706373:                            // 'apcs'
    case 0x6170636f: return AV_CODEC_ID_PRORES;  // 'apco'
    default: return AV_CODEC_ID_NONE;
    }
}

platform::Error writerError(const QString& reason)
{
    return platform::Error(platform::NSOSStatusErrorDomain, -12780, {{platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

struct XRAssetWriter::FormatContext {
    AVFormatContext* context = nullptr;
    ~FormatContext()
    {
        if (!context)
            return;
        if (context->pb) {
            av_freep(&context->pb->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};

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

// ---- XRAssetWriterInput ----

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
    const AVStream* stream = m_writer.m_format->context->streams[m_streamIndex];
    const AVRational from = m_mediaType == MediaType::Video ? AVRational{1, m_timescale} : m_audio->codec->time_base;
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = m_streamIndex;
    m_packets.push_back(packet);
    m_writer.m_changed.notify_all();
    return true;
}

bool XRAssetWriterInput::appendVideoPacket(const AVPacket* packet)
{
    if (m_mediaType != MediaType::Video || !packet || packet->size <= 0)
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
    if (m_mediaType != MediaType::Audio || channels != m_audio->sourceChannels || frames < 0)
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
    return m_writer.failLocked(writerError(QStringLiteral("The audio encoder failed.")));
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
    if (m_mediaType == MediaType::Audio) {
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
        m_writer.failLocked(writerError(QStringLiteral("The audio encoder failed at the end of the track.")));
    m_writer.m_changed.notify_all();
}

// ---- XRAssetWriter ----

void XRAssetWriter::setWriteFunctionForTesting(WriteFunction write)
{
    std::lock_guard lock(g_writeFunctionMutex);
    writeFunction() = std::move(write);
}

std::unique_ptr<XRAssetWriter> XRAssetWriter::create(const QString& path, const QString& fileType, platform::Error* error)
{
    std::unique_ptr<XRAssetWriter> writer(new XRAssetWriter);
    writer->m_path = path;
    writer->m_fileType = fileType;
    if (fileType == kFileTypeMPEG4 || fileType == kFileTypeAppleM4V)
        writer->m_formatName = "mp4";
    else if (fileType == kFileTypeQuickTimeMovie)
        writer->m_formatName = "mov";
    else
        return platform::fail(error, writerError(QStringLiteral("The file type %1 is not supported.").arg(fileType))),
               nullptr;
    writer->m_format = std::make_unique<FormatContext>();
    const int rc = avformat_alloc_output_context2(&writer->m_format->context, nullptr, writer->m_formatName,
                                                  QFile::encodeName(path).constData());
    if (rc < 0 || !writer->m_format->context)
        return platform::fail(error, XRExportErrors::errorForAVStatus(rc, path)), nullptr;
    return writer;
}

XRAssetWriter::~XRAssetWriter()
{
    cancelWriting();
}

bool XRAssetWriter::canApplyVideoCodec(std::uint32_t codecType) const
{
    const AVCodecID id = codecIDForCodecType(codecType);
    return id != AV_CODEC_ID_NONE && avformat_query_codec(m_format->context->oformat, id, FF_COMPLIANCE_NORMAL) == 1;
}

XRAssetWriterInput* XRAssetWriter::addVideoInput(const AVCodecParameters* parameters, std::int32_t timescale,
                                                  platform::Error* error)
{
    if (!parameters || timescale <= 0 || m_status != Status::Unknown)
        return platform::fail(error, writerError(QStringLiteral("The video input has no format."))), nullptr;
    AVStream* stream = avformat_new_stream(m_format->context, nullptr);
    if (!stream)
        return platform::fail(error, XRExportErrors::errorForAVStatus(AVERROR(ENOMEM))), nullptr;
    if (const int rc = avcodec_parameters_copy(stream->codecpar, parameters); rc < 0)
        return platform::fail(error, XRExportErrors::errorForAVStatus(rc)), nullptr;
    stream->time_base = {1, timescale};
    m_videoTimescale = timescale;
    std::unique_ptr<XRAssetWriterInput> input(
        new XRAssetWriterInput(*this, XRAssetWriterInput::MediaType::Video, kVideoQueueCapacity));
    input->m_streamIndex = stream->index;
    input->m_timescale = timescale;
    m_inputs.push_back(std::move(input));
    return m_inputs.back().get();
}

XRAssetWriterInput* XRAssetWriter::addAudioInput(const QVariantMap& audioSettings, int sourceChannels,
                                                  double sourceSampleRate, platform::Error* error)
{
    const auto refuse = [&](const QString& reason) {
        platform::fail(error, writerError(reason));
        return nullptr;
    };
    if (m_status != Status::Unknown || sourceChannels < 1 || sourceChannels > 8 || !(sourceSampleRate >= 1000.0))
        return refuse(QStringLiteral("The audio source is not one we can encode."));
    const std::uint32_t formatID = std::uint32_t(audioSettings.value(AVFormatIDKey, kAudioFormatMPEG4AAC).toLongLong());
    const int rate = int(audioSettings.value(AVSampleRateKey, sourceSampleRate).toDouble());
    const int channels = audioSettings.value(AVNumberOfChannelsKey, 2).toInt();
    const qint64 bitRate = audioSettings.value(AVEncoderBitRateKey, 0).toLongLong();
    AVCodecID codecID = AV_CODEC_ID_NONE;
    if (formatID == kAudioFormatMPEG4AAC)
        codecID = AV_CODEC_ID_AAC;
    else if (formatID == kAudioFormatAppleLossless)
        codecID = AV_CODEC_ID_ALAC;
    if (codecID == AV_CODEC_ID_NONE)
        return refuse(QStringLiteral("The audio format %1 is not supported.").arg(formatID));
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2 || bitRate < 0)
        return refuse(QStringLiteral("The audio settings are out of range."));
    const AVCodec* codec = avcodec_find_encoder(codecID);
    if (!codec)
        return refuse(QStringLiteral("No audio encoder for the format %1.").arg(formatID));

    auto audio = std::make_unique<XRAssetWriterInput::Audio>();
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
    if (m_format->context->oformat->flags & AVFMT_GLOBALHEADER)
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

    AVStream* stream = avformat_new_stream(m_format->context, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0)
        return refuse(QStringLiteral("The writer rejected the audio track."));
    stream->time_base = c->time_base;

    std::unique_ptr<XRAssetWriterInput> input(
        new XRAssetWriterInput(*this, XRAssetWriterInput::MediaType::Audio, kAudioQueueCapacity));
    input->m_streamIndex = stream->index;
    input->m_audio = std::move(audio);
    m_inputs.push_back(std::move(input));
    return m_inputs.back().get();
}

bool XRAssetWriter::openFile(platform::Error* error)
{
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0)
        return platform::fail(error, XRExportErrors::errorForErrno(errno, m_path));

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    const auto write = [](void* opaque, std::uint8_t* data, int size) -> int {
        auto* self = static_cast<XRAssetWriter*>(opaque);
        WriteFunction hook;
        {
            std::lock_guard lock(g_writeFunctionMutex);
            hook = writeFunction();
        }
        int done = 0;
        while (done < size) {
            const ssize_t n = hook ? hook(self->m_fd, data + done, size_t(size - done))
                                   : ::write(self->m_fd, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int saved = n < 0 ? errno : ENOSPC;
                if (!self->m_ioErrno)
                    self->m_ioErrno = saved;
                return AVERROR(saved);
            }
            done += int(n);
        }
        return size;
    };
    const auto read = [](void* opaque, std::uint8_t* data, int size) -> int {
        auto* self = static_cast<XRAssetWriter*>(opaque);
        ssize_t n;
        do
            n = ::read(self->m_fd, data, size_t(size));
        while (n < 0 && errno == EINTR);
        return n < 0 ? AVERROR(errno) : n == 0 ? AVERROR_EOF : int(n);
    };
    const auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
        auto* self = static_cast<XRAssetWriter*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->m_fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    };
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kIOBufferBytes, 1, this, read, write, seek) : nullptr;
    if (!pb) {
        av_free(buffer);
        return platform::fail(error, XRExportErrors::errorForErrno(ENOMEM, m_path));
    }
    m_format->context->pb = pb;
    m_format->context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

void XRAssetWriter::closeFile(bool removeFile)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        if (removeFile)
            ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool XRAssetWriter::startWriting(platform::Error* error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status != Status::Unknown)
            return platform::fail(error, m_error ? m_error : writerError(QStringLiteral("The writer has started already.")));
    }
    const auto failStart = [&](const platform::Error& failure) {
        std::lock_guard lock(m_mutex);
        m_status = Status::Failed;
        m_error = failure;
        return platform::fail(error, failure);
    };
    if (m_inputs.empty())
        return failStart(writerError(QStringLiteral("The writer has no inputs.")));
    platform::Error openError;
    if (!openFile(&openError))
        return failStart(openError);

    AVFormatContext* ctx = m_format->context;
    for (const QString key : {QStringLiteral("title"), QStringLiteral("copyright"), QStringLiteral("description")}) {
        const QString text = m_metadata.value(key).toString();
        // QuickTime's description atom (©des) is what libavformat writes for a "comment".
        const QString tag = key == QLatin1String("description") && qstrcmp(m_formatName, "mov") == 0
                                ? QStringLiteral("comment")
                                : key;
        if (!text.isEmpty())
            av_dict_set(&ctx->metadata, tag.toUtf8().constData(), text.toUtf8().constData(), 0);
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "movie_timescale", m_movieTimeScale, 0);
    if (m_videoTimescale > 0)
        av_dict_set_int(&options, "video_track_timescale", m_videoTimescale, 0);
    if (m_optimizeForNetworkUse)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(ctx, &options);
    av_dict_free(&options);
    if (rc < 0) {
        const platform::Error failure = m_ioErrno ? XRExportErrors::errorForErrno(m_ioErrno, m_path)
                                                  : XRExportErrors::errorForAVStatus(rc, m_path);
        closeFile(true);
        return failStart(failure);
    }
    {
        std::lock_guard lock(m_mutex);
        m_status = Status::Writing;
        for (const auto& input : m_inputs)
            input->scheduleRequest();
    }
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "XRAssetWriter");
        muxLoop();
    });
    return true;
}

bool XRAssetWriter::failLocked(const platform::Error& failure)
{
    if (m_status == Status::Writing || m_status == Status::Unknown) {
        m_status = Status::Failed;
        m_error = failure;
    }
    wakeInputsLocked();
    m_changed.notify_all();
    return false;
}

void XRAssetWriter::wakeInputsLocked()
{
    for (const auto& input : m_inputs)
        input->scheduleRequest();
}

void XRAssetWriter::muxLoop()
{
    AVFormatContext* ctx = m_format->context;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_status == Status::Cancelled)
            return;
        if (m_status == Status::Failed) {
            // Nothing more is written; the completion still has to run once finishing is asked for.
            m_changed.wait(lock, [&] { return m_finishRequested || m_status == Status::Cancelled; });
            if (m_status == Status::Cancelled)
                return;
            break;
        }
        XRAssetWriterInput* earliest = nullptr;
        bool waitingForAnInput = false;
        bool allFinished = true;
        for (const auto& input : m_inputs) {
            if (!input->m_finished)
                allFinished = false;
            if (input->m_packets.empty()) {
                if (!input->m_finished)
                    waitingForAnInput = true;
                continue;
            }
            if (!earliest) {
                earliest = input.get();
                continue;
            }
            const AVPacket* a = input->m_packets.front();
            const AVPacket* b = earliest->m_packets.front();
            if (av_compare_ts(a->dts, ctx->streams[a->stream_index]->time_base, b->dts,
                              ctx->streams[b->stream_index]->time_base) < 0)
                earliest = input.get();
        }
        if (earliest && !waitingForAnInput) {
            AVPacket* packet = earliest->m_packets.front();
            earliest->m_packets.pop_front();
            earliest->scheduleRequest();
            lock.unlock();
            const int rc = av_interleaved_write_frame(ctx, packet);
            av_packet_free(&packet);
            lock.lock();
            if (rc < 0)
                failLocked(m_ioErrno ? XRExportErrors::errorForErrno(m_ioErrno, m_path)
                                     : XRExportErrors::errorForAVStatus(rc, m_path));
            continue;
        }
        if (!earliest && allFinished && m_finishRequested)
            break;
        m_changed.wait(lock);
    }

    if (m_status == Status::Writing) {
        lock.unlock();
        int rc = av_write_trailer(ctx);
        if (rc >= 0) {
            avio_flush(ctx->pb);
            rc = ctx->pb->error;
        }
        int syncErrno = 0;
        if (rc >= 0 && ::fsync(m_fd) != 0)
            syncErrno = errno;
        lock.lock();
        if (rc < 0)
            failLocked(m_ioErrno ? XRExportErrors::errorForErrno(m_ioErrno, m_path)
                                 : XRExportErrors::errorForAVStatus(rc, m_path));
        else if (syncErrno)
            failLocked(XRExportErrors::errorForErrno(syncErrno, m_path));
        else
            m_status = Status::Completed;
    }
    std::function<void()> completion = std::move(m_completion);
    lock.unlock();
    if (completion)
        completion();
}

void XRAssetWriter::finishWriting(std::function<void()> completion)
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() || m_finishRequested || m_status == Status::Cancelled) {
        if (m_status == Status::Unknown || m_status == Status::Writing)
            failLocked(writerError(QStringLiteral("The writer was not writing.")));
        lock.unlock();
        if (completion)
            completion();
        return;
    }
    m_completion = std::move(completion);
    m_finishRequested = true;
    m_changed.notify_all();
}

void XRAssetWriter::cancelWriting()
{
    bool completed;
    {
        std::lock_guard lock(m_mutex);
        completed = m_status == Status::Completed;
        if (!completed)
            m_status = Status::Cancelled;
        for (const auto& input : m_inputs) {
            for (AVPacket* packet : input->m_packets)
                av_packet_free(&packet);
            input->m_packets.clear();
        }
        wakeInputsLocked();
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        // A completion that lets the writer go runs on the writer's own thread, which cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    closeFile(!completed);
}

XRAssetWriter::Status XRAssetWriter::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

platform::Error XRAssetWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}
