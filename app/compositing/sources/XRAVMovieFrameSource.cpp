#include "app/compositing/sources/XRAVMovieFrameSource.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/FFmpeg.h"

#include <QCoreApplication>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

platform::Error sourceError(qint64 code, const QString& path, const QString& reason)
{
    return platform::Error(platform::kApplicationErrorDomain, code,
                           {{platform::NSLocalizedDescriptionKey,
                             QCoreApplication::translate("XRAVMovieFrameSource",
                                                         "Cannot open movie frame source for %1.").arg(path)},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

std::unique_ptr<XRAVMovieFrameSource> XRAVMovieFrameSource::create(const QString& path, double startTime,
                                                                   platform::PixelFormat outputPixelFormat,
                                                                   platform::Error* error)
{
    MV_ASSERT(outputPixelFormat == platform::PixelFormat::BGRA32 ||
              outputPixelFormat == platform::PixelFormat::ARGB32);
    std::unique_ptr<XRAVMovieFrameSource> source(new XRAVMovieFrameSource);
    if (!source->open(path, startTime, outputPixelFormat, error))
        return nullptr;
    return source;
}

XRAVMovieFrameSource::~XRAVMovieFrameSource()
{
    close();
}

bool XRAVMovieFrameSource::open(const QString& path, double startTime, platform::PixelFormat format,
                                platform::Error* error)
{
    m_outputFormat = format;
    AVFormatContext* opened = nullptr;
    const int rc = avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr);
    m_format.reset(opened);  // null when the open failed, which frees what it made
    if (rc < 0) {
        const platform::Error reader(platform::NSPOSIXErrorDomain, AVUNERROR(rc),
                                     {{platform::NSLocalizedFailureReasonErrorKey, platform::avErrorText(rc)}});
        return platform::fail(
            error, platform::Error(platform::kApplicationErrorDomain, kErrorFileCannotBeOpened,
                                   {{platform::NSLocalizedDescriptionKey,
                                     QCoreApplication::translate("XRAVMovieFrameSource",
                                                                 "The file \"%1\" could not be opened.")
                                         .arg(QFileInfo(path).fileName())},
                                    {platform::NSLocalizedFailureReasonErrorKey, platform::avErrorText(rc)},
                                    {platform::NSUnderlyingErrorKey, QVariant::fromValue(reader)}}));
    }
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0 ||
        (m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) < 0)
        return platform::fail(error, sourceError(kErrorNoVideoTrack, path,
                                                 QCoreApplication::translate("XRAVMovieFrameSource",
                                                                             "There is no video track in the movie file.")));
    AVStream* stream = m_format->streams[m_streamIndex];
    m_timeBase = av_q2d(stream->time_base);
    if (m_format->duration > 0)
        m_duration = m_format->duration / double(AV_TIME_BASE);
    else if (stream->duration > 0)
        m_duration = stream->duration * m_timeBase;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    m_codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(m_codec.get(), decoder, nullptr) < 0)
        return platform::fail(error, sourceError(kErrorOutputRefused, path,
                                                 QCoreApplication::translate("XRAVMovieFrameSource",
                                                                             "The reader would not accept the output.")));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame)
        return platform::fail(error, sourceError(kErrorReadingDidNotStart, path,
                                                 QCoreApplication::translate("XRAVMovieFrameSource",
                                                                             "The reader would not start reading.\n\n%1")
                                                     .arg(platform::avErrorText(AVERROR(ENOMEM)))));
    if (startTime > 0.0) {
        m_readerStartSeconds = std::floor(startTime);
        const auto target = std::int64_t(m_readerStartSeconds / m_timeBase);
        if (const int rc = av_seek_frame(m_format.get(), m_streamIndex, target, AVSEEK_FLAG_BACKWARD); rc < 0)
            return platform::fail(error, sourceError(kErrorReadingDidNotStart, path,
                                                     QCoreApplication::translate("XRAVMovieFrameSource",
                                                                                 "The reader would not start reading.\n\n%1")
                                                         .arg(platform::avErrorText(rc))));
    }
    return true;
}

