#include "app/movies-ui/player/XRCompositedMoviePlayer.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

double roundHalfAwayFromZero(double value)
{
    return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
}

std::uint64_t hostSecondsToHostTimeNs(double seconds)
{
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * 1e9));
}

}  // namespace

XRCompositedMoviePlayer::XRCompositedMoviePlayer(std::shared_ptr<XRFrameDisplaySink> sink, XRHostTimebase::Clock clock,
                                                 QObject* parent)
    : QObject(parent)
    , m_sink(std::move(sink))
    , m_timebase(std::make_shared<XRHostTimebase>(std::move(clock)))
    , m_sampler(static_cast<qsizetype>(kPerformanceFrames), [timebase = m_timebase] { return timebase->hostSeconds(); })
{
    MV_ASSERT(m_sink);
    m_sink->setControlTimebase(m_timebase);
    m_currentTimeTimer.setInterval(kCurrentTimeTickMs);
    connect(&m_currentTimeTimer, &QTimer::timeout, this, &XRCompositedMoviePlayer::currentTimeDidChange);
    m_stillWorker = std::thread([this] { stillWorkerLoop(); });
    // The player's owner may live as long as the program, longer than the application object: a still made or a
    // frame composited after that object is gone paints without a GUI and crashes the quit. The workers end with
    // the event loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &XRCompositedMoviePlayer::endWorkers);
}

XRCompositedMoviePlayer::~XRCompositedMoviePlayer()
{
    endWorkers();
}

void XRCompositedMoviePlayer::endWorkers()
{
    stop();
    {
        std::lock_guard lock(m_stillMutex);
        m_stillQuit = true;
    }
    m_stillWake.notify_all();
    if (m_stillWorker.joinable())
        m_stillWorker.join();
    if (m_loop.joinable())
        m_loop.join();
}

void XRCompositedMoviePlayer::setSource(std::shared_ptr<XRMoviePlayerSource> source)
{
    stop();
    m_source = std::move(source);
    dropStillsInTheMaking();
}

void XRCompositedMoviePlayer::dropStillsInTheMaking()
{
    std::lock_guard lock(m_stillMutex);
    m_stillSource = m_source;
    m_stillRequest.reset();
    ++m_stillEpoch;
    m_stillAskedTime.reset();
    m_recentStills.clear();
}

void XRCompositedMoviePlayer::setAudio(std::shared_ptr<XRMoviePlayerAudio> audio)
{
    stopAudio();
    m_audio = std::move(audio);
}

void XRCompositedMoviePlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void XRCompositedMoviePlayer::play()
{
    if (!m_source) {
        MVLog(kMVLogLevelError, "Tried to play movie view when there is no composited movie.");
        emit beep();
        return;
    }
    const double now = m_source->currentTime();
    startPlayingAtMovieTime(now >= m_source->duration() ? 0.0 : now);
}

void XRCompositedMoviePlayer::startPlayingAtMovieTime(double movieTime)
{
    MV_ASSERT(m_source);
    if (m_playing || movieTime >= m_source->duration())
        return;
    if (!prepareToPlayMovie())
        return;
    m_startingMovieTime = platform::MediaTime::fromSeconds(movieTime, 10000).seconds();
    m_endOfMovieSeconds = m_source->duration();
    m_trimStartTime = m_source->trimStartTime();
    m_timeScale = m_source->timeScale();
    setPlaying(true);
    m_hasStartedPlaying = false;
    m_producerIsStopped = false;
    m_producer->startRunningAtMovieTime(platform::MediaTime::fromSeconds(movieTime, 10000), true);
    m_sampler.removeAllSamples();
    m_playbackPerformance = 1.0;
    m_currentTimeTimer.start();
    m_sink->flush();
    // A still computed for the stopped player must not land on the playing picture.
    dropStillsInTheMaking();
    if (m_loop.joinable())
        m_loop.join();
    m_loop = std::thread([this, producer = m_producer] { consumeFrames(producer); });
}

bool XRCompositedMoviePlayer::prepareToPlayMovie()
{
    platform::Error error;
    m_producer = m_source->makeProducer(m_timebase->clock(), &error);
    if (!m_producer) {
        bool reload = false;
        const platform::Error shown = playbackError(error, &reload);
        MVLog(kMVLogLevelError, "The movie preview could not prepare playback: %s", qPrintable(error.description()));
        emit playbackFailed(shown, reload);
        return false;
    }
    m_producer->setFrameDuration(CMTimeFrameDurationForFrameRate(kFramesPerSecond));
    if (m_audio)
        m_audio->prepare();
    return true;
}

platform::Error XRCompositedMoviePlayer::playbackError(const platform::Error& underlying, bool* reloadLibrary)
{
    const bool framesCannotBeOpened =
        underlying.domain() == platform::kApplicationErrorDomain && underlying.code() == -204;
    if (reloadLibrary)
        *reloadLibrary = framesCannotBeOpened;
    if (framesCannotBeOpened)
        return underlying;
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(-801);
        builder.setLocalizedDescription(QStringLiteral("The recording could not be played because of an error."));
        builder.setLocalizedFailureReason(underlying.isNull() ? QString() : underlying.localizedFailureReason());
        builder.setLocalizedRecoverySuggestion(
            QStringLiteral("Please do not delete this recording and contact Morvane Support so we can help you find a "
                           "way to resolve this."));
        if (!underlying.isNull())
            builder.setUnderlyingError(underlying);
        builder.setUserInfo({{QStringLiteral("email"), true}});
    });
}

