#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE.h"

#include "platform/DispatchQueue.h"
#include "platform/Log.h"

std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> XRCompositedMovieAudioPreviewAVAE::create()
{
    return std::shared_ptr<XRCompositedMovieAudioPreviewAVAE>(new XRCompositedMovieAudioPreviewAVAE());
}

XRCompositedMovieAudioPreviewAVAE::~XRCompositedMovieAudioPreviewAVAE()
{
    // A set still playing would keep sounding with no one to stop it.
    if (m_impl)
        m_impl->pauseAudio();
}

std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> XRCompositedMovieAudioPreviewAVAE::currentImpl() const
{
    std::lock_guard lock(m_lock);
    return m_impl;
}

void XRCompositedMovieAudioPreviewAVAE::setCurrentImplForTesting(std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl)
{
    std::lock_guard lock(m_lock);
    m_impl = std::move(impl);
}

void XRCompositedMovieAudioPreviewAVAE::prepareToPlayAudioForMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    MVLog(kMVLogLevelDetail, "prepareToPlayAudioForMovie enter");
    stopAudio();
    MVLog(kMVLogLevelDetail, "prepareToPlayAudioForMovie: changing movies");
    auto impl = XRCompositedMovieAudioPreviewAVAE_Impl::initWithMovie(movie, weak_from_this());
    std::lock_guard lock(m_lock);
    MVLog(kMVLogLevelDetail, "prepareToPlayAudioForMovie: changing movies, from old impl %p to new %p impl",
          static_cast<void*>(m_impl.get()), static_cast<void*>(impl.get()));
    m_impl = std::move(impl);
}

void XRCompositedMovieAudioPreviewAVAE::playAudioForMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                          double recordingTime, std::uint64_t hostTimeNs)
{
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl = currentImpl();
    if (!impl || (movie && impl->capturedMovie() != movie)) {
        MVLog(kMVLogLevelDetail, "playAudioForMovie: changing movies");
        prepareToPlayAudioForMovie(movie);
        impl = currentImpl();
    }
    if (!impl)
        return;
    MVLog(kMVLogLevelDetail, "playAudioForMovie: impl status: %d", int(impl->status()));
    const unsigned status = impl->status();
    if (status != XRCompositedMovieAudioPreviewAVAE_Impl::StatusReady &&
        status != XRCompositedMovieAudioPreviewAVAE_Impl::StatusPaused)
        return;
    platform::Error error;
    if (!impl->playAudioStartingAtRecordingTime(recordingTime, hostTimeNs, &error)) {
        // The picture plays on without sound; the error is not shown.
        std::lock_guard lock(m_lock);
        if (m_impl == impl)
            m_impl.reset();
    }
}

void XRCompositedMovieAudioPreviewAVAE::playAudioForMovieFromPlayerLoop(const std::shared_ptr<XRCapturedMovie>& movie,
                                                                        double recordingTime, std::uint64_t hostTimeNs)
{
    // A stop that reaches the main queue first ends that playback: its late start must not sound.
    const std::uint64_t stops = m_stops.load();
    platform::DispatchQueue::main().async([weak = weak_from_this(), movie, recordingTime, hostTimeNs, stops] {
        auto self = weak.lock();
        if (self && self->m_stops.load() == stops)
            self->playAudioForMovie(movie, recordingTime, hostTimeNs);
    });
}

void XRCompositedMovieAudioPreviewAVAE::stopAudio()
{
    ++m_stops;
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl;
    {
        std::lock_guard lock(m_lock);
        impl = std::move(m_impl);
        m_impl.reset();
    }
    MVLog(kMVLogLevelDetail, "stopAudio: %p", static_cast<void*>(impl.get()));
    if (impl)
        impl->pauseAudio();
}

void XRCompositedMovieAudioPreviewAVAE::updateAudioTrackParameters()
{
    if (auto impl = currentImpl())
        impl->updateAudioTrackParameters();
}

void XRCompositedMovieAudioPreviewAVAE::audioStopped(XRCompositedMovieAudioPreviewAVAE_Impl* stopped)
{
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl;
    {
        std::lock_guard lock(m_lock);
        if (m_impl.get() != stopped)
            return;
        MVLog(kMVLogLevelDetail, "audioStopped: %p", static_cast<void*>(stopped));
        impl = std::move(m_impl);
        m_impl.reset();
    }
    // Not inside the server's notification: the set goes a second later, on the main queue.
    platform::DispatchQueue::main().after(1000000000, [impl] {});
}
