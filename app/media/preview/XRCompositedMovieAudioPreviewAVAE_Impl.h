#pragma once

#include "platform/Error.h"
#include "platform/SampleBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class XRCapturedMovie;
class XRCompositedMovieAudioPreviewAVAE;
class XRNewAudioGraph;
class XRPulseContext;
struct pa_stream;

// One recording's audio preview: its audio files, each with its volume and delay, mixed through the export's
// mixing graph at the recording's playback speed (pitch kept) and played on the default output device through
// one PulseAudio playback stream. Each play schedules every file from the right frame so that the first sample
// sounds at the requested host time.
//
// Called on the main thread; the stream's callbacks run on the PulseAudio mainloop's thread, and a change of
// the default output device stops the set from there and tells its owner.
class XRCompositedMovieAudioPreviewAVAE_Impl : public std::enable_shared_from_this<XRCompositedMovieAudioPreviewAVAE_Impl>
{
public:
    enum Status : unsigned {
        StatusNone = 0,
        StatusReady = 1,
        StatusPlaying = 2,
        StatusPaused = 3,
        StatusCouldNotStart = 5,
        StatusConfigurationChanged = 6,
        StatusFailedWhileBuilding = 7,
    };
    static inline const QString kSystemAudioTrack = QStringLiteral("systemAudio");
    static inline const QString kMicrophoneAudioTrack = QStringLiteral("microphoneAudio");
    static constexpr unsigned kOutputSampleRate = 48000;

    struct Track {
        QString name;  // kSystemAudioTrack or kMicrophoneAudioTrack
        QString path;
        double volume = 1.0;
        double delay = 0.0;
    };
    // Where one play starts a file: the file frame of its first sample and the silence before it, in seconds of
    // the file's own time (stretched with the audio by the playback speed).
    struct Schedule {
        std::int64_t startFrame = 0;
        double leadingSilence = 0.0;
    };

    // The set for the recording's audio files that exist; null when none can be read.
    static std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> initWithMovie(
        const std::shared_ptr<XRCapturedMovie>& movie, const std::weak_ptr<XRCompositedMovieAudioPreviewAVAE>& owner);
    // The same from plain tracks and a time scalar (the playback speed's, 1 = normal).
    static std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> initWithTracks(
        std::vector<Track> tracks, double timeScalar, const std::weak_ptr<XRCompositedMovieAudioPreviewAVAE>& owner,
        std::shared_ptr<XRCapturedMovie> movie = nullptr);
    ~XRCompositedMovieAudioPreviewAVAE_Impl();

    // Plays from recording time `recordingTime`, the first sample sounding at `hostTimeNs` (CLOCK_MONOTONIC).
    // Only a ready or paused set plays; false with the server's error when the stream cannot start (status 5).
    bool playAudioStartingAtRecordingTime(double recordingTime, std::uint64_t hostTimeNs, platform::Error* error);
    void pauseAudio();
    // Volumes at once; delays and the speed at the next play. From the recording's current options.
    void updateAudioTrackParameters();
    void setTrackParameters(const QString& name, double volume, double delay);
    void setTimeScalar(double timeScalar);

    std::shared_ptr<XRCapturedMovie> capturedMovie() const { return m_capturedMovie; }
    unsigned status() const { return m_status.load(); }
    void setStatus(unsigned status) { m_status.store(status); }
    // The index of a track's player, or -1.
    int playerIndex(const QString& name) const;
    std::size_t playerCount() const { return m_tracks.size(); }
    // Where the last play started each player (in player order); a start at or past the end plays silence.
    std::vector<Schedule> lastSchedule() const;
    // The file's sample rate of each player.
    int fileSampleRate(int player) const;
    // While playing: the host time at which the audio's first frame leaves the output device, by the server's
    // clock now (0 when not playing).
    std::uint64_t firstSampleHostTimeNs() const;

    static Schedule scheduleFor(double recordingTime, double delay, int fileRate);

private:
    XRCompositedMovieAudioPreviewAVAE_Impl() = default;
    void engineConfigurationChanged();
    // On the stream's thread, under m_mutex: where the audio's first frame goes on the stream.
    void placeContent(pa_stream* stream);
    void stopStream();
    static void writeRequested(pa_stream* stream, std::size_t bytes, void* userData);
    static void streamStateChanged(pa_stream* stream, void* userData);

    std::weak_ptr<XRCompositedMovieAudioPreviewAVAE> m_owner;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::map<QString, int> m_trackToNodeIndexMap;
    std::vector<Track> m_tracks;
    std::vector<int> m_fileRates;
    double m_timeScalar = 1.0;
    std::atomic<unsigned> m_status{StatusNone};

    std::shared_ptr<XRPulseContext> m_pulse;
    std::shared_ptr<void> m_subscription;
    QString m_defaultSink;
    mutable std::mutex m_mutex;  // guards the graph, the schedule and the stream positions below (the stream's thread reads them)
    std::unique_ptr<XRNewAudioGraph> m_graph;
    // The graph's output on its way into the stream: the chunk being written and how far.
    struct Feed {
        std::shared_ptr<platform::SampleBuffer> chunk;
        std::uint32_t offset = 0;
    };
    Feed m_feed;
    std::vector<Schedule> m_schedule;
    pa_stream* m_stream = nullptr;  // under the mainloop lock
    std::int64_t m_writtenFrames = 0;        // stream frames written, silence included
    std::int64_t m_contentStartFrame = -1;   // the stream frame of the audio's first, -1 until known
    std::int64_t m_contentSkipFrames = 0;    // audio frames still to drop (a start already passed)
    std::int64_t m_droppedAtStart = 0;
    std::uint64_t m_targetHostTimeNs = 0;
};
