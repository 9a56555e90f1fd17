#include "app/movies-ui/quicktest/XRQuickTestMovieSource.h"

#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/sources/XRAVMovieFrameSource.h"
#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE_Impl.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {

// Frames in presentation order from a start time; a frame is handed on once however often the clock asks.
class FileProducer : public XRMoviePlayerProducer
{
public:
    FileProducer(QString path, double duration) : m_path(std::move(path)), m_duration(duration) {}
    void setFrameDuration(platform::MediaTime duration) override { m_frameDuration = duration; }
    platform::MediaTime frameDuration() const override { return m_frameDuration; }
    void startRunningAtMovieTime(platform::MediaTime start, bool) override
    {
        m_next = start.seconds();
        platform::Error error;
        m_reader = XRAVMovieFrameSource::create(m_path, m_next, platform::PixelFormat::BGRA32, &error);
        if (!m_reader) {
            std::lock_guard lock(m_mutex);
            m_error = error;
        }
    }
    std::shared_ptr<XRCompositedFrame> consume() override
    {
        const double step = m_frameDuration.seconds() > 0 ? m_frameDuration.seconds() : 1.0 / 60.0;
        while (m_reader && !m_cancelled.load() && m_next < m_duration) {
            const double t = m_next;
            m_next += step;
            platform::PixelBufferRef picture = m_reader->frameAtTime(t);
            if (!picture || picture == m_last)
                continue;
            m_last = picture;
            return std::make_shared<XRCompositedFrame>(picture, t, t, step,
                                                       XRTimeRange{platform::MediaTime::fromSeconds(t, 600), m_frameDuration},
                                                       m_duration);
        }
        return nullptr;
    }
    void setCancelled(bool cancelled) override { m_cancelled.store(cancelled); }
    bool isCancelled() const override { return m_cancelled.load(); }
    platform::Error error() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    void drain() override { m_reader.reset(); }

private:
    const QString m_path;
    const double m_duration;
    platform::MediaTime m_frameDuration = platform::MediaTime::fromSeconds(1.0 / 60.0, 600);
    std::unique_ptr<XRAVMovieFrameSource> m_reader;
    platform::PixelBufferRef m_last;
    double m_next = 0.0;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    platform::Error m_error;
};

}  // namespace

std::shared_ptr<XRQuickTestMovieSource> XRQuickTestMovieSource::create(const QString& path, platform::Error* error)
{
    auto reader = XRAVMovieFrameSource::create(path, 0.0, platform::PixelFormat::BGRA32, error);
    if (!reader)
        return nullptr;
    std::shared_ptr<XRQuickTestMovieSource> source(new XRQuickTestMovieSource(path));
    source->m_duration = reader->duration();
    source->m_stillReader = std::move(reader);
    return source;
}

XRQuickTestMovieSource::XRQuickTestMovieSource(QString path) : m_path(std::move(path)) {}

XRQuickTestMovieSource::~XRQuickTestMovieSource() = default;

std::shared_ptr<XRCompositedFrame> XRQuickTestMovieSource::frameAtTime(double movieTime)
{
    std::lock_guard lock(m_stillMutex);
    // The reader reads forward only: an earlier time needs a reader started at its key frame.
    if (!m_stillReader || movieTime < m_stillReaderTime) {
        platform::Error error;
        m_stillReader = XRAVMovieFrameSource::create(m_path, movieTime, platform::PixelFormat::BGRA32, &error);
        if (!m_stillReader)
            return nullptr;
    }
    m_stillReaderTime = movieTime;
    platform::PixelBufferRef picture = m_stillReader->frameAtTime(movieTime);
    if (!picture)
        return nullptr;
    return std::make_shared<XRCompositedFrame>(picture, movieTime, movieTime, 0.0, XRTimeRange{}, m_duration);
}

std::shared_ptr<XRMoviePlayerProducer> XRQuickTestMovieSource::makeProducer(const XRHostTimebase::Clock&,
                                                                           platform::Error*)
{
    return std::make_shared<FileProducer>(m_path, m_duration);
}

XRQuickTestMovieAudio::~XRQuickTestMovieAudio()
{
    stop();
}

void XRQuickTestMovieAudio::prepare()
{
    // Every playback builds a new set, as the recording's preview does.
    auto preview = XRCompositedMovieAudioPreviewAVAE_Impl::initWithTracks(
        {{XRCompositedMovieAudioPreviewAVAE_Impl::kSystemAudioTrack, m_path, 1.0, 0.0}}, 1.0, {});
    std::lock_guard lock(m_mutex);
    if (m_preview)
        m_preview->pauseAudio();
    m_preview = std::move(preview);
}

void XRQuickTestMovieAudio::play(double recordingTime, std::uint64_t hostTimeNs)
{
    std::uint64_t stops = 0;
    {
        std::lock_guard lock(m_mutex);
        stops = m_stops;
    }
    // From the player's loop: the set is driven on the main thread, and a stop that came first wins.
    platform::DispatchQueue::main().async([weak = weak_from_this(), recordingTime, hostTimeNs, stops] {
        const auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> preview;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_stops != stops)
                return;
            preview = self->m_preview;
        }
        platform::Error error;
        if (preview && !preview->playAudioStartingAtRecordingTime(recordingTime, hostTimeNs, &error))
            MVLog(kMVLogLevelError, "The quick test's sound could not start: %s", qPrintable(error.description()));
    });
}

void XRQuickTestMovieAudio::stop()
{
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> preview;
    {
        std::lock_guard lock(m_mutex);
        ++m_stops;
        preview = std::move(m_preview);
        m_preview.reset();
    }
    if (preview)
        preview->pauseAudio();
}

std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> XRQuickTestMovieAudio::preview() const
{
    std::lock_guard lock(m_mutex);
    return m_preview;
}
