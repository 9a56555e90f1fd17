#include "app/export/webm/WebMWriter.h"

#include "app/export/support/XRExportErrors.h"
#include "app/export/webm/VPXEncoder.h"
#include "app/export/webm/VorbisEncoder.h"
#include "platform/Log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}
#include <vpx/vpx_codec.h>

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

platform::Error writerError(qint64 code, const QString& reason)
{
    return platform::Error(WebMWriter::kErrorDomain, code,
                           {{platform::NSLocalizedDescriptionKey, tr("The WebM file could not be written.")},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

QString WebMWriter::writingApplication()
{
    return QStringLiteral("Tessaro 3 \u2014 vpx %1").arg(QString::fromUtf8(vpx_codec_version_str()));
}

std::int64_t WebMWriter::nanoseconds(platform::MediaTime time)
{
    return time.convertScale(1000000000).value();
}

std::unique_ptr<WebMWriter> WebMWriter::create(const QString& path, platform::Error* error)
{
    std::unique_ptr<WebMWriter> writer(new WebMWriter);
    writer->m_path = path;
    const QByteArray localPath = path.toLocal8Bit();
    AVFormatContext* format = nullptr;
    int result = avformat_alloc_output_context2(&format, nullptr, "webm", localPath.constData());
    writer->m_format.reset(format);
    if (result < 0 || !writer->m_format) {
        platform::fail(error, XRExportErrors::errorForAVStatus(result < 0 ? result : AVERROR(ENOMEM), path));
        return nullptr;
    }
    result = avio_open(&writer->m_format->pb, localPath.constData(), AVIO_FLAG_WRITE);
    if (result < 0) {
        platform::fail(error, XRExportErrors::errorForAVStatus(result, path));
        return nullptr;
    }
    av_dict_set(&writer->m_format->metadata, "encoding_tool", writingApplication().toUtf8().constData(), 0);
    writer->m_packet.reset(av_packet_alloc());
    writer->m_status = Status::Writing;
    return writer;
}

WebMWriter::~WebMWriter()
{
    closeFile();
}

void WebMWriter::closeFile()
{
    m_format.reset();
}

std::uint64_t WebMWriter::addVideoTrack(std::uint32_t codec, unsigned width, unsigned height)
{
    if (m_headerWritten || !m_format || (codec != kCodecVP8 && codec != kCodecVP9))
        return 0;
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
    if (!stream)
        return 0;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = codec == kCodecVP9 ? AV_CODEC_ID_VP9 : AV_CODEC_ID_VP8;
    parameters->width = int(width);
    parameters->height = int(height);
    parameters->format = AV_PIX_FMT_YUV420P;
    // The tags say what the encoder wrote: VP8 pictures are BT.601 (what every VP8 decoder assumes), VP9 ones
    // BT.709 as their bitstream also says.
    parameters->color_range = AVCOL_RANGE_MPEG;
    if (codec == kCodecVP9) {
        parameters->color_primaries = AVCOL_PRI_BT709;
        parameters->color_trc = AVCOL_TRC_BT709;
        parameters->color_space = AVCOL_SPC_BT709;
    } else {
        parameters->color_primaries = AVCOL_PRI_SMPTE170M;
        parameters->color_trc = AVCOL_TRC_SMPTE170M;
        parameters->color_space = AVCOL_SPC_SMPTE170M;
    }
    stream->time_base = AVRational{1, 1000};
    return std::uint64_t(stream->index) + 1;
}

std::uint64_t WebMWriter::addAudioTrack(int sampleRate, int channels, const std::uint8_t* codecPrivate,
                                        std::size_t size)
{
    if (m_headerWritten || !m_format || sampleRate <= 0 || channels <= 0 || !codecPrivate || size == 0)
        return 0;
    AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
    if (!stream)
        return 0;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_VORBIS;
    parameters->sample_rate = sampleRate;
    av_channel_layout_default(&parameters->ch_layout, channels);
    // The muxer splits the Xiph-laced headers and writes them again as the track's codec-private block.
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata)
        return 0;
    std::memcpy(parameters->extradata, codecPrivate, size);
    parameters->extradata_size = int(size);
    stream->time_base = AVRational{1, 1000};
    return std::uint64_t(stream->index) + 1;
}

bool WebMWriter::failWith(const platform::Error& failure, platform::Error* error)
{
    if (m_error.isNull())
        m_error = failure;
    m_status = Status::Failed;
    MVLogString(1, QStringLiteral("WebMWriter: %1").arg(failure.description()));
    return platform::fail(error, m_error);
}

bool WebMWriter::startWriting(platform::Error* error)
{
    if (m_status != Status::Writing)
        return platform::fail(error, m_error.isNull() ? writerError(-1, tr("The writer is not open.")) : m_error);
    if (m_headerWritten)
        return true;
    if (m_format->nb_streams == 0)
        return failWith(writerError(-1, tr("A WebM file needs at least one track.")), error);
    int result = avformat_write_header(m_format.get(), nullptr);
    // The header goes to the disk at once, so that a destination without room fails before any encoding.
    if (result >= 0) {
        avio_flush(m_format->pb);
        result = m_format->pb->error;
    }
    if (result < 0)
        return failWith(XRExportErrors::errorForAVStatus(result, m_path), error);
    m_headerWritten = true;
    return true;
}

bool WebMWriter::appendVideoFrame(const platform::SampleBuffer& sample, std::uint64_t track, platform::Error* error)
{
    const auto frame = sample.payload<VPXEncodedFrame>();
    if (!frame)
        return failWith(writerError(-2, tr("A video sample without a VP8 or VP9 frame.")), error);
    if (!sample.presentationTimeStamp().isNumeric())
        return failWith(writerError(-3, tr("A video frame without a valid time.")), error);
    const std::int64_t ns = nanoseconds(sample.presentationTimeStamp());
    if (m_hasVideoFrame && ns <= m_lastVideoFrameNs) {
        return failWith(writerError(-4, tr("The video frame at %1 ns does not come after the previous one at %2 ns.")
                                            .arg(ns)
                                            .arg(m_lastVideoFrameNs)),
                        error);
    }
    m_hasVideoFrame = true;
    m_lastVideoFrameNs = ns;
    return append(sample, frame->data().data(), frame->data().size(), track, frame->isKeyFrame(), error);
}

bool WebMWriter::appendAudioFrame(const platform::SampleBuffer& sample, std::uint64_t track, platform::Error* error)
{
    const auto packet = sample.payload<VorbisPacket>();
    if (!packet)
        return failWith(writerError(-2, tr("An audio sample without a Vorbis packet.")), error);
    if (!sample.presentationTimeStamp().isNumeric())
        return failWith(writerError(-3, tr("An audio packet without a valid time.")), error);
    return append(sample, packet->data().data(), packet->data().size(), track, false, error);
}

bool WebMWriter::append(const platform::SampleBuffer& sample, const std::uint8_t* bytes, std::size_t size,
                        std::uint64_t track, bool keyFrame, platform::Error* error)
{
    if (m_status != Status::Writing)
        return platform::fail(error, m_error.isNull() ? writerError(-1, tr("The writer is not writing.")) : m_error);
    if (!m_headerWritten && !startWriting(error))
        return false;
    m_lastTimes.resize(m_format->nb_streams, 0);
    m_hasTimes.resize(m_format->nb_streams, false);
    if (track == 0 || track > m_format->nb_streams)
        return failWith(writerError(-5, tr("There is no track %1.").arg(track)), error);
    AVStream* stream = m_format->streams[track - 1];
    // Time codes count whole units of the track's time base (milliseconds), cut as Matroska time codes are.
    const std::int64_t ns = nanoseconds(sample.presentationTimeStamp());
    std::int64_t time =
        av_rescale_rnd(ns, stream->time_base.den, std::int64_t(stream->time_base.num) * 1000000000, AV_ROUND_ZERO);
    // The muxer refuses a track's times going back; an audio packet earlier than the one before it (video was
    // checked already) is kept at the earlier packet's time rather than lost.
    std::int64_t& last = m_lastTimes[track - 1];
    if (m_hasTimes[track - 1] && time < last) {
        MVLog(2, "WebMWriter: audio packet at %lld ms on track %llu moved to %lld ms", (long long)time,
              (unsigned long long)track, (long long)last);
        time = last;
    }
    last = time;
    m_hasTimes[track - 1] = true;
    av_packet_unref(m_packet.get());
    // The muxer may keep the packet's data past the call: give it its own reference-counted copy.
    if (av_new_packet(m_packet.get(), int(size)) < 0)
        return failWith(XRExportErrors::errorForAVStatus(AVERROR(ENOMEM), m_path), error);
    std::memcpy(m_packet->data, bytes, size);
    m_packet->stream_index = stream->index;
    m_packet->pts = m_packet->dts = time;
    if (sample.duration().isNumeric()) {
        const std::int64_t durationNs = nanoseconds(sample.duration());
        m_packet->duration = av_rescale_rnd(durationNs, stream->time_base.den,
                                            std::int64_t(stream->time_base.num) * 1000000000, AV_ROUND_ZERO);
    }
    m_packet->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
    int result = av_write_frame(m_format.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    // The muxer hands whole clusters to the file, whose failed writes it keeps to itself: ask the file.
    if (result >= 0 && m_format->pb && m_format->pb->error < 0)
        result = m_format->pb->error;
    if (result < 0)
        return failWith(XRExportErrors::errorForAVStatus(result, m_path), error);
    return true;
}

bool WebMWriter::finishWriting(platform::Error* error)
{
    if (m_status != Status::Writing) {
        closeFile();
        return platform::fail(error, m_error.isNull() ? writerError(-1, tr("The writer is not writing.")) : m_error);
    }
    if (!m_headerWritten && !startWriting(error)) {
        closeFile();
        return false;
    }
    int result = av_write_trailer(m_format.get());
    if (result >= 0) {
        avio_flush(m_format->pb);
        result = m_format->pb->error;
    }
    if (result >= 0)
        result = avio_closep(&m_format->pb);
    if (result < 0) {
        closeFile();
        return failWith(XRExportErrors::errorForAVStatus(result, m_path), error);
    }
    closeFile();
    m_status = Status::Completed;
    return true;
}

void WebMWriter::cancelWriting()
{
    closeFile();
    if (m_status == Status::Writing)
        m_status = Status::Cancelled;
}
