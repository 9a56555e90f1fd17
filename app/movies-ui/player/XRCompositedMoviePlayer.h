#pragma once

#include "app/movies-ui/player/XRFrameDisplaySink.h"
#include "app/movies-ui/player/XRHostTimebase.h"
#include "app/movies-ui/player/XRMoviePlayerSource.h"
#include "foundation/MVRollingSampler.h"
#include "platform/Error.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The movie preview's player. Playing, a consumer loop on a thread of its own pulls finished frames from a
// real-time producer and queues them on the display sink against a host-clock timebase anchored at the first
// frame; the sound is started 0.2 s after that frame, at the recording position the picture reaches then. Not
// playing, it shows the still frame at the current time, made by one worker off the GUI thread: the newest
// request wins, a request for the time already asked for is not made again, and every still that is finished
// is shown even while a newer one is being made, so that the picture follows a drag as fast as stills can be
// made. A still that a newer request overtakes is given up mid-way where going on would not reach the newer
// one first (an earlier time, another stretch between key frames), so a click elsewhere does not wait for it.
// The last few stills shown are kept until the pixels may change, so going back to one shows it at once.
//
// Every public operation is for the GUI thread. The loop shares only atomics, the timebase, the sampler and the
// sink with it.
class XRCompositedMoviePlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr double kFramesPerSecond = 60.0;
    static constexpr double kPerformanceWindowSeconds = 3.0;
    static constexpr double kPerformanceFrames = 180.0;  // three seconds of a 60 fps timeline
    static constexpr double kStallAheadSeconds = 0.5;
    static constexpr int kStallSleepMs = 75;
    static constexpr int kReadyWaitMs = 5;
    static constexpr int kEndWaitMs = 10;
    static constexpr double kAudioLeadSeconds = 0.2;
    static constexpr int kCurrentTimeTickMs = 33;  // 1/30 s
    // Stills kept for going back to a time just shown (arrows back and forth, a click back): ~32 MiB at 1080p.
    static constexpr std::size_t kRecentStills = 4;

    explicit XRCompositedMoviePlayer(std::shared_ptr<XRFrameDisplaySink> sink, XRHostTimebase::Clock clock = {},
                                     QObject* parent = nullptr);
    ~XRCompositedMoviePlayer() override;

    // Stops first.
    void setSource(std::shared_ptr<XRMoviePlayerSource> source);
    const std::shared_ptr<XRMoviePlayerSource>& source() const { return m_source; }
    void setAudio(std::shared_ptr<XRMoviePlayerAudio> audio);

    void play();
    void stop();
    void startPlayingAtMovieTime(double movieTime);
    void seekToTime(double movieTime);
    double currentTime() const;
    bool isPlaying() const { return m_playing; }
    double playbackPerformance() const { return m_playbackPerformance.load(); }
    void updateAudioTrackParameters();
    void stopAudio();
    // Makes the still at the current time again, also when one for that time is shown: for a movie whose
    // pixels changed.
    void displayStaticCurrentFrame();

    const std::shared_ptr<XRHostTimebase>& timebase() const { return m_timebase; }
    const std::shared_ptr<XRFrameDisplaySink>& sink() const { return m_sink; }

    // The error shown when a playback cannot start or a producer fails: −204 (frames cannot be opened) as it is,
    // anything else as −801 with e-mail support; *reloadLibrary tells whether the library should be rescanned.
    static platform::Error playbackError(const platform::Error& underlying, bool* reloadLibrary);

signals:
    void playingChanged(bool playing);
    // Every 1/30 s while playing and once after a playback stopped.
    void currentTimeDidChange();
    void playbackFailed(const platform::Error& error, bool reloadLibrary);
    void beep();
    // A still frame reached the sink.
    void stillFrameShown();

private:
    bool prepareToPlayMovie();
    void consumeFrames(std::shared_ptr<XRMoviePlayerProducer> producer);
    void anchorMovieTime(double movieTime, double rate);
    void playAudio();
    void frameProducerDidStop();
    void setPlaying(bool playing);
    void stillWorkerLoop();
    // Stops playing and ends both worker threads; at the application's quit and in the destructor.
    void endWorkers();
    void requestStillFrame(double movieTime, bool again);
    void dropStillsInTheMaking();

    std::shared_ptr<XRFrameDisplaySink> m_sink;
    std::shared_ptr<XRHostTimebase> m_timebase;
    std::shared_ptr<XRMoviePlayerSource> m_source;
    std::shared_ptr<XRMoviePlayerAudio> m_audio;
    std::shared_ptr<XRMoviePlayerProducer> m_producer;  // GUI thread; one playback
    std::thread m_loop;
    QTimer m_currentTimeTimer;
    MVRollingSampler m_sampler;

    bool m_playing = false;                      // GUI thread
    std::atomic<bool> m_producerIsStopped{false};
    std::atomic<double> m_playbackPerformance{1.0};
    std::atomic<double> m_startingMovieTime{0.0};
    // Host seconds of the last anchoring; empty while the first frame of a playback is not yet queued.
    std::atomic<bool> m_hasStartedPlaying{false};
    std::atomic<double> m_hostTimeStartedPlayingFirstFrame{0.0};
    double m_previousFrameTime = 0.0;            // loop thread
    // The playing movie's timing, taken when a playback starts.
    std::atomic<double> m_endOfMovieSeconds{0.0};
    std::atomic<double> m_trimStartTime{0.0};
    std::atomic<double> m_timeScale{1.0};

    // The still-frame worker: the newest request wins.
    std::thread m_stillWorker;
    std::mutex m_stillMutex;                     // guards the five below
    std::condition_variable m_stillWake;
    std::optional<double> m_stillRequest;
    std::shared_ptr<XRMoviePlayerSource> m_stillSource;
    // Bumped when a still in the making may no longer be shown: another source, a playback, new pixels.
    std::uint64_t m_stillEpoch = 0;
    std::uint64_t m_stillSequence = 0;           // one per request
    bool m_stillQuit = false;
    std::uint64_t m_stillShownSequence = 0;      // GUI thread: the newest still that reached the sink
    std::optional<double> m_stillAskedTime;      // GUI thread: the newest request's time in this epoch
    // GUI thread: the newest stills shown in this epoch, by time.
    std::deque<std::pair<double, platform::PixelBufferRef>> m_recentStills;
};
