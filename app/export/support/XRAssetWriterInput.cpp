#include "app/export/support/XRAssetWriterInput.h"

#include "app/export/support/XRLinearPCMSettings.h"

#include "app/export/support/XRAssetWriter.h"
#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>

XRAssetWriterInput::XRAssetWriterInput(XRAssetWriter& writer, MediaType type, std::size_t capacity)
    : m_writer(writer), m_mediaType(type), m_capacity(capacity)
{
}

XRAssetWriterInput::~XRAssetWriterInput() = default;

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

bool XRAssetWriterInput::enqueue(platform::av::PacketPtr packet)
{
    std::unique_lock lock(m_writer.m_mutex);
    if (!m_writer.acceptingLocked())
        return false;
    const AVStream* stream = m_writer.stream(m_streamIndex);
    const AVRational from = m_audio ? m_audio->codecContext()->time_base : AVRational{1, m_timescale};
    av_packet_rescale_ts(packet.get(), from, stream->time_base);
    packet->stream_index = m_streamIndex;
    m_packets.push_back(std::move(packet));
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
    platform::av::PacketPtr copy(av_packet_clone(packet));
    if (!copy) {
        std::lock_guard lock(m_writer.m_mutex);
        return m_writer.failLocked(XRExportErrors::errorForErrno(ENOMEM, m_writer.m_path));
    }
    if (copy->dts == AV_NOPTS_VALUE)
        copy->dts = copy->pts;
    return enqueue(std::move(copy));
}

bool XRAssetWriterInput::appendAudio(const float* const* planes, int channels, int frames)
{
    if (!m_audio || channels != m_audio->sourceChannels() || frames < 0)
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
    return m_audio->convert(planes, frames, nullptr) && m_audio->drain(false, packetSink(), nullptr);
}

XRAudioCompressor::PacketSink XRAssetWriterInput::packetSink()
{
    return [this](AVPacket* packet) {
        platform::av::PacketPtr out(av_packet_alloc());
        if (!out)
            return false;
        av_packet_move_ref(out.get(), packet);
        return enqueue(std::move(out));
    };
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
            flushed = m_audio->finish(packetSink(), nullptr);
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
    const char* pcmEncoder = nullptr;
    if (formatID == XRAssetWriter::kAudioFormatMPEG4AAC)
        codecID = AV_CODEC_ID_AAC;
    else if (formatID == XRAssetWriter::kAudioFormatAppleLossless)
        codecID = AV_CODEC_ID_ALAC;
    // Linear PCM has a QuickTime mapping only (the ProRes page's lossless sound); MPEG-4 has none.
    else if (formatID == XRAssetWriter::kAudioFormatLinearPCM && m_writer.fileType() == XRAssetWriter::kFileTypeQuickTimeMovie)
        pcmEncoder = XRLinearPCMSettings::encoderName(audioSettings, 16, false);
    if (codecID == AV_CODEC_ID_NONE && !pcmEncoder)
        return refuse(QStringLiteral("The audio format %1 is not supported.").arg(formatID));
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2 || bitRate < 0)
        return refuse(QStringLiteral("The audio settings are out of range."));
    const AVCodec* codec = pcmEncoder ? avcodec_find_encoder_by_name(pcmEncoder) : avcodec_find_encoder(codecID);
    if (!codec)
        return refuse(QStringLiteral("No audio encoder for the format %1.").arg(formatID));

    QString failure;
    m_audio = XRAudioCompressor::open({codec, rate, channels, bitRate, m_writer.usesGlobalHeaders(), sourceChannels,
                                       sourceSampleRate},
                                      &failure);
    if (!m_audio)
        return refuse(failure);
    return true;
}

const AVCodecContext* XRAssetWriterInput::audioCodecContext() const
{
    return m_audio ? m_audio->codecContext() : nullptr;
}
