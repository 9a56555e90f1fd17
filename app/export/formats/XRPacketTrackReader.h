#pragma once

// One track of a movie or audio file read as compressed packets, for exports that copy media without decoding
// it (the recording's sound files, the camera movie). The first stream of the asked type is the track.
//
// A range can be cut out: packets presenting in [from, to) of the file, timed so that file time `from` falls on
// output time `at` and nothing ends before output time 0. Video starts at the key frame at or before the
// range's start, so the packets before it carry negative times: the movie's edit list (which the QuickTime
// muxer writes for a negative start) hides them and playback begins at the range's start. Sound starts with the
// packet that holds the range's start.
//
// Files are outside input: a damaged packet ends the track with an error, never the process. Used by one thread
// at a time.

#include "platform/Error.h"
#include "platform/FFmpeg.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>


class XRPacketTrackReader
{
public:
    enum class Kind { Video, Audio };
    enum class Failure { None, CannotOpen, NoTrack };

    // Null with the reason (and for CannotOpen the library's error, errno kept) when the file cannot be opened
    // or holds no track of that kind.
    static std::unique_ptr<XRPacketTrackReader> open(const QString& path, Kind kind, Failure* failure,
                                                     platform::Error* error);
    ~XRPacketTrackReader();
    XRPacketTrackReader(const XRPacketTrackReader&) = delete;
    XRPacketTrackReader& operator=(const XRPacketTrackReader&) = delete;

    QString path() const { return m_path; }
    const AVCodecParameters* codecParameters() const;
    // The packets' times are in units of 1 / timescale().
    std::int32_t timescale() const { return m_timescale; }
    // Seconds of the file where the track starts, and its length (0 when the file does not say).
    double startSeconds() const { return m_startSeconds; }
    double durationSeconds() const { return m_durationSeconds; }

    // Before the first readPacket(). `to` may be infinity.
    void setRange(double fromSeconds, double toSeconds, double atSeconds);

    // The next packet (times in units of 1 / timescale(), on the output timeline); false at the end of the
    // track or range, and on a read failure, which error() then tells.
    bool readPacket(AVPacket* packet);
    platform::Error error() const { return m_error; }
    // Output time of the end of the last packet handed out, in seconds. Any thread may ask, for progress.
    double outputSeconds() const { return m_outputSeconds.load(); }

private:
    XRPacketTrackReader() = default;
    bool readNext(AVPacket* packet);    // the next packet of the track, times in the stream's time base
    bool readPlaced(AVPacket* packet);  // the next packet of the range, on the output timeline
    void place(AVPacket* packet);     // onto the output timeline

    QString m_path;
    Kind m_kind = Kind::Video;
    platform::av::InputFormatPtr m_format;
    int m_stream = -1;
    std::int32_t m_timescale = 0;
    double m_startSeconds = 0.0;
    double m_durationSeconds = 0.0;

    bool m_ranged = false;
    double m_from = 0.0;
    double m_to = std::numeric_limits<double>::infinity();
    double m_at = 0.0;
    std::int64_t m_shift = 0;     // subtracted from the timescale's units: (from - at) * timescale
    std::int64_t m_endUnits = 0;  // output end of the range in the timescale's units (with m_hasEnd)
    bool m_hasEnd = false;
    bool m_started = false;
    bool m_ended = false;
    std::deque<platform::av::PacketPtr> m_pending;  // video: from the last key frame up to the range's start
    platform::av::PacketPtr m_lookahead;  // the packet after the one handed out, which tells its duration
    bool m_haveLookahead = false;
    std::int64_t m_lastDuration = 0;
    std::atomic<double> m_outputSeconds{0.0};
    platform::Error m_error;
};
