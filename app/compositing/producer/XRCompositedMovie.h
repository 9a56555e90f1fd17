#pragma once

#include "app/compositing/sources/XRCameraFrameSource.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/compositing/compositor/XRFrameCompositor.h"
#include "app/store/events/XREventProvider.h"
#include "app/store/library/XRFrameRetriever.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class XRCapturedMovie;

// The frame duration of a frame rate: n = round(rate × 100) (halves away from zero); 2398, 2997 and 5994 give
// 1001/24000, 1001/30000 and 1001/60000, any other n gives 100/n.
platform::MediaTime CMTimeFrameDurationForFrameRate(double framesPerSecond);

// One recording seen through the options of one export or preview: its trim and time scale, the output frame
// duration and size, and a compositor prepared for them. Answers the timing questions of exports and previews,
// composites single frames on demand (the preview's still image), and is the input of the frame producer.
//
// Options, trim and time scale change from one thread at a time; the producer and exporters read properties and
// conversions from theirs. Thread-safe. Making a frame takes as long as decoding and compositing it, so it holds a
// lock of its own: properties, conversions, trim and option changes never wait for a frame being made (a window
// asks them while its still is made on a worker). A frame keeps the compositor, events and camera it started
// with; a change of options reaches the next frame.
class XRCompositedMovie
{
public:
    static constexpr double kQuickTestSeconds = 15.0;
    static constexpr std::uint64_t kNotFound = ~std::uint64_t(0);

    // Null with the frame retriever's or the compositor's error. Movie and options must be given.
    static std::shared_ptr<XRCompositedMovie> compositedMovieWithCaptured(
        const std::shared_ptr<XRCapturedMovie>& movie, const std::shared_ptr<XRCompositedMovieOptions>& options,
        std::uint32_t preferredOutputPixelFormat, platform::Error* error);

    // Applies a new options record; false with the compositor's error when none can be made (the movie then
    // composites nothing until a later change succeeds).
    bool changeOptions(const std::shared_ptr<XRCompositedMovieOptions>& options, platform::Error* error);

    double duration() const;
    double fullDuration() const;
    double currentTime() const;
    void setCurrentTime(double movieTime);
    std::shared_ptr<XRCompositedFrame> currentFrame();
    // Asked between the records a frame is read from: the movie time a newer request wants, NaN when no frame is
    // wanted any more, none while this one is.
    using NewerRequest = std::function<std::optional<double>()>;
    // The same, given up (null, *abandoned set, nothing kept) when `newer` asks for a time whose frame going on
    // would not reach sooner than starting afresh; what was read stays read for the request after it.
    std::shared_ptr<XRCompositedFrame> currentFrame(const NewerRequest& newer, bool* abandoned);
    platform::Error error() const;
    void setError(const platform::Error& error);

    double trimStartTime() const;
    double trimEndTime() const;
    bool isTrimming() const;
    void setTrimStartTime(double start, double end);
    double compositedMovieTimeToRecordingTime(double movieTime) const;
    double recordingTimeToMovieTime(double recordingTime) const;

    // Composites the recorded frame shown at recording time r as the frame at movie time m. Null without an
    // error when no frame can be read; null with the compositor's error when it cannot be composited.
    std::shared_ptr<XRCompositedFrame> compositedFrameAtRecordingTime(double recordingTime, double movieTime,
                                                                      platform::Error* error);

    std::shared_ptr<XRFrameCompositor> compositor() const;
    std::shared_ptr<XRFrameCompositorOptions> compositingOptions() const;
    const std::shared_ptr<XRCapturedMovie>& capturedMovie() const { return m_capturedMovie; }
    XRVideoDimensions dimensions() const;
    double timeScale() const;
    void setTimeScale(double scale);
    platform::MediaTime frameDuration() const;
    void setFrameDuration(platform::MediaTime duration);
    bool hasAudio() const;
    bool includeAudio() const;
    bool excludeMicrophoneAudio() const;
    bool videoIncludesCamera() const;
    bool keepAudioTracksSeparate() const;

    // For tests: the frame index the last on-demand frame searched from.
    std::uint64_t lastSearchHint() const;
    // For tests: called on the thread making a frame, while it holds the frame's lock, once the frame has taken
    // the compositor it is made with and before the recorded frame is read.
    void setFrameWillBeMadeHandler(std::function<void()> handler);

private:
    XRCompositedMovie() = default;

    // The frame at recording time r shown as movie time m; m_frameMutex held.
    std::shared_ptr<XRCompositedFrame> makeFrame(double recordingTime, double movieTime, platform::Error* error,
                                                 const NewerRequest& newer = {}, bool* abandoned = nullptr);
    // m_mutex held.
    double durationLocked() const;
    bool isTrimmingLocked() const;
    double compositedMovieTimeToRecordingTimeLocked(double movieTime) const;
    double recordingTimeToMovieTimeLocked(double recordingTime) const;
    void forgetCurrentFrameLocked();

    // Set when the movie is made, never changed.
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::uint32_t m_preferredPixelFormat = 0;
    QByteArray m_inputColorProfile;

    // Lock order: m_frameMutex before m_mutex, never the reverse. m_mutex is held only to move values in and out.
    mutable std::mutex m_frameMutex;  // one frame at a time; guards the four below
    std::unique_ptr<XRFrameRetriever> m_frameRetriever;
    std::uint64_t m_previousFrameIndex = kNotFound;
    double m_previousFrameTime = 0.0;
    std::function<void()> m_frameWillBeMade;
    std::atomic<std::uint64_t> m_lastSearchHint{0};

    mutable std::mutex m_mutex;  // guards everything below
    std::shared_ptr<XREventProvider> m_eventProvider;
    std::shared_ptr<XRCameraFrameSource> m_cameraSource;
    std::shared_ptr<XRFrameCompositor> m_compositor;
    std::shared_ptr<XRFrameCompositorOptions> m_compositingOptions;
    XRVideoDimensions m_dimensions;
    double m_timeScale = 1.0;
    platform::MediaTime m_frameDuration{100, 3000};
    double m_trimStart = 0.0;
    double m_trimEnd = 0.0;
    double m_currentRecordingTime = 0.0;
    std::shared_ptr<XRCompositedFrame> m_currentFrame;
    bool m_currentFrameComputed = false;
    // Bumped whenever the current frame is forgotten: a frame made from an older time or trim is not kept.
    std::uint64_t m_currentFrameGeneration = 0;
    platform::Error m_error;
    bool m_hasAudio = false;
    bool m_includeAudio = false;
    bool m_excludeMicrophoneAudio = false;
    bool m_videoIncludesCamera = false;
    bool m_keepAudioTracksSeparate = false;
};
