#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE_Impl.h"

#include "app/mixing/XRNewAudioGraph.h"
#include "app/media/devices/XRPulseContext.h"
#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// The graph renders the rest of the recording; playback ends when the view stops it, long before this.
constexpr double kPlayableSeconds = 24.0 * 3600.0;
constexpr int kTargetLatencyMs = 60;

std::uint64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

}  // namespace

XRCompositedMovieAudioPreviewAVAE_Impl::Schedule XRCompositedMovieAudioPreviewAVAE_Impl::scheduleFor(
    double recordingTime, double delay, int fileRate)
{
    Schedule schedule;
    const double s = double(fileRate);
    const std::int64_t start = std::int64_t(s * recordingTime - s * delay);
    if (start < 0) {
        // The track begins later: silence for the frames it would have played before its start.
        schedule.startFrame = 0;
        schedule.leadingSilence = double(-start) / s;
    } else {
        schedule.startFrame = start;
    }
    return schedule;
}

std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> XRCompositedMovieAudioPreviewAVAE_Impl::initWithMovie(
    const std::shared_ptr<XRCapturedMovie>& movie, const std::weak_ptr<XRCompositedMovieAudioPreviewAVAE>& owner)
{
    if (!movie)
        return nullptr;
    std::vector<Track> tracks;
    const auto options = movie->options();
    const auto audio = options ? options->audioOptions() : nullptr;
    if (movie->systemAudioExists())
        tracks.push_back(Track{kSystemAudioTrack, movie->systemAudioPath(), audio ? audio->systemAudioVolume() : 1.0,
                               audio ? audio->systemAudioDelay() : 0.0});
    if (movie->microphoneAudioExists())
        tracks.push_back(Track{kMicrophoneAudioTrack, movie->microphoneAudioPath(),
                               audio ? audio->microphoneAudioVolume() : 1.0, audio ? audio->microphoneAudioDelay() : 0.0});
    const auto time = options ? options->timeOptions() : nullptr;
    return initWithTracks(std::move(tracks), time ? time->timeScalar() : 1.0, owner, movie);
}

std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> XRCompositedMovieAudioPreviewAVAE_Impl::initWithTracks(
    std::vector<Track> tracks, double timeScalar, const std::weak_ptr<XRCompositedMovieAudioPreviewAVAE>& owner,
    std::shared_ptr<XRCapturedMovie> movie)
{
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> impl(new XRCompositedMovieAudioPreviewAVAE_Impl());
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl init: %p", static_cast<void*>(impl.get()));
    impl->m_owner = owner;
    impl->m_capturedMovie = std::move(movie);
    impl->m_timeScalar = timeScalar > 0 && std::isfinite(timeScalar) ? timeScalar : 1.0;
    for (Track& track : tracks) {
        // Opened once here to learn its rate; a file that cannot be read is left out.
        XRNewAudioGraph probe;
        platform::Error error;
        if (!probe.addAudioFileURL(QUrl::fromLocalFile(track.path), 0, track.volume, track.delay, &error)) {
            MVLogString(kMVLogLevelError, QStringLiteral("Error loading audio file %1 for playback: %2")
                                              .arg(track.path, error.description()));
            continue;
        }
        impl->m_trackToNodeIndexMap[track.name] = int(impl->m_tracks.size());
        impl->m_fileRates.push_back(probe.trackSampleRate(0));
        impl->m_tracks.push_back(std::move(track));
    }
    if (impl->m_tracks.empty())
        return nullptr;

    impl->m_pulse = XRPulseContext::shared();
    if (impl->m_pulse) {
        pa_context* context = impl->m_pulse->context();
        QString sink;
        impl->m_pulse->call(
            [&](pa_context* c) {
                return pa_context_get_server_info(
                    c,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        if (info && info->default_sink_name)
                            *static_cast<QString*>(data) = QString::fromUtf8(info->default_sink_name);
                    },
                    &sink);
            },
            nullptr);
        (void)context;
        impl->m_defaultSink = sink;
        std::weak_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> weak = impl;
        impl->m_subscription = impl->m_pulse->subscribe([weak](pa_subscription_event_type_t type, std::uint32_t) {
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
                return;
            auto self = weak.lock();
            if (!self || !self->m_pulse)
                return;
            // On the mainloop thread: ask for the default sink and compare when the answer comes.
            auto* holder = new std::weak_ptr<XRCompositedMovieAudioPreviewAVAE_Impl>(weak);
            pa_operation* op = pa_context_get_server_info(
                self->m_pulse->context(),
                [](pa_context*, const pa_server_info* info, void* data) {
                    std::unique_ptr<std::weak_ptr<XRCompositedMovieAudioPreviewAVAE_Impl>> weakImpl(
                        static_cast<std::weak_ptr<XRCompositedMovieAudioPreviewAVAE_Impl>*>(data));
                    auto impl = weakImpl->lock();
                    if (!impl || !info)
                        return;
                    const QString sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
                    if (sink != impl->m_defaultSink) {
                        impl->m_defaultSink = sink;
                        impl->engineConfigurationChanged();
                    }
                },
                holder);
            if (op)
                pa_operation_unref(op);
            else
                delete holder;
        });
    }
    impl->m_status.store(StatusReady);
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl init %p all done and ready",
          static_cast<void*>(impl.get()));
    return impl;
}