void XRAVMovieFrameSource::close()
{
    m_previous.reset();
    m_current.reset();
    m_sws.reset();
    m_frame.reset();
    m_packet.reset();
    m_codec.reset();
    m_format.reset();
    m_pool.reset();
}

std::optional<XRAVMovieFrameSource::Sample> XRAVMovieFrameSource::readSample()
{
    if (!m_format || !m_codec)
        return std::nullopt;
    for (;;) {
        const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (received == 0) {
            const std::int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp
                                                                                       : m_frame->pts;
            Sample sample{pts == AV_NOPTS_VALUE ? 0.0 : pts * m_timeBase, platform::av::FramePtr(av_frame_alloc()), {}};
            if (!sample.decoded) {
                av_frame_unref(m_frame.get());
                return std::nullopt;
            }
            av_frame_move_ref(sample.decoded.get(), m_frame.get());
            ++m_framesRead;
            return sample;
        }
        if (received != AVERROR(EAGAIN) || m_draining)
            return std::nullopt;
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read < 0) {
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex)
            avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

platform::PixelBufferRef XRAVMovieFrameSource::convert(const AVFrame* frame)
{
    const int width = frame->width;
    const int height = frame->height;
    platform::PixelBufferPool::Attributes attributes;
    attributes.pixelFormat = m_outputFormat;
    attributes.maximumBufferAgeSeconds = 1.0;
    const auto& pool = platform::PixelBufferPool::poolOfSize(m_pool, width, height, attributes);
    if (!pool)
        return nullptr;
    platform::PixelBufferRef buffer = pool->createPixelBuffer();
    if (!buffer)
        return nullptr;
    // The cached context frees the one it replaces (and the one it had on a failure).
    SwsContext* const previous = m_sws.get();
    m_sws.reset(sws_getCachedContext(m_sws.release(), width, height, AVPixelFormat(frame->format), width, height,
                                 m_outputFormat == platform::PixelFormat::BGRA32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_sws)
        return nullptr;
    // The pictures' own matrix and range, as the movie tags them; untagged ones are taken as BT.601 video range,
    // what libswscale assumes.
    if (m_sws.get() != previous || frame->colorspace != m_swsColorspace || frame->color_range != m_swsRange) {
        const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(m_sws.get(), sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_swsColorspace = frame->colorspace;
        m_swsRange = frame->color_range;
    }
    std::uint8_t* planes[4] = {buffer->baseAddress(), nullptr, nullptr, nullptr};
    int strides[4] = {int(buffer->bytesPerRow()), 0, 0, 0};
    sws_scale(m_sws.get(), frame->data, frame->linesize, 0, height, planes, strides);
    return buffer;
}

platform::PixelBufferRef XRAVMovieFrameSource::imageOf(Sample& sample)
{
    if (!sample.image && sample.decoded) {
        sample.image = convert(sample.decoded.get());
        sample.decoded.reset();
    }
    return sample.image;
}

platform::PixelBufferRef XRAVMovieFrameSource::frameAtTime(double t)
{
    if (m_doneReading) {
        if (!m_current)
            return nullptr;
        // A movie of a single frame shows it from its start on, and nothing before.
        if (!m_previous && m_current->start > t)
            return nullptr;
        return imageOf(*m_current);
    }
    if (!m_started) {
        m_started = true;
        m_previous = readSample();
        if (!m_previous) {
            m_doneReading = true;
            return nullptr;
        }
        m_current = readSample();
        if (!m_current) {
            m_current = std::move(m_previous);
            m_previous.reset();
            m_doneReading = true;
            return m_current->start <= t ? imageOf(*m_current) : nullptr;
        }
    }
    if (m_previous->start > t)
        return nullptr;
    if (m_current->start > t)
        return imageOf(*m_previous);
    if (m_current->start == t)
        return imageOf(*m_current);
    for (;;) {
        std::optional<Sample> next = readSample();
        if (!next) {
            m_doneReading = true;
            return imageOf(*m_current);
        }
        m_previous = std::move(m_current);
        m_current = std::move(next);
        if (m_current->start > t)
            return imageOf(*m_previous);
        if (m_current->start == t)
            return imageOf(*m_current);
    }
}
