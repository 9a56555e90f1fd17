#include "app/media/camera/XRCameraMovieWriter.h"

#include "app/media/ffmpeg/MediaFFmpegOwners.h"
#include "app/media/recorders/XRDeviceAudioFileWriter.h"
#include "platform/FFmpegVideoEncoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>

namespace {

using media::FormatFree;
using media::CodecFree;
using media::PacketFree;

platform::Error writeError(int code, const QString& what)
{
    // The audio writer's mapping: a full disk is AVFoundation's -11807, so the recording's stop says so.
    return XRDeviceAudioFileWriter::writeError(code, what);
}

}  // namespace

struct XRCameraMovieWriter::State
{
    QString path;
    std::unique_ptr<AVFormatContext, FormatFree> format;
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    std::int64_t lastKeyFramePts = INT64_MIN;
    std::int64_t lastPts = INT64_MIN;
    bool headerWritten = false;
};

XRCameraMovieWriter::XRCameraMovieWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XRCameraMovieWriter::~XRCameraMovieWriter()
{
    if (!m_finished)
        finish(nullptr);
}

std::unique_ptr<XRCameraMovieWriter> XRCameraMovieWriter::create(const QString& path, std::int32_t width,
                                                                 std::int32_t height, double frameRate,
                                                                 platform::Error* error)
{
    auto state = std::make_unique<State>();
    state->path = path;
    const QByteArray file = QFile::encodeName(path);
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1))
        return platform::fail(error, writeError(AVERROR(EINVAL), QStringLiteral("A camera picture of %1 x %2")
                                                                     .arg(width).arg(height))),
               nullptr;
    AVFormatContext* formatContext = nullptr;
    int rc = avformat_alloc_output_context2(&formatContext, nullptr, "mov", file.constData());
    if (rc < 0 || !formatContext)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    state->format.reset(formatContext);

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        return platform::fail(error, writeError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("libx264"))), nullptr;
    if (!state->packet)
        return platform::fail(error, writeError(AVERROR(ENOMEM), path)), nullptr;
    platform::av::VideoEncoderOptions encoderOptions;
    encoderOptions.width = width;
    encoderOptions.height = height;
    encoderOptions.pixelFormat = AV_PIX_FMT_YUV420P;
    encoderOptions.timeBase = AVRational{1, kTimescale};
    const double rate = frameRate > 0 && std::isfinite(frameRate) ? frameRate : 30.0;
    encoderOptions.frameRate = av_d2q(rate, 1000);
    encoderOptions.keyFrameInterval = std::max(1, int(std::floor(rate * kMaxKeyFrameIntervalSeconds)));
    encoderOptions.maxBFrames = 0;
    encoderOptions.profile = FF_PROFILE_H264_MAIN;
    encoderOptions.primaries = AVCOL_PRI_BT709;
    encoderOptions.transfer = AVCOL_TRC_BT709;
    encoderOptions.matrix = AVCOL_SPC_SMPTE170M;  // the camera's matrix, kept
    encoderOptions.range = AVCOL_RANGE_MPEG;
    encoderOptions.globalHeader = true;
    encoderOptions.threadCount = 0;  // one per core: libavcodec's default of one thread cannot keep up at 1080p
    encoderOptions.privateOptions = {{"preset", kPreset}, {"profile", "main"}, {"forced-idr", "1"}};
    state->codec = platform::av::openVideoEncoder(encoder, encoderOptions, &rc);
    if (!state->codec)
        return platform::fail(error, writeError(rc, QStringLiteral("Opening the H.264 encoder"))), nullptr;
    AVCodecContext* codec = state->codec.get();

    state->stream = avformat_new_stream(formatContext, nullptr);
    if (!state->stream)
        return platform::fail(error, writeError(AVERROR(ENOMEM), path)), nullptr;
    state->stream->time_base = codec->time_base;
    if ((rc = avcodec_parameters_from_context(state->stream->codecpar, codec)) < 0)
        return platform::fail(error, writeError(rc, path)), nullptr;

    if ((rc = avio_open(&formatContext->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Creating %1").arg(path))), nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "frag_duration", "60000000", 0);
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set(&options, "video_track_timescale", QByteArray::number(kTimescale).constData(), 0);
    rc = avformat_write_header(formatContext, &options);
    av_dict_free(&options);
    if (rc < 0) {
        state->format.reset();
        QFile::remove(path);
        return platform::fail(error, writeError(rc, QStringLiteral("Writing %1").arg(path))), nullptr;
    }
    state->headerWritten = true;
    return std::unique_ptr<XRCameraMovieWriter>(new XRCameraMovieWriter(std::move(state)));
}

bool XRCameraMovieWriter::append(AVFrame* picture, platform::MediaTime time, platform::Error* error)
{
    State& s = *m_state;
    if (m_finished)
        return platform::fail(error, writeError(AVERROR(EINVAL), QStringLiteral("Writing a finished %1").arg(s.path)));
    const std::int64_t pts = time.convertScale(kTimescale).value();
    if (pts <= s.lastPts)
        return true;
    s.lastPts = pts;
    picture->pts = pts;
    // The encoder counts its key-frame interval in frames; a camera that slows down in the dark would stretch
    // that past 3 seconds, so time forces one as well.
    const bool keyDue = s.lastKeyFramePts == INT64_MIN
        || pts - s.lastKeyFramePts >= std::int64_t(kMaxKeyFrameIntervalSeconds * kTimescale) - kTimescale / 100;
    picture->pict_type = keyDue ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (keyDue) {
        picture->key_frame = 1;
        s.lastKeyFramePts = pts;
    }
    const int rc = avcodec_send_frame(s.codec.get(), picture);
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->key_frame = 0;
    if (rc < 0)
        return platform::fail(error, writeError(rc, QStringLiteral("Encoding the camera")));
    ++m_framesAppended;
    return drainPackets(error);
}

bool XRCameraMovieWriter::drainPackets(platform::Error* error)
{
    State& s = *m_state;
    return XRDeviceAudioFileWriter::writeReadyPackets(s.codec.get(), s.packet.get(), s.stream, s.format.get(),
                                                      QStringLiteral("Encoding the camera"), s.path, error);
}

bool XRCameraMovieWriter::finish(platform::Error* error)
{
    State& s = *m_state;
    if (m_finished)
        return true;
    m_finished = true;
    platform::Error first;
    int rc = avcodec_send_frame(s.codec.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        first = writeError(rc, QStringLiteral("Encoding the camera"));
    else
        drainPackets(&first);
    // Without the trailer the last fragment has no index; written even after a failure so what reached the disk
    // plays.
    if (s.headerWritten) {
        rc = av_write_trailer(s.format.get());
        if (rc >= 0 && s.format->pb)
            avio_flush(s.format->pb);
        if (rc >= 0 && s.format->pb && s.format->pb->error < 0)
            rc = s.format->pb->error;
        if (rc < 0 && first.isNull())
            first = writeError(rc, QStringLiteral("Finishing %1").arg(s.path));
    }
    if (s.format && s.format->pb) {
        if ((rc = avio_closep(&s.format->pb)) < 0 && first.isNull())
            first = writeError(rc, QStringLiteral("Closing %1").arg(s.path));
    }
    if (!first.isNull())
        return platform::fail(error, first);
    return true;
}

std::uint64_t XRCameraMovieWriter::bytesWritten() const
{
    const State& s = *m_state;
    return s.format && s.format->pb ? std::uint64_t(std::max<std::int64_t>(0, avio_tell(s.format->pb))) : 0;
}