XRCompositedMovieAudioPreviewAVAE_Impl::~XRCompositedMovieAudioPreviewAVAE_Impl()
{
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl dealloc: %p", static_cast<void*>(this));
    m_subscription.reset();
    stopStream();
}

int XRCompositedMovieAudioPreviewAVAE_Impl::playerIndex(const QString& name) const
{
    const auto found = m_trackToNodeIndexMap.find(name);
    return found == m_trackToNodeIndexMap.end() ? -1 : found->second;
}

int XRCompositedMovieAudioPreviewAVAE_Impl::fileSampleRate(int player) const
{
    return player >= 0 && std::size_t(player) < m_fileRates.size() ? m_fileRates[std::size_t(player)] : 0;
}

std::vector<XRCompositedMovieAudioPreviewAVAE_Impl::Schedule> XRCompositedMovieAudioPreviewAVAE_Impl::lastSchedule() const
{
    std::lock_guard lock(m_mutex);
    return m_schedule;
}

bool XRCompositedMovieAudioPreviewAVAE_Impl::playAudioStartingAtRecordingTime(double recordingTime,
                                                                              std::uint64_t hostTimeNs,
                                                                              platform::Error* error)
{
    const unsigned status = m_status.load();
    if (status == StatusFailedWhileBuilding || (status != StatusReady && status != StatusPaused))
        return false;
    stopStream();

    auto graph = std::make_unique<XRNewAudioGraph>();
    std::vector<Schedule> schedule;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        const Track& track = m_tracks[i];
        const Schedule s = scheduleFor(recordingTime, track.delay, m_fileRates[i]);
        schedule.push_back(s);
        platform::Error addError;
        if (!graph->addAudioFileURL(QUrl::fromLocalFile(track.path), std::uint64_t(s.startFrame), track.volume,
                                    s.leadingSilence, &addError)) {
            m_status.store(StatusCouldNotStart);
            return platform::fail(error, addError);
        }
    }
    platform::Error startError;
    if (!graph->startAtTime(0.0, kPlayableSeconds, m_timeScalar, kOutputSampleRate, &startError)) {
        m_status.store(StatusCouldNotStart);
        return platform::fail(error, startError);
    }
    {
        std::lock_guard lock(m_mutex);
        m_graph = std::move(graph);
        m_schedule = std::move(schedule);
    }
    if (!m_pulse) {
        m_status.store(StatusCouldNotStart);
        platform::Error noServer;
        XRPulseContext::shared(&noServer);
        MVLogString(kMVLogLevelError, QStringLiteral("The audio engine could not start for playback: %1").arg(noServer.description()));
        return platform::fail(error, noServer);
    }

    // The stream starts at once with silence; once the server's clock says which stream frame leaves the device
    // at the host time, the recording's audio begins at that frame. The device's latency is in that clock.
    // The host time is in place before the stream exists: its write requests start as soon as it is ready, and
    // on a busy machine one that can already place the audio may come before this thread wakes from the wait.
    {
        std::lock_guard lock(m_mutex);
        m_writtenFrames = 0;
        m_contentStartFrame = -1;
        m_contentSkipFrames = 0;
        m_droppedAtStart = 0;
        m_targetHostTimeNs = hostTimeNs;
    }
    {
        XRPulseContext::Lock lock(*m_pulse);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kOutputSampleRate, 2};
        m_stream = pa_stream_new(m_pulse->context(), "Tessaro movie audio", &spec, nullptr);
        bool started = m_stream != nullptr;
        if (started) {
            pa_stream_set_state_callback(m_stream, &streamStateChanged, this);
            pa_stream_set_write_callback(m_stream, &writeRequested, this);
            const std::uint32_t bytesPerMs = kOutputSampleRate * 2 * sizeof(float) / 1000;
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.tlength = kTargetLatencyMs * bytesPerMs;
            attributes.prebuf = 0;
            attributes.minreq = 10 * bytesPerMs;
            attributes.fragsize = std::uint32_t(-1);
            const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                 PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
            started = pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) >= 0 &&
                      m_pulse->waitLocked([this] {
                          const pa_stream_state_t state = pa_stream_get_state(m_stream);
                          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                      }, XRPulseContext::kDefaultTimeoutMs) &&
                      pa_stream_get_state(m_stream) == PA_STREAM_READY;
        }
        if (!started) {
            const platform::Error failure = m_pulse->lastError(QStringLiteral("pa_stream_connect_playback"));
            if (m_stream) {
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
            m_status.store(StatusCouldNotStart);
            MVLogString(kMVLogLevelError, QStringLiteral("The audio engine could not start for playback: %1").arg(failure.description()));
            return platform::fail(error, failure);
        }
    }
    m_status.store(StatusPlaying);
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl: %p – playing", static_cast<void*>(this));
    return true;
}

