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
#include <unistd.h>

namespace {

std::mutex g_writeFunctionMutex;
XRAssetWriter::WriteFunction& writeFunction()
{
    static XRAssetWriter::WriteFunction function;  // guarded by g_writeFunctionMutex
    return function;
}

XRAssetWriter::WriteFunction currentWriteFunction()
{
    std::lock_guard lock(g_writeFunctionMutex);
    return writeFunction();
}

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

}  // namespace

platform::Error XRAssetWriter::writerError(const QString& reason)
{
    return platform::Error(platform::NSOSStatusErrorDomain, -12780, {{platform::NSLocalizedFailureReasonErrorKey, reason}});
}

AVStream* XRAssetWriter::stream(int index) const
{
    return m_format.get()->streams[index];
}

bool XRAssetWriter::usesGlobalHeaders() const
{
    return (m_format.get()->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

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
    writer->m_output = std::make_unique<XRExportFileOutput>(path, currentWriteFunction);
    AVFormatContext* format = nullptr;
    const int rc = avformat_alloc_output_context2(&format, nullptr, writer->m_formatName,
                                                  QFile::encodeName(path).constData());
    writer->m_format.reset(format);
    if (rc < 0 || !writer->m_format)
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
    return id != AV_CODEC_ID_NONE && avformat_query_codec(m_format.get()->oformat, id, FF_COMPLIANCE_NORMAL) == 1;
}

XRAssetWriterInput* XRAssetWriter::addVideoInput(const AVCodecParameters* parameters, std::int32_t timescale,
                                                  platform::Error* error)
{
    if (!parameters || timescale <= 0 || m_status != Status::Unknown)
        return platform::fail(error, writerError(QStringLiteral("The video input has no format."))), nullptr;
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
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

XRAssetWriterInput* XRAssetWriter::addPassthroughInput(const AVCodecParameters* parameters, std::int32_t timescale,
                                                        platform::Error* error)
{
    if (parameters && parameters->codec_type == AVMEDIA_TYPE_VIDEO)
        return addVideoInput(parameters, timescale, error);
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_AUDIO || timescale <= 0 || m_status != Status::Unknown)
        return platform::fail(error, writerError(QStringLiteral("The sound input has no format."))), nullptr;
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
    if (!stream)
        return platform::fail(error, XRExportErrors::errorForAVStatus(AVERROR(ENOMEM))), nullptr;
    if (const int rc = avcodec_parameters_copy(stream->codecpar, parameters); rc < 0)
        return platform::fail(error, XRExportErrors::errorForAVStatus(rc)), nullptr;
    // The source's tag may name another container's box; the muxer picks its own for the codec.
    stream->codecpar->codec_tag = 0;
    stream->time_base = {1, timescale};
    std::unique_ptr<XRAssetWriterInput> input(
        new XRAssetWriterInput(*this, XRAssetWriterInput::MediaType::Audio, kAudioQueueCapacity));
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
    std::unique_ptr<XRAssetWriterInput> input(
        new XRAssetWriterInput(*this, XRAssetWriterInput::MediaType::Audio, kAudioQueueCapacity));
    if (!input->openAudioEncoder(audioSettings, sourceChannels, sourceSampleRate, error))
        return nullptr;
    const AVCodecContext* c = input->audioCodecContext();
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0)
        return refuse(QStringLiteral("The writer rejected the audio track."));
    stream->time_base = c->time_base;
    input->m_streamIndex = stream->index;
    m_inputs.push_back(std::move(input));
    return m_inputs.back().get();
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
    if (!m_output->open(m_format.get(), &openError))
        return failStart(openError);

    AVFormatContext* ctx = m_format.get();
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
        const platform::Error failure = m_output->errorForStatus(rc);
        m_output->close(true);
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
    AVFormatContext* ctx = m_format.get();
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
            const AVPacket* a = input->m_packets.front().get();
            const AVPacket* b = earliest->m_packets.front().get();
            if (av_compare_ts(a->dts, ctx->streams[a->stream_index]->time_base, b->dts,
                              ctx->streams[b->stream_index]->time_base) < 0)
                earliest = input.get();
        }
        if (earliest && !waitingForAnInput) {
            platform::av::PacketPtr packet = std::move(earliest->m_packets.front());
            earliest->m_packets.pop_front();
            earliest->scheduleRequest();
            lock.unlock();
            const int rc = av_interleaved_write_frame(ctx, packet.get());
            packet.reset();
            lock.lock();
            if (rc < 0)
                failLocked(m_output->errorForStatus(rc));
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
        if (rc >= 0 && ::fsync(m_output->fd()) != 0)
            syncErrno = errno;
        lock.lock();
        if (rc < 0)
            failLocked(m_output->errorForStatus(rc));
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
        for (const auto& input : m_inputs)
            input->m_packets.clear();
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
    if (m_output)
        m_output->close(!completed);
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
