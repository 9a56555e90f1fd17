#pragma once

#include "platform/Error.h"
#include "platform/FFmpeg.h"
#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>


// Writes a WebM file (Matroska with VP8/VP9 video and Vorbis audio) through libavformat's WebM muxer: the
// segment is finished in place at the end (sizes, seek head, duration and cues), time codes count
// milliseconds, and the writing application names us and libvpx. Frames arrive already interleaved by
// presentation time, from one thread.
//
// Every failure is kept: the first error of an append, of the header, the trailer, the flush or the close
// becomes error() (file-system errors keep their errno), the status turns Failed and later appends refuse.
class WebMWriter
{
public:
    enum class Status : std::int64_t { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

    static constexpr std::uint32_t kCodecVP8 = 0x56503830;  // 'VP80'
    static constexpr std::uint32_t kCodecVP9 = 0x56503930;  // 'VP90'
    static inline const QString kErrorDomain = QStringLiteral("WebMWriterErrorDomain");

    // Opens (creating or truncating) the file at `path`. Null with the system's error when it cannot.
    static std::unique_ptr<WebMWriter> create(const QString& path, platform::Error* error);
    ~WebMWriter();
    WebMWriter(const WebMWriter&) = delete;
    WebMWriter& operator=(const WebMWriter&) = delete;

    // "Tessaro 3 — vpx <libvpx version>".
    static QString writingApplication();

    // Track numbers count from 1 in the order tracks are added; 0 for a codec other than VP8 or VP9, or once
    // writing has started.
    std::uint64_t addVideoTrack(std::uint32_t codec, unsigned width, unsigned height);
    std::uint64_t addAudioTrack(int sampleRate, int channels, const std::uint8_t* codecPrivate, std::size_t size);

    // Writes the file header once every track is there.
    bool startWriting(platform::Error* error = nullptr);
    // A VPXEncodedFrame sample; its time must be later than the previous video frame's.
    bool appendVideoFrame(const platform::SampleBuffer& sample, std::uint64_t track, platform::Error* error = nullptr);
    // A VorbisPacket sample, in any time order (one earlier than the track's last goes at the last one's time).
    // libavformat marks the blocks of an intra-only codec such as Vorbis as key frames.
    bool appendAudioFrame(const platform::SampleBuffer& sample, std::uint64_t track, platform::Error* error = nullptr);
    // Finishes the segment and closes the file; false with the error when any step failed.
    bool finishWriting(platform::Error* error = nullptr);
    // Closes the file without finishing it; the caller removes it.
    void cancelWriting();

    Status status() const { return m_status; }
    platform::Error error() const { return m_error; }
    const QString& path() const { return m_path; }

    // Nanoseconds, rounded half away from zero.
    static std::int64_t nanoseconds(platform::MediaTime time);

private:
    WebMWriter() = default;
    bool append(const platform::SampleBuffer& sample, const std::uint8_t* bytes, std::size_t size,
                std::uint64_t track, bool keyFrame, platform::Error* error);
    bool failWith(const platform::Error& failure, platform::Error* error);
    void closeFile();

    QString m_path;
    platform::av::FormatPtr m_format;
    platform::av::PacketPtr m_packet;
    bool m_headerWritten = false;
    std::int64_t m_lastVideoFrameNs = 0;
    bool m_hasVideoFrame = false;
    std::vector<std::int64_t> m_lastTimes;  // per track, in its time base
    std::vector<bool> m_hasTimes;
    Status m_status = Status::Unknown;
    platform::Error m_error;
};