void XRCompositedMovieAudioPreviewAVAE_Impl::writeRequested(pa_stream* stream, std::size_t bytes, void* userData)
{
    auto* self = static_cast<XRCompositedMovieAudioPreviewAVAE_Impl*>(userData);
    std::lock_guard lock(self->m_mutex);
    Feed& feed = self->m_feed;
    if (self->m_contentStartFrame < 0)
        self->placeContent(stream);
    while (bytes >= 2 * sizeof(float)) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        size -= size % (2 * sizeof(float));
        float* out = static_cast<float*>(data);
        const std::size_t frames = size / (2 * sizeof(float));
        std::size_t done = 0;
        // Silence until the frame where the recording's audio begins.
        const std::int64_t silent = self->m_contentStartFrame < 0
                                        ? std::int64_t(frames)
                                        : std::clamp<std::int64_t>(self->m_contentStartFrame - self->m_writtenFrames, 0,
                                                                   std::int64_t(frames));
        std::memset(out, 0, std::size_t(silent) * 2 * sizeof(float));
        done = std::size_t(silent);
        while (done < frames) {
            auto payload = feed.chunk ? feed.chunk->payload<XRAudioChunk>() : nullptr;
            if (!payload || feed.offset >= payload->frameCount()) {
                feed.chunk = self->m_graph ? self->m_graph->copySampleBuffer() : nullptr;
                feed.offset = 0;
                if (!feed.chunk) {
                    std::memset(out + 2 * done, 0, (frames - done) * 2 * sizeof(float));
                    done = frames;
                    break;
                }
                continue;
            }
            if (self->m_contentSkipFrames > 0) {
                const std::uint32_t skip = std::uint32_t(
                    std::min<std::int64_t>(self->m_contentSkipFrames, payload->frameCount() - feed.offset));
                feed.offset += skip;
                self->m_contentSkipFrames -= skip;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(frames - done, payload->frameCount() - feed.offset);
            const float* left = payload->channel(0) + feed.offset;
            const float* right = payload->channel(1) + feed.offset;
            for (std::size_t k = 0; k < n; ++k) {
                out[2 * (done + k)] = left[k];
                out[2 * (done + k) + 1] = right[k];
            }
            done += n;
            feed.offset += std::uint32_t(n);
        }
        self->m_writtenFrames += std::int64_t(frames);
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
    }
}