void XRCompositedMoviePlayer::consumeFrames(std::shared_ptr<XRMoviePlayerProducer> producer)
{
    m_previousFrameTime = 0.0;
    if (m_producerIsStopped)
        return;
    const double frameSeconds = producer->frameDuration().seconds();
    for (;;) {
        if (!m_sink->waitUntilReady(kReadyWaitMs)) {
            if (m_producerIsStopped)
                return;
            continue;
        }
        std::shared_ptr<XRCompositedFrame> frame = producer->consume();
        if (!frame)
            break;
        const double exportTime = frame->exportTime();
        const double pts = platform::MediaTime::fromSeconds(exportTime, 1000).seconds();
        if (m_previousFrameTime > 0 && frameSeconds > 0) {
            const double ratio = (exportTime - m_previousFrameTime) / frameSeconds;
            m_sampler.addSample(roundHalfAwayFromZero(ratio) - 1.0);
        }
        m_previousFrameTime = exportTime;
        m_playbackPerformance =
            1.0 - m_sampler.resultForPreviousSeconds(kPerformanceWindowSeconds).total / kPerformanceFrames;
        if (!m_hasStartedPlaying) {
            anchorMovieTime(m_startingMovieTime, 1.0);
            m_hasStartedPlaying = true;
            playAudio();
        }
        if (frame->pixelBuffer())
            m_sink->enqueue(frame->pixelBuffer(), pts);
        const double now = m_timebase->time();
        if (pts >= now + kStallAheadSeconds) {
            MVLog(kMVLogLevelDetail, "PLAYBACK: Is ahead of queue duration. Stalling.  (%f)", pts);
            std::this_thread::sleep_for(std::chrono::milliseconds(kStallSleepMs));
        }
        if (m_producerIsStopped)
            return;
    }

    // The end of the stream: its end, a cancel or a failure. Only a playback that reached the screen and ended
    // without a failure waits for the clock to show the queued frames to the end.
    const platform::Error error = producer->error();
    if (error.isNull() && m_hasStartedPlaying) {
        unsigned waits = 0;
        while (m_timebase->time() < m_endOfMovieSeconds) {
            if (producer->isCancelled() || m_producerIsStopped)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kEndWaitMs));
            if (++waits % 100 == 0)
                MVLog(kMVLogLevelDetail, "[XRCompositedMovieView consumeFrames] waiting for hasFinishedPlaying or cancelled %u",
                      waits);
        }
    }
    m_producerIsStopped = true;
    QMetaObject::invokeMethod(
        this,
        [this, producer, error] {
            if (m_producer != producer)
                return;
            if (!error.isNull()) {
                bool reload = false;
                const platform::Error shown = playbackError(error, &reload);
                MVLog(kMVLogLevelError, "The movie preview's producer failed: %s", qPrintable(error.description()));
                emit playbackFailed(shown, reload);
            }
            frameProducerDidStop();
        },
        Qt::QueuedConnection);
}

void XRCompositedMoviePlayer::anchorMovieTime(double movieTime, double rate)
{
    const double now = m_timebase->hostSeconds();
    m_hostTimeStartedPlayingFirstFrame = now;
    m_sink->setControlTimebase(m_timebase);
    m_timebase->setRateAndAnchorTime(rate, movieTime, now);
}

void XRCompositedMoviePlayer::playAudio()
{
    MV_ASSERT(m_hasStartedPlaying);
    if (!m_audio)
        return;
    double audioStart = m_timebase->hostSeconds() + kAudioLeadSeconds;
    const double first = m_hostTimeStartedPlayingFirstFrame;
    double movieTime = m_startingMovieTime;
    if (first < audioStart)
        movieTime += audioStart - first;
    else
        audioStart = first;
    const double scale = m_timeScale > 0 ? m_timeScale.load() : 1.0;
    const double recordingTime = m_trimStartTime + movieTime / scale;
    m_audio->play(recordingTime, hostSecondsToHostTimeNs(audioStart));
}

void XRCompositedMoviePlayer::stop()
{
    if (!m_playing)
        return;
    const double t = currentTime();
    if (m_producer)
        m_producer->setCancelled(true);
    m_producerIsStopped = true;
    if (m_loop.joinable())
        m_loop.join();
    frameProducerDidStop();
    seekToTime(t);
    // The clock ran on for a moment while the loop ended: the playhead goes back to the time the stop was asked at.
    emit currentTimeDidChange();
}

void XRCompositedMoviePlayer::frameProducerDidStop()
{
    MV_ASSERT(m_producer && m_playing && m_producerIsStopped);
    if (m_loop.joinable())
        m_loop.join();
    setPlaying(false);
    m_producerIsStopped = false;
    m_hasStartedPlaying = false;
    m_timebase->setRate(0.0);
    m_producer->drain();
    m_producer.reset();
    stopAudio();
    m_currentTimeTimer.stop();
    if (m_source)
        m_source->setCurrentTime(std::clamp(m_timebase->time(), 0.0, m_source->duration()));
    emit currentTimeDidChange();
    m_sink->flush();
    displayStaticCurrentFrame();
}

