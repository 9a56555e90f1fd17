#include "app/movies-ui/player/XRCompositedMovieSource.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE.h"

#include <algorithm>

namespace {

class ProducerAdapter : public XRMoviePlayerProducer
{
public:
    explicit ProducerAdapter(std::shared_ptr<PLCompositedFrameProducer> producer) : m_producer(std::move(producer)) {}
    void setFrameDuration(platform::MediaTime duration) override { m_producer->setFrameDuration(duration); }
    platform::MediaTime frameDuration() const override { return m_producer->frameDuration(); }
    void startRunningAtMovieTime(platform::MediaTime start, bool realTime) override
    {
        m_producer->startRunningAtMovieTime(start, realTime);
    }
    std::shared_ptr<XRCompositedFrame> consume() override { return m_producer->consume(); }
    void setCancelled(bool cancelled) override { m_producer->setCancelled(cancelled); }
    bool isCancelled() const override { return m_producer->isCancelled(); }
    platform::Error error() const override { return m_producer->error(); }
    void drain() override { m_producer->drain(); }

private:
    std::shared_ptr<PLCompositedFrameProducer> m_producer;
};

}  // namespace

XRCompositedMovieSource::XRCompositedMovieSource(std::shared_ptr<XRCompositedMovie> movie)
    : m_movie(std::move(movie))
    , m_currentTime(m_movie->currentTime())
{
    refreshTiming();
}

void XRCompositedMovieSource::refreshTiming()
{
    m_duration = m_movie->duration();
    m_trimStartTime = m_movie->trimStartTime();
    m_timeScale = m_movie->timeScale();
    const XRVideoDimensions size = m_movie->dimensions();
    m_width = size.width;
    m_height = size.height;
}

XRVideoDimensions XRCompositedMovieSource::dimensions() const
{
    return {m_width.load(), m_height.load()};
}

double XRCompositedMovieSource::duration() const
{
    return m_duration.load();
}

double XRCompositedMovieSource::currentTime() const
{
    return m_currentTime.load();
}

void XRCompositedMovieSource::setCurrentTime(double movieTime)
{
    m_currentTime = std::clamp(movieTime, 0.0, duration());
}

double XRCompositedMovieSource::trimStartTime() const
{
    return m_trimStartTime.load();
}

double XRCompositedMovieSource::timeScale() const
{
    return m_timeScale.load();
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovieSource::frameAtTime(double movieTime)
{
    m_movie->setCurrentTime(movieTime);
    return m_movie->currentFrame();
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovieSource::stillFrameAtTime(
    double movieTime, const std::function<std::optional<double>()>& newer, bool* abandoned)
{
    m_movie->setCurrentTime(movieTime);
    return m_movie->currentFrame(newer, abandoned);
}

std::shared_ptr<XRMoviePlayerProducer> XRCompositedMovieSource::makeProducer(const XRHostTimebase::Clock& clock,
                                                                            platform::Error* error)
{
    auto producer = PLCompositedFrameProducer::create(m_movie, error, nullptr, clock);
    if (!producer)
        return nullptr;
    return std::make_shared<ProducerAdapter>(std::move(producer));
}

XRCompositedMovieAudio::XRCompositedMovieAudio(std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> preview,
                                               std::shared_ptr<XRCapturedMovie> movie)
    : m_preview(std::move(preview))
    , m_movie(std::move(movie))
{
}

void XRCompositedMovieAudio::prepare()
{
    m_preview->prepareToPlayAudioForMovie(m_movie);
}

void XRCompositedMovieAudio::play(double recordingTime, std::uint64_t hostTimeNs)
{
    m_preview->playAudioForMovieFromPlayerLoop(m_movie, recordingTime, hostTimeNs);
}

void XRCompositedMovieAudio::stop()
{
    m_preview->stopAudio();
}

void XRCompositedMovieAudio::updateTrackParameters()
{
    m_preview->updateAudioTrackParameters();
}
