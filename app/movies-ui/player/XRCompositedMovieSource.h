#pragma once

#include "app/movies-ui/player/XRMoviePlayerSource.h"
#include "app/store/video/XRFrameStreamer.h"

#include <atomic>
#include <memory>

class XRCompositedMovie;
class XRCapturedMovie;
class XRCompositedMovieAudioPreviewAVAE;

// The player's source over a composited movie and the composited-frame producer. The movie's own current time
// is touched only by the still-frame worker, and its timing and size are copies taken when the source is made and
// again at refreshTiming(), so that the playhead moves without asking the movie anything.
class XRCompositedMovieSource : public XRMoviePlayerSource
{
public:
    explicit XRCompositedMovieSource(std::shared_ptr<XRCompositedMovie> movie);

    const std::shared_ptr<XRCompositedMovie>& compositedMovie() const { return m_movie; }
    // GUI thread, after whoever changed the movie's trim, time scale or options.
    void refreshTiming();
    XRVideoDimensions dimensions() const;

    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double movieTime) override;
    double trimStartTime() const override;
    double timeScale() const override;
    std::shared_ptr<XRCompositedFrame> frameAtTime(double movieTime) override;
    std::shared_ptr<XRCompositedFrame> stillFrameAtTime(double movieTime,
                                                        const std::function<std::optional<double>()>& newer,
                                                        bool* abandoned) override;
    std::shared_ptr<XRMoviePlayerProducer> makeProducer(const XRHostTimebase::Clock& clock,
                                                       platform::Error* error) override;

private:
    std::shared_ptr<XRCompositedMovie> m_movie;
    std::atomic<double> m_currentTime{0.0};
    std::atomic<double> m_duration{0.0};
    std::atomic<double> m_trimStartTime{0.0};
    std::atomic<double> m_timeScale{1.0};
    std::atomic<std::int32_t> m_width{0};
    std::atomic<std::int32_t> m_height{0};
};

// The player's sound: the movie audio preview for one recording.
class XRCompositedMovieAudio : public XRMoviePlayerAudio
{
public:
    XRCompositedMovieAudio(std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> preview,
                           std::shared_ptr<XRCapturedMovie> movie);
    void prepare() override;
    void play(double recordingTime, std::uint64_t hostTimeNs) override;
    void stop() override;
    void updateTrackParameters() override;

private:
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> m_preview;
    std::shared_ptr<XRCapturedMovie> m_movie;
};
