#include "app/media/phone/RemoteCameraMovieWriter.h"

#include "app/media/ffmpeg/MediaFFmpegOwners.h"
#include "app/media/recorders/XRDeviceAudioFileWriter.h"

#include <QFile>
#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

using media::FormatFree;
using media::CodecFree;
using media::FrameFree;
using media::PacketFree;
using media::ScalerFree;

platform::Error writeError(int code, const QString& what)
{
    return XRDeviceAudioFileWriter::writeError(code, what);
}

bool fillParameters(AVCodecParameters* parameters, const RemoteCameraFormat& format)
{
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = format.isHEVC() ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    parameters->codec_tag = 0;
    parameters->width = format.width;
    parameters->height = format.height;
    parameters->extradata = static_cast<std::uint8_t*>(
        av_mallocz(std::size_t(format.parameterSets.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata)
        return false;
    std::copy(format.parameterSets.begin(), format.parameterSets.end(), parameters->extradata);
    parameters->extradata_size = int(format.parameterSets.size());
    return true;
}

}  // namespace

struct RemoteCameraMovieWriter::State
{
    QString path;
    std::unique_ptr<AVFormatContext, FormatFree> format;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    AVRational timeBase{1, 600};
    std::int64_t lastTime = INT64_MIN;
};

RemoteCameraMovieWriter::RemoteCameraMovieWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

RemoteCameraMovieWriter::~RemoteCameraMovieWriter()
{
    if (!m_finished)
        finish(nullptr);
}

std::unique_ptr<RemoteCameraMovieWriter> RemoteCameraMovieWriter::create(const QString& path, const RemoteCameraFormat& format,
                                                                         std::int32_t timescale, platform::Error* error)
{
    auto state = std::make_unique<State>();
    state->path = path;
    state->timeBase = AVRational{1, std::max(1, timescale)};
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    int rc = avformat_alloc_output_context2(&context, nullptr, "mov", file.constData());
    if (rc < 0 || !context)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    state->format.reset(context);
    state->stream = avformat_new_stream(context, nullptr);
    if (!state->stream || !state->packet || !fillParameters(state->stream->codecpar, format))
        return platform::fail(error, writeError(AVERROR(ENOMEM), path)), nullptr;
    state->stream->time_base = state->timeBase;
    if ((rc = avio_open(&context->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "frag_duration", "60000000", 0);
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set(&options, "video_track_timescale", QByteArray::number(state->timeBase.den).constData(), 0);
    rc = avformat_write_header(context, &options);
    av_dict_free(&options);
    if (rc < 0) {
        state->format.reset();
        QFile::remove(path);
        return platform::fail(error, writeError(rc, QStringLiteral("Writing %1").arg(path))), nullptr;
    }
    state->stream->time_base = state->timeBase;  // the muxer may have chosen its own; we give times in ours
    return std::unique_ptr<RemoteCameraMovieWriter>(new RemoteCameraMovieWriter(std::move(state)));
}

bool RemoteCameraMovieWriter::append(const RemoteCameraSample& sample, std::int64_t time, bool isKeyFrame,
                                     platform::Error* error)
{
    State& s = *m_state;
    if (m_finished)
        return platform::fail(error, writeError(AVERROR(EINVAL), QStringLiteral("Writing a finished %1").arg(s.path)));
    if (time <= s.lastTime)
        return true;
    s.lastTime = time;
    AVPacket* packet = s.packet.get();
    av_packet_unref(packet);
    if (av_new_packet(packet, int(sample.data.size())) < 0)
        return platform::fail(error, writeError(AVERROR(ENOMEM), s.path));
    std::copy(sample.data.begin(), sample.data.end(), packet->data);
    packet->pts = packet->dts = time;
    packet->stream_index = s.stream->index;
    packet->flags = isKeyFrame ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(packet, s.timeBase, s.stream->time_base);
    int rc = av_write_frame(s.format.get(), packet);
    if (rc >= 0 && s.format->pb && s.format->pb->error < 0)
        rc = s.format->pb->error;
    if (rc < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Writing %1").arg(s.path)));
    return true;
}

bool RemoteCameraMovieWriter::finish(platform::Error* error)
{
    State& s = *m_state;
    if (m_finished)
        return true;
    m_finished = true;
    int rc = av_write_trailer(s.format.get());
    if (rc >= 0 && s.format->pb) {
        avio_flush(s.format->pb);
        if (s.format->pb->error < 0)
            rc = s.format->pb->error;
    }
    const int closed = s.format->pb ? avio_closep(&s.format->pb) : 0;
    if (rc < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Finishing %1").arg(s.path)));
    if (closed < 0)
        return platform::fail(error, writeError(closed, QStringLiteral("Closing %1").arg(s.path)));
    return true;
}

struct RemoteCameraPictureDecoder::State
{
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    std::shared_ptr<RemoteCameraFormat> openedFormat;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    int scalerKey[5] = {};
};

RemoteCameraPictureDecoder::RemoteCameraPictureDecoder() : m_state(std::make_unique<State>()) {}

RemoteCameraPictureDecoder::~RemoteCameraPictureDecoder() = default;

QImage RemoteCameraPictureDecoder::decode(const RemoteCameraSample& sample, int maxWidth, int maxHeight)
{
    State& s = *m_state;
    if (sample.format && (!s.openedFormat || !(*s.openedFormat == *sample.format))) {
        s.codec.reset();
        const AVCodec* decoder = avcodec_find_decoder(sample.format->isHEVC() ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        std::unique_ptr<AVCodecContext, CodecFree> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        if (!codec)
            return {};
        const platform::av::ParametersPtr parameters(avcodec_parameters_alloc());
        const bool filled = parameters && fillParameters(parameters.get(), *sample.format)
            && avcodec_parameters_to_context(codec.get(), parameters.get()) >= 0;
        if (!filled || avcodec_open2(codec.get(), decoder, nullptr) < 0)
            return {};
        s.codec = std::move(codec);
        s.openedFormat = std::make_shared<RemoteCameraFormat>(*sample.format);
    }
    if (!s.codec)
        return {};
    av_packet_unref(s.packet.get());
    s.packet->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(sample.data.constData()));
    s.packet->size = int(sample.data.size());
    const int sent = avcodec_send_packet(s.codec.get(), s.packet.get());
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (sent < 0 || avcodec_receive_frame(s.codec.get(), s.frame.get()) < 0)
        return {};
    const AVFrame* f = s.frame.get();
    const double scale = std::min({1.0, double(maxWidth) / f->width, double(maxHeight) / f->height});
    const int width = std::max(2, int(std::lround(f->width * scale)));
    const int height = std::max(2, int(std::lround(f->height * scale)));
    const int key[5] = {f->width, f->height, f->format, width, height};
    if (!s.scaler || !std::equal(key, key + 5, s.scalerKey)) {
        s.scaler.reset(sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        std::copy(key, key + 5, s.scalerKey);
    }
    if (!s.scaler)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    std::uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, destination, stride);
    return image;
}
