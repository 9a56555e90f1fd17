#pragma once

#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE_Impl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The movie view's audio: the preview of one recording at a time, played in step with the composited picture.
// Called on the main thread; a set whose output device changed tells it through audioStopped from the
// PulseAudio thread, and it lets that set go a second later on the main queue.
class XRCompositedMovieAudioPreviewAVAE : public std::enable_shared_from_this<XRCompositedMovieAudioPreviewAVAE>
{
public:
    static std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> create();
    ~XRCompositedMovieAudioPreviewAVAE();

    // Builds a new player set for the recording (none when it has no readable audio).
    void prepareToPlayAudioForMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    // Prepares first when the current set belongs to another recording or there is none.
    void playAudioForMovie(const std::shared_ptr<XRCapturedMovie>& movie, double recordingTime, std::uint64_t hostTimeNs);
    // The same from any thread (the movie player's consumer loop): posted to the main queue, so the host time
    // should lie far enough ahead (the player gives 0.2 s) for the set to start in time.
    void playAudioForMovieFromPlayerLoop(const std::shared_ptr<XRCapturedMovie>& movie, double recordingTime,
                                         std::uint64_t hostTimeNs);
    void stopAudio();
    void updateAudioTrackParameters();
    void audioStopped(XRCompositedMovieAudioPreviewAVAE_Impl* impl);

    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> currentImpl() const;
    // Tests hand in a set made from plain tracks.
    void setCurrentImplForTesting(std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl);

private:
    XRCompositedMovieAudioPreviewAVAE() = default;

    mutable std::mutex m_lock;  // guards m_impl
    std::atomic<std::uint64_t> m_stops{0};
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> m_impl;
};
