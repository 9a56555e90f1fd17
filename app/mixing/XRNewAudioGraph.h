#pragma once

#include "app/mixing/XRMixLimiter.h"
#include "app/store/support/MVAudioDescriptions.h"
#include "platform/Error.h"
#include "platform/SampleBuffer.h"

#include <QUrl>


#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The position of a chunk's first frame in the graph's output: only the sample time is valid
// (kAudioTimeStampSampleTimeValid).
using XRAudioTimeStamp = AudioTimeStamp;

// The graph's output as a stream description (see XRNewAudioGraph::outputStreamFormat()): linear PCM, 32-bit
// float, two channels, non-interleaved.
using XRAudioStreamDescription = AudioStreamBasicDescription;

// The payload of one mixed chunk: `frameCount` frames of 32-bit float audio, one plane per channel, at the
// graph's output rate. Immutable once handed out; its memory goes back to the graph's pool on the last release
// (the pool outlives the graph if chunks do).
class XRAudioChunk
{
public:
    static constexpr int kChannels = 2;
    XRAudioChunk(std::uint32_t capacityFrames);
    std::uint32_t frameCount() const { return m_frameCount; }
    double sampleRate() const { return m_sampleRate; }
    const float* channel(int index) const { return m_planes[std::size_t(index)].data(); }
    float* mutableChannel(int index) { return m_planes[std::size_t(index)].data(); }
    std::uint32_t capacity() const { return std::uint32_t(m_planes[0].size()); }
    void setFrameCount(std::uint32_t frames, double sampleRate)
    {
        m_frameCount = frames;
        m_sampleRate = sampleRate;
    }

private:
    std::array<std::vector<float>, kChannels> m_planes;
    std::uint32_t m_frameCount = 0;
    double m_sampleRate = 0.0;
};

// Mixes up to four of a recording's audio files into one stereo stream, pulled chunk by chunk as fast as the
// caller asks. Each file has a start frame (the frame at its own rate that lines up with recording time 0), a
// linear gain and a delay in seconds (negative: the file starts early). The graph plays the range
// [start, start + duration) of the recording at `rate` (the export's time scale): the output lasts
// duration × rate seconds and the files play 1 / rate as fast with their pitch kept (no time-pitch within
// 0.005 of 1).
//
// Files are decoded with libavformat/libavcodec, converted to the output rate with libswresample, summed here
// with their gains and delays, and the sum stretched with librubberband. Frame counts are signed 64-bit: a file whose start lies past its end
// contributes silence.
//
// Used by one thread at a time: set up and started on one, then pulled from one. Several graphs render
// independently.
class XRNewAudioGraph
{
public:
    static constexpr int kMaxTrackFiles = 4;
    static constexpr std::uint32_t kMaxFramesPerChunk = 4096;
    // Refusals of the graph's own (in the application's domain).
    static constexpr std::int32_t kErrorTooManyFiles = -1804;

    XRNewAudioGraph();
    ~XRNewAudioGraph();
    XRNewAudioGraph(const XRNewAudioGraph&) = delete;
    XRNewAudioGraph& operator=(const XRNewAudioGraph&) = delete;

    // Opens the file and finds its audio stream. False with the error (the graph unchanged) when it cannot be
    // read, or when four files are in already.
    bool addAudioFileURL(const QUrl& url, std::uint64_t startingAtSample, double volume, double delay,
                         platform::Error* error);
    // Once, after the files. Builds the decoders, resamplers and stretchers for the range.
    bool startAtTime(double startTime, double duration, double rate, unsigned sampleRate, platform::Error* error);
    // The next chunk of at most 4096 frames (payload XRAudioChunk; presentation time 0, duration one frame at
    // the output rate), or null at the end or on a failure (error() then says which). `timeStamp`, when
    // given, receives the position of the chunk's first frame.
    std::shared_ptr<platform::SampleBuffer> copySampleBuffer(XRAudioTimeStamp* timeStamp = nullptr);

    platform::Error error() const { return m_renderingError; }
    platform::Error renderingError() const { return m_renderingError; }
    void setRenderingError(const platform::Error& error) { m_renderingError = error; }

    XRAudioStreamDescription outputStreamFormat() const;
    double outputDuration() const { return m_outputDurationSeconds; }
    double timeRate() const { return m_timeRate; }
    void setTimeRate(double rate) { m_timeRate = rate; }
    double sampleRate() const { return m_sampleRate; }
    bool usesTimePitch() const { return m_usingTimePitch; }
    int trackFileCount() const { return m_trackFileCount; }
    // The sample rate of file `index` (0 when there is none).
    int trackSampleRate(int index) const;
    // Changes a file's gain from the next chunk on; safe while another thread pulls chunks (the preview's volume
    // follows the slider while it plays).
    void setTrackVolume(int index, double volume);
    std::int64_t totalNumberOfOutputFrames() const { return m_totalNumberOfOutputFrames; }
    std::int64_t renderedFrames() const { return std::int64_t(m_audioTimeStamp.mSampleTime); }

    // Releases the decoders and the files; copySampleBuffer answers null afterwards.
    void finish();
    void cleanup();

private:
    struct Track;
    struct ChunkPool;
    // The players' sum at the output rate, before time-pitch.
    int mixPlayers(float* out[2], std::size_t frames);
    int stretch(float* out[2], std::size_t frames);

    bool m_usingTimePitch = false;
    double m_timeRate = 1.0;
    double m_sampleRate = 0.0;
    std::array<std::unique_ptr<Track>, kMaxTrackFiles> m_tracks;
    std::array<std::atomic<float>, kMaxTrackFiles> m_volumes{};
    int m_trackFileCount = 0;
    bool m_started = false;
    double m_outputDurationSeconds = 0.0;
    std::int64_t m_totalNumberOfOutputFrames = 0;
    XRAudioTimeStamp m_audioTimeStamp;
    platform::Error m_renderingError;
    std::shared_ptr<ChunkPool> m_pool;
    std::vector<float> m_scratch[2];  // one track's contribution to the chunk being mixed
    struct Stretch;
    std::unique_ptr<Stretch> m_stretch;  // with time-pitch only
    // Keeps the sum within full scale; fed its look-ahead of the mix before the first chunk, so the chunks keep
    // their times.
    std::unique_ptr<XRMixLimiter> m_limiter;
    bool m_limiterFed = false;
};