void XRCompositedMovieAudioPreviewAVAE_Impl::placeContent(pa_stream* stream)
{
    // Only a stream the device reads from has a clock to go by: until then it gets silence.
    const std::optional<double> origin = XRPulseContext::playbackStreamOriginNs(stream);
    if (!origin)
        return;
    std::int64_t startFrame =
        std::int64_t(std::llround((double(m_targetHostTimeNs) - *origin) * kOutputSampleRate / 1e9));
    // Already written past it (a host time in the past, or closer than the device's latency): drop as much of
    // the audio, so it keeps its place against the picture.
    m_droppedAtStart = 0;
    if (startFrame < m_writtenFrames) {
        m_contentSkipFrames = m_droppedAtStart = m_writtenFrames - startFrame;
        startFrame = m_writtenFrames;
    }
    m_contentStartFrame = startFrame;
}

std::uint64_t XRCompositedMovieAudioPreviewAVAE_Impl::firstSampleHostTimeNs() const
{
    if (!m_pulse)
        return 0;
    XRPulseContext::Lock lock(*m_pulse);
    const std::optional<double> origin = m_stream ? XRPulseContext::playbackStreamOriginNs(m_stream) : std::nullopt;
    if (!origin)
        return 0;
    std::lock_guard guard(m_mutex);
    if (m_contentStartFrame < 0)
        return 0;
    // Where the audio's frame 0 lies on the stream (before the frames dropped for lateness), as a host time.
    return std::uint64_t(*origin + double(m_contentStartFrame - m_droppedAtStart) * 1e9 / kOutputSampleRate);
}

void XRCompositedMovieAudioPreviewAVAE_Impl::streamStateChanged(pa_stream* stream, void* userData)
{
    (void)stream;
    auto* self = static_cast<XRCompositedMovieAudioPreviewAVAE_Impl*>(userData);
    pa_threaded_mainloop_signal(self->m_pulse->mainloop(), 0);
}

void XRCompositedMovieAudioPreviewAVAE_Impl::stopStream()
{
    if (m_pulse) {
        const auto release = [this] {
            if (!m_stream)
                return;
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        };
        if (pa_threaded_mainloop_in_thread(m_pulse->mainloop())) {
            release();
        } else {
            XRPulseContext::Lock lock(*m_pulse);
            release();
        }
    }
    std::lock_guard lock(m_mutex);
    m_graph.reset();
    m_feed = Feed{};
}

void XRCompositedMovieAudioPreviewAVAE_Impl::pauseAudio()
{
    if (m_status.load() != StatusPlaying)
        return;
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl: %p – pauseAudio status is playing",
          static_cast<void*>(this));
    m_status.store(StatusPaused);
    stopStream();
}

void XRCompositedMovieAudioPreviewAVAE_Impl::setTrackParameters(const QString& name, double volume, double delay)
{
    const int index = playerIndex(name);
    if (index < 0)
        return;
    m_tracks[std::size_t(index)].volume = volume;
    m_tracks[std::size_t(index)].delay = delay;
    std::lock_guard lock(m_mutex);
    if (m_graph)
        m_graph->setTrackVolume(index, volume);
}

void XRCompositedMovieAudioPreviewAVAE_Impl::setTimeScalar(double timeScalar)
{
    if (timeScalar > 0 && std::isfinite(timeScalar))
        m_timeScalar = timeScalar;
}

void XRCompositedMovieAudioPreviewAVAE_Impl::updateAudioTrackParameters()
{
    if (!m_capturedMovie)
        return;
    const auto options = m_capturedMovie->options();
    const auto audio = options ? options->audioOptions() : nullptr;
    if (audio) {
        setTrackParameters(kSystemAudioTrack, audio->systemAudioVolume(), audio->systemAudioDelay());
        setTrackParameters(kMicrophoneAudioTrack, audio->microphoneAudioVolume(), audio->microphoneAudioDelay());
    }
    if (const auto time = options ? options->timeOptions() : nullptr)
        setTimeScalar(time->timeScalar());
}

void XRCompositedMovieAudioPreviewAVAE_Impl::engineConfigurationChanged()
{
    MVLog(kMVLogLevelError, "XRCompositedMovieAudioPreviewAVAE_Impl engine configuration changed: %s",
          qUtf8Printable(m_defaultSink));
    m_subscription.reset();
    stopStream();
    m_status.store(StatusConfigurationChanged);
    MVLog(kMVLogLevelDetail, "XRCompositedMovieAudioPreviewAVAE_Impl: %p – notifying owner audioStopped",
          static_cast<void*>(this));
    if (auto owner = m_owner.lock())
        owner->audioStopped(this);
}
