#pragma once

#include "platform/Error.h"
#include "platform/FFmpeg.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <QString>

#include <memory>
#include <optional>

// The frames of a movie file in presentation order, answering which frame shows at a time t: the one whose
// presentation began most recently at or before t. Reads forward only; once the file is read to its end every
// request gets the last frame. One thread at a time.
class XRAVMovieFrameSource
{
public:
    // Error codes of the application's error domain.
    static constexpr qint64 kErrorFileCannotBeOpened = -2301;
    static constexpr qint64 kErrorNoVideoTrack = -1801;
    static constexpr qint64 kErrorOutputRefused = -1802;
    static constexpr qint64 kErrorReadingDidNotStart = -1803;

    // Opens the first video track, decoding to 32-bit BGRA or ARGB (any other format is a broken invariant).
    // A start time above 0 starts reading at the key frame at or before ⌊startTime⌋ seconds, so the frame
    // covering ⌊startTime⌋ is read. Null with the error on failure.
    static std::unique_ptr<XRAVMovieFrameSource> create(const QString& path, double startTime,
                                                        platform::PixelFormat outputPixelFormat,
                                                        platform::Error* error);
    ~XRAVMovieFrameSource();
    XRAVMovieFrameSource(const XRAVMovieFrameSource&) = delete;
    XRAVMovieFrameSource& operator=(const XRAVMovieFrameSource&) = delete;

    platform::PixelBufferRef frameAtTime(double seconds);
    double duration() const { return m_duration; }
    // Where reading started: ⌊startTime⌋, or 0.
    double readerStartSeconds() const { return m_readerStartSeconds; }
    bool isDoneReading() const { return m_doneReading; }
    // Frames decoded so far; for tests that check a lookup reads no more than it needs.
    int framesRead() const { return m_framesRead; }
    void close();

private:
    // A decoded picture is converted only when it is asked for: a reader on its way to a later time passes most.
    struct Sample {
        double start = 0.0;
        platform::av::FramePtr decoded;  // until converted
        platform::PixelBufferRef image;
    };
    XRAVMovieFrameSource() = default;
    bool open(const QString& path, double startTime, platform::PixelFormat format, platform::Error* error);
    std::optional<Sample> readSample();
    platform::PixelBufferRef convert(const AVFrame* frame);
    platform::PixelBufferRef imageOf(Sample& sample);

    platform::av::InputFormatPtr m_format;
    platform::av::CodecPtr m_codec;
    platform::av::PacketPtr m_packet;
    platform::av::FramePtr m_frame;
    platform::av::ScalerPtr m_sws;
    // The matrix and range m_sws converts with, as the movie tags its pictures (-1: not set yet).
    int m_swsColorspace = -1;
    int m_swsRange = -1;
    int m_streamIndex = -1;
    double m_timeBase = 0.0;
    bool m_draining = false;
    platform::PixelFormat m_outputFormat = platform::PixelFormat::BGRA32;
    std::shared_ptr<platform::PixelBufferPool> m_pool;
    double m_duration = 0.0;
    double m_readerStartSeconds = 0.0;
    std::optional<Sample> m_previous;
    std::optional<Sample> m_current;
    bool m_doneReading = false;
    bool m_started = false;
    int m_framesRead = 0;
};
