#include "app/export/formats/XRPacketTrackReader.h"

#include "app/export/support/XRExportErrors.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// Half a microsecond: times that differ by less are the same instant.
constexpr double kEpsilonSeconds = 5e-7;

double seconds(std::int64_t value, AVRational timeBase)
{
    return double(value) * av_q2d(timeBase);
}

}  // namespace

std::unique_ptr<XRPacketTrackReader> XRPacketTrackReader::open(const QString& path, Kind kind, Failure* failure,
                                                               platform::Error* error)
{
    const auto fail = [&](Failure why, const platform::Error& e) -> std::unique_ptr<XRPacketTrackReader> {
        if (failure)
            *failure = why;
        platform::fail(error, e);
        return nullptr;
    };
    std::unique_ptr<XRPacketTrackReader> reader(new XRPacketTrackReader);
    reader->m_path = path;
    reader->m_kind = kind;
    AVFormatContext* format = nullptr;
    if (const int rc = avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr); rc < 0)
        return fail(Failure::CannotOpen, XRExportErrors::errorForAVStatus(rc, path));
    reader->m_format.reset(format);
    const AVMediaType type = kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    for (unsigned i = 0; i < reader->m_format->nb_streams; ++i) {
        const AVStream* stream = reader->m_format->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            reader->m_stream = int(i);
            break;
        }
    }
    if (reader->m_stream < 0)
        return fail(Failure::NoTrack, platform::Error(platform::NSOSStatusErrorDomain, AVERROR_STREAM_NOT_FOUND,
                                                      {{platform::NSFilePathErrorKey, path}}));
    for (unsigned i = 0; i < reader->m_format->nb_streams; ++i)
        reader->m_format->streams[i]->discard = int(i) == reader->m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVStream* stream = reader->m_format->streams[reader->m_stream];
    const AVRational timeBase = stream->time_base;
    if (timeBase.num == 1 && timeBase.den > 0)
        reader->m_timescale = timeBase.den;
    else if (kind == Kind::Audio && stream->codecpar->sample_rate > 0)
        reader->m_timescale = stream->codecpar->sample_rate;
    else
        reader->m_timescale = 90000;
    if (stream->start_time != AV_NOPTS_VALUE)
        reader->m_startSeconds = seconds(stream->start_time, timeBase);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        reader->m_durationSeconds = seconds(stream->duration, timeBase);
    else if (reader->m_format->duration != AV_NOPTS_VALUE && reader->m_format->duration > 0)
        reader->m_durationSeconds = double(reader->m_format->duration) / AV_TIME_BASE;
    if (failure)
        *failure = Failure::None;
    return reader;
}

XRPacketTrackReader::~XRPacketTrackReader() = default;

const AVCodecParameters* XRPacketTrackReader::codecParameters() const
{
    return m_format->streams[m_stream]->codecpar;
}

void XRPacketTrackReader::setRange(double fromSeconds, double toSeconds, double atSeconds)
{
    m_ranged = true;
    m_from = fromSeconds;
    m_to = toSeconds;
    m_at = atSeconds;
    m_shift = std::llround((fromSeconds - atSeconds) * m_timescale);
    m_hasEnd = std::isfinite(toSeconds);
    if (m_hasEnd)
        m_endUnits = std::llround((toSeconds - fromSeconds + atSeconds) * m_timescale);
    // Nothing is asked for before output time 0.
    const double lower = std::max(m_from, m_from - m_at);
    if (lower > m_startSeconds + kEpsilonSeconds) {
        // The key frame at or before the start when the file's index knows it; reading on from there (or from
        // the start, when seeking fails) finds it either way.
        const AVStream* stream = m_format->streams[m_stream];
        const std::int64_t target = std::int64_t(std::floor(lower / av_q2d(stream->time_base)));
        if (const int rc = av_seek_frame(m_format.get(), m_stream, target, AVSEEK_FLAG_BACKWARD); rc < 0)
            MVLogString(4, QStringLiteral("XRPacketTrackReader: no seek in %1 (%2); reading from the start")
                               .arg(m_path, XRExportErrors::avErrorText(rc)));
    }
}