void XRCompositedMoviePlayer::seekToTime(double movieTime)
{
    if (!m_source)
        return;
    const double duration = m_source->duration();
    double t = std::isnan(movieTime) ? 0.0 : std::clamp(movieTime, 0.0, duration);
    const double present = m_source->currentTime();
    const bool differs = t != present || std::isnan(present);
    if (m_playing) {
        if (!differs)
            return;
        m_source->setCurrentTime(t);
        stop();
        startPlayingAtMovieTime(t);
        return;
    }
    if (differs) {
        m_source->setCurrentTime(t);
        anchorMovieTime(platform::MediaTime::fromSeconds(t, 1000).seconds(), 0.0);
    }
    // A click on the scrubber seeks on the press and again on the release, to the same time: making that
    // still twice would double the wait for it.
    requestStillFrame(m_source->currentTime(), false);
}

double XRCompositedMoviePlayer::currentTime() const
{
    if (!m_source)
        return 0.0;
    if (!m_playing)
        return m_source->currentTime();
    const double duration = m_source->duration();
    const double t = m_timebase->time();
    return t >= duration ? duration : t;
}

void XRCompositedMoviePlayer::updateAudioTrackParameters()
{
    if (m_audio)
        m_audio->updateTrackParameters();
}

void XRCompositedMoviePlayer::stopAudio()
{
    if (m_audio)
        m_audio->stop();
}

void XRCompositedMoviePlayer::displayStaticCurrentFrame()
{
    if (!m_source) {
        m_sink->flushAndRemoveImage();
        return;
    }
    dropStillsInTheMaking();
    requestStillFrame(m_source->currentTime(), true);
}

void XRCompositedMoviePlayer::requestStillFrame(double movieTime, bool again)
{
    const auto kept = std::find_if(m_recentStills.begin(), m_recentStills.end(),
                                   [movieTime](const auto& still) { return still.first == movieTime; });
    const bool known = !again && kept != m_recentStills.end();
    {
        std::lock_guard lock(m_stillMutex);
        if (!again && m_stillAskedTime == movieTime)
            return;
        m_stillAskedTime = movieTime;
        ++m_stillSequence;
        if (known) {
            // Shown now; a still still in the making is older than this one and must not replace it.
            m_stillRequest.reset();
            m_stillShownSequence = m_stillSequence;
        } else {
            m_stillRequest = movieTime;
            m_stillSource = m_source;
        }
    }
    if (!known) {
        m_stillWake.notify_one();
        return;
    }
    m_sink->enqueueDisplayImmediately(kept->second);
    emit stillFrameShown();
}

void XRCompositedMoviePlayer::stillWorkerLoop()
{
    for (;;) {
        double time = 0.0;
        std::shared_ptr<XRMoviePlayerSource> source;
        std::uint64_t epoch = 0, sequence = 0;
        {
            std::unique_lock lock(m_stillMutex);
            m_stillWake.wait(lock, [this] { return m_stillQuit || m_stillRequest.has_value(); });
            if (m_stillQuit)
                return;
            time = *m_stillRequest;
            m_stillRequest.reset();
            source = m_stillSource;
            epoch = m_stillEpoch;
            sequence = m_stillSequence;
        }
        // A still that a newer request overtakes is given up mid-way where going on would not reach the newer
        // one first (an earlier time, another stretch between key frames): the newest request wins.
        const auto newer = [this, epoch, sequence]() -> std::optional<double> {
            std::lock_guard lock(m_stillMutex);
            if (m_stillQuit || epoch != m_stillEpoch)
                return std::numeric_limits<double>::quiet_NaN();
            if (sequence == m_stillSequence)
                return std::nullopt;
            // Otherwise a kept still was shown instead, and this one would never be.
            return m_stillRequest ? *m_stillRequest : std::numeric_limits<double>::quiet_NaN();
        };
        bool abandoned = false;
        std::shared_ptr<XRCompositedFrame> frame = source ? source->stillFrameAtTime(time, newer, &abandoned) : nullptr;
        if (abandoned)
            continue;
        platform::PixelBufferRef picture = frame ? frame->pixelBuffer() : nullptr;
        QMetaObject::invokeMethod(
            this,
            [this, picture, epoch, sequence, time] {
                {
                    std::lock_guard lock(m_stillMutex);
                    if (epoch != m_stillEpoch || m_playing || sequence <= m_stillShownSequence)
                        return;
                }
                m_stillShownSequence = sequence;
                if (picture) {
                    m_sink->enqueueDisplayImmediately(picture);
                    m_recentStills.emplace_back(time, picture);
                    if (m_recentStills.size() > kRecentStills)
                        m_recentStills.pop_front();
                } else {
                    m_sink->flushAndRemoveImage();
                }
                emit stillFrameShown();
            },
            Qt::QueuedConnection);
    }
}
