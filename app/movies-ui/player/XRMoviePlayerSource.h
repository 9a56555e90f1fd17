#pragma once

#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/movies-ui/player/XRHostTimebase.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// What the player pulls frames from while playing: the composited-frame producer of one playback. The real one
// wraps PLCompositedFrameProducer; tests hand in a synthetic one with known times, skips and errors.
class XRMoviePlayerProducer
{
public:
    virtual ~XRMoviePlayerProducer() = default;
    virtual void setFrameDuration(platform::MediaTime duration) = 0;
    virtual platform::MediaTime frameDuration() const = 0;
    virtual void startRunningAtMovieTime(platform::MediaTime start, bool realTime) = 0;
    // The next frame, waiting as long as it takes; null at the end, after cancelling or after an error.
    virtual std::shared_ptr<XRCompositedFrame> consume() = 0;
    virtual void setCancelled(bool cancelled) = 0;
    virtual bool isCancelled() const = 0;
    // Null at the end of the movie and after cancelling; the failure otherwise.
    virtual platform::Error error() const = 0;
    virtual void drain() = 0;
};

// The movie the player plays: its timing and its still frames. Called on the GUI thread, except
// frameAtTime(), which the still-frame worker calls on its own thread.
class XRMoviePlayerSource
{
public:
    virtual ~XRMoviePlayerSource() = default;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double movieTime) = 0;
    virtual double trimStartTime() const = 0;
    virtual double timeScale() const = 0;
    // The composited frame at a movie time, or null when there is none. May take long (a frame far from its key
    // frame); thread-safe.
    virtual std::shared_ptr<XRCompositedFrame> frameAtTime(double movieTime) = 0;
    // The same for a still that a newer request may make useless: `newer` is asked while the frame is made and
    // answers the newer request's movie time (NaN when no still is wanted any more), or none. A source that can
    // give up returns null with *abandoned set once going on would not reach the newer frame sooner than
    // starting afresh; this one makes the frame whatever comes.
    virtual std::shared_ptr<XRCompositedFrame> stillFrameAtTime(double movieTime,
                                                                const std::function<std::optional<double>()>& /*newer*/,
                                                                bool* abandoned)
    {
        *abandoned = false;
        return frameAtTime(movieTime);
    }
    // A new producer for one playback, its real-time clock being `clock`; null with the failure.
    virtual std::shared_ptr<XRMoviePlayerProducer> makeProducer(const XRHostTimebase::Clock& clock,
                                                               platform::Error* error) = 0;
};

// The sound of the movie played beside the picture.
class XRMoviePlayerAudio
{
public:
    virtual ~XRMoviePlayerAudio() = default;
    // GUI thread, when playback is being prepared.
    virtual void prepare() = 0;
    // From the consumer loop: the first sample at `recordingTime` is to sound at host time `hostTimeNs`.
    virtual void play(double recordingTime, std::uint64_t hostTimeNs) = 0;
    // GUI thread.
    virtual void stop() = 0;
    virtual void updateTrackParameters() = 0;
};