bool XRPacketTrackReader::readNext(AVPacket* packet)
{
    for (;;) {
        const int rc = av_read_frame(m_format.get(), packet);
        if (rc == AVERROR_EOF)
            return false;
        if (rc < 0) {
            m_error = XRExportErrors::errorForAVStatus(rc, m_path);
            return false;
        }
        if (packet->stream_index != m_stream) {
            av_packet_unref(packet);
            continue;
        }
        if (packet->pts == AV_NOPTS_VALUE)
            packet->pts = packet->dts;
        if (packet->dts == AV_NOPTS_VALUE)
            packet->dts = packet->pts;
        if (packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet);
            m_error = XRExportErrors::errorForAVStatus(AVERROR_INVALIDDATA, m_path);
            return false;
        }
        return true;
    }
}

bool XRPacketTrackReader::readPlaced(AVPacket* packet)
{
    const auto takePending = [&] {
        av_packet_move_ref(packet, m_pending.front().get());
        m_pending.pop_front();
        place(packet);
        return true;
    };
    if (!m_pending.empty())
        return takePending();
    if (m_ended || !m_error.isNull())
        return false;
    const AVRational timeBase = m_format->streams[m_stream]->time_base;
    const double lower = std::max(m_from, m_from - m_at);
    for (;;) {
        if (!readNext(packet)) {
            // A range that starts after the last frame holds nothing, not the frames before it.
            m_pending.clear();
            m_ended = true;
            return false;
        }
        const double t = seconds(packet->pts, timeBase);
        const double duration = packet->duration > 0 ? seconds(packet->duration, timeBase) : 0.0;
        if (m_ranged && t >= m_to - kEpsilonSeconds) {
            // A camera movie's frames present in decoding order: nothing after this one is inside the range.
            av_packet_unref(packet);
            m_pending.clear();
            m_ended = true;
            return false;
        }
        if (!m_ranged || m_started) {
            place(packet);
            return true;
        }
        const bool reachesStart = duration > 0.0 ? t + duration > lower + kEpsilonSeconds : t >= lower - kEpsilonSeconds;
        if (m_kind == Kind::Audio) {
            if (!reachesStart) {
                av_packet_unref(packet);
                continue;
            }
            m_started = true;
            place(packet);
            return true;
        }
        // Video: keep the frames from the last key frame on, which the frames at the start depend on.
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (key) {
            m_pending.clear();
        }
        if (m_pending.empty() && !key) {
            av_packet_unref(packet);
            continue;
        }
        platform::av::PacketPtr kept(av_packet_alloc());
        if (!kept) {
            av_packet_unref(packet);
            m_error = XRExportErrors::errorForErrno(ENOMEM, m_path);
            return false;
        }
        av_packet_move_ref(kept.get(), packet);
        m_pending.push_back(std::move(kept));
        if (!reachesStart)
            continue;
        m_started = true;
        return takePending();
    }
}

void XRPacketTrackReader::place(AVPacket* packet)
{
    const AVRational from = m_format->streams[m_stream]->time_base;
    const AVRational to{1, m_timescale};
    av_packet_rescale_ts(packet, from, to);
    packet->pts -= m_shift;
    packet->dts -= m_shift;
    packet->stream_index = 0;
    packet->pos = -1;
}

bool XRPacketTrackReader::readPacket(AVPacket* packet)
{
    if (!m_lookahead) {
        m_lookahead.reset(av_packet_alloc());
        if (!m_lookahead) {
            m_error = XRExportErrors::errorForErrno(ENOMEM, m_path);
            return false;
        }
        m_haveLookahead = readPlaced(m_lookahead.get());
    }
    if (!m_haveLookahead)
        return false;
    av_packet_move_ref(packet, m_lookahead.get());
    m_haveLookahead = readPlaced(m_lookahead.get());
    // Camera movies store no durations: a frame lasts until the next one, the last one as long as the one before
    // it. Without that the movie would end at the last frame's start, one frame short.
    if (packet->duration <= 0) {
        if (m_haveLookahead && m_lookahead->dts > packet->dts)
            packet->duration = m_lookahead->dts - packet->dts;
        else
            packet->duration = m_lastDuration;
    }
    // The last frame of a range shows only until the range's end.
    if (m_hasEnd && packet->duration > 0 && packet->pts < m_endUnits)
        packet->duration = std::min<std::int64_t>(packet->duration, m_endUnits - packet->pts);
    m_lastDuration = packet->duration;
    m_outputSeconds = double(packet->pts + std::max<std::int64_t>(0, packet->duration)) / m_timescale;
    return true;
}
