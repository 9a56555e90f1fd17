#include "app/capture/session/XRCaptureErrors.h"
#include "app/media/devices/XRPulseContext.h"
#include "app/media/recorders/XRAudioCaptureSource.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

class XRPulseCaptureSource final : public XRAudioCaptureSource
{
public:
    XRPulseCaptureSource(std::shared_ptr<XRPulseContext> pulse, QString name, std::uint32_t rate,
                         XRAudioCaptureConsumer* consumer)
        : m_pulse(std::move(pulse)), m_name(std::move(name)), m_rate(rate), m_consumer(consumer)
    {
        // Room for a read every millisecond over the settling's second half: the mainloop thread never allocates.
        m_settlingEstimates.reserve(kSettlingMs / 2);
    }
    ~XRPulseCaptureSource() override { close(); }

    bool open(const QString& sourceName, int fragmentMs, platform::Error* error)
    {
        struct SourceLayout
        {
            std::uint32_t channels = 0;
            pa_channel_map map{};
            bool isMonitor = false;
        } layout;
        const QByteArray source = sourceName.toUtf8();
        if (!m_pulse->call(
                [&](pa_context* context) {
                    return pa_context_get_source_info_by_name(
                        context, source.constData(),
                        [](pa_context*, const pa_source_info* info, int eol, void* userData) {
                            if (eol == 0 && info) {
                                static_cast<SourceLayout*>(userData)->channels = info->sample_spec.channels;
                                static_cast<SourceLayout*>(userData)->map = info->channel_map;
                                static_cast<SourceLayout*>(userData)->isMonitor =
                                    info->monitor_of_sink != PA_INVALID_INDEX;
                            }
                        },
                        &layout);
                },
                nullptr)
            || layout.channels == 0)
            return platform::fail(error, m_pulse->lastError(QStringLiteral("The audio device %1").arg(m_name)));
        m_channels = layout.channels;
        m_isMonitor = layout.isMonitor;

        // The device's own channel map: the server then hands every channel over as it is, unmixed.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, m_rate, static_cast<std::uint8_t>(layout.channels)};
        pa_channel_map map = layout.map;
        XRPulseContext::Lock lock(*m_pulse);
        m_stream = pa_stream_new(m_pulse->context(), "Tessaro recording", &spec, &map);
        if (!m_stream)
            return platform::fail(error, m_pulse->lastError(QStringLiteral("Recording %1").arg(m_name)));
        pa_stream_set_state_callback(m_stream, &XRPulseCaptureSource::stateChanged, this);
        pa_stream_set_read_callback(m_stream, &XRPulseCaptureSource::readable, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(fragmentMs) * 1000, &spec));
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                                             | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING
                                             | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, source.constData(), &attributes, flags) < 0)
            return platform::fail(error, m_pulse->lastError(QStringLiteral("Recording %1").arg(m_name)));
        const bool ready = m_pulse->waitLocked(
            [this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            XRPulseContext::kDefaultTimeoutMs);
        if (!ready || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return platform::fail(error, m_pulse->lastError(QStringLiteral("Recording %1").arg(m_name)));
        // A thread of ours held up for less than the server keeps for the stream loses nothing: the server holds
        // it until we read.
        if (const pa_buffer_attr* held = pa_stream_get_buffer_attr(m_stream); held && held->maxlength != std::uint32_t(-1))
            m_serverBufferNs = std::int64_t(pa_bytes_to_usec(held->maxlength, &spec)) * 1000;
        m_open = true;
        return true;
    }

    std::uint32_t channelCount() const override { return m_channels; }
    std::uint32_t sampleRate() const override { return m_rate; }
    QString localizedName() const override { return m_name; }

    bool start(platform::Error* error) override
    {
        XRPulseContext::Lock lock(*m_pulse);
        if (!m_stream)
            return platform::fail(error, m_pulse->lastError(QStringLiteral("Recording %1").arg(m_name)));
        m_delivering = true;
        m_lastReadHostTime = XRCurrentHostTime();
        startSilenceWatch();
        // What the server buffered while corked is older than the start: drop it, the first delivery then
        // anchors the timeline on fresh audio.
        if (pa_operation* flush = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(flush);
        if (pa_operation* uncork = pa_stream_cork(m_stream, 0, nullptr, nullptr))
            pa_operation_unref(uncork);
        if (pa_operation* timing = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
            pa_operation_unref(timing);
        return true;
    }

    // What the server captured up to now is still on its way (in the server, on the socket, in our queue on a
    // mainloop thread held up by a busy machine): it is the end of the recording, so it is read before the
    // stream goes, up to the moment of the stop and no further.
    void stop() override
    {
        // The moment of the stop is now, also when the lock is a while in coming.
        const std::uint64_t stopAt = XRCurrentHostTime();
        {
            XRPulseContext::Lock lock(*m_pulse);
            if (m_stream && m_delivering && m_anchored) {
                m_stopHostTime = stopAt;
                m_draining = true;
                if (pa_operation* timing = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
                    pa_operation_unref(timing);
                const bool drained = m_pulse->waitLocked(
                    [this] { return !m_delivering || !m_stream || m_deliveredUntilHostTime >= m_stopHostTime; },
                    kDrainTimeoutMs);
                m_draining = false;
                if (!drained)
                    MVLog(kMVLogLevelWarning, "[XRPulseCaptureSource] %s: the audio up to the stop did not all come "
                          "within %d ms; %.3f s are missing at the end",
                          qPrintable(m_name), kDrainTimeoutMs,
                          double(m_stopHostTime - std::min(m_stopHostTime, m_deliveredUntilHostTime)) / 1e9);
            }
        }
        close();
    }

private:
    void close()
    {
        XRPulseContext::Lock lock(*m_pulse);
        m_delivering = false;
        stopSilenceWatch();
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void stateChanged(pa_stream* stream, void* userData)
    {
        auto* self = static_cast<XRPulseCaptureSource*>(userData);
        pa_threaded_mainloop_signal(self->m_pulse->mainloop(), 0);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (self->m_open && !PA_STREAM_IS_GOOD(state) && self->m_delivering) {
            self->m_delivering = false;
            self->m_consumer->audioCaptureDidFail(
                self->m_pulse->lastError(QStringLiteral("The audio device %1 stopped").arg(self->m_name)));
        }
    }

    std::uint64_t hostTimeOfNextRead()
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (m_isMonitor) {
            // A sink's monitor gets the sink's audio as the sink renders it. The latency it answers is the
            // sink's (how far ahead it renders for its clients: an idle null sink answers with its whole buffer,
            // and the answer drops when a client asks for less), not the age of the audio: what was rendered is
            // as old as what waits for us in the stream.
            const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
            if (timing && timing->write_index > timing->read_index)
                latency = pa_bytes_to_usec(std::uint64_t(timing->write_index - timing->read_index),
                                           pa_stream_get_sample_spec(m_stream));
        } else if (pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative) {
            latency = 0;
        }
        m_lastLatencyUs = latency;
        // Sources that render ahead of time (generators, idle null sinks) answer with their whole buffer; no
        // capture path holds audio longer than this.
        latency = std::min<pa_usec_t>(latency, kMaxLatencyUs);
        const std::uint64_t now = XRCurrentHostTime();
        return now > latency * 1000 ? now - latency * 1000 : 0;
    }

    // A server that freezes (stopped, or hung) keeps its connection and sends nothing: without a watch the
    // track would end there while the recording went on. Some sinks render in bursts more than a second apart,
    // so a second without sound only starts a question to the server; a server that leaves it unanswered for
    // another second is taken for one that went away. Mainloop thread, lock held.
    void startSilenceWatch()
    {
        const pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse->mainloop());
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kSilenceCheckUs);
        m_silenceWatch = api->time_new(const_cast<pa_mainloop_api*>(api), &when, &XRPulseCaptureSource::checkSilence,
                                       this);
    }
    void stopSilenceWatch()
    {
        if (m_liveness) {
            pa_operation_cancel(m_liveness);
            pa_operation_unref(m_liveness);
            m_liveness = nullptr;
        }
        if (!m_silenceWatch)
            return;
        const pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse->mainloop());
        api->time_free(m_silenceWatch);
        m_silenceWatch = nullptr;
    }
    static void checkSilence(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userData)
    {
        auto* self = static_cast<XRPulseCaptureSource*>(userData);
        if (!self->m_delivering)
            return;
        const std::uint64_t now = XRCurrentHostTime();
        const bool quiet = now - self->m_lastReadHostTime >= kSilenceLimitNs;
        if (quiet && !self->m_liveness && self->m_stream) {
            self->m_livenessAskedAt = now;
            self->m_liveness = pa_stream_update_timing_info(self->m_stream, &XRPulseCaptureSource::serverAnswered, self);
        }
        const bool unanswered = self->m_liveness && now - self->m_livenessAskedAt >= kSilenceLimitNs;
        if (!quiet || !unanswered) {
            timeval when{};
            pa_gettimeofday(&when);
            pa_timeval_add(&when, kSilenceCheckUs);
            api->time_restart(event, &when);
            return;
        }
        self->m_delivering = false;
        MVLog(kMVLogLevelError, "[XRPulseCaptureSource] %s sent nothing and its server left a question unanswered "
              "for a second: the sound server stopped answering",
              qPrintable(self->m_name));
        const platform::Error underlying(QStringLiteral("PulseAudioErrorDomain"), PA_ERR_TIMEOUT,
                                         {{platform::NSLocalizedDescriptionKey, QString::fromUtf8(pa_strerror(PA_ERR_TIMEOUT))}});
        self->m_consumer->audioCaptureDidFail(platform::Error(
            capture::AVFoundationErrorDomain, capture::AVErrorDeviceWasDisconnected,
            {{platform::NSLocalizedDescriptionKey,
              QStringLiteral("The audio device %1 stopped: its sound server stopped answering.").arg(self->m_name)},
             {platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying)}}));
    }

    static void serverAnswered(pa_stream*, int, void* userData)
    {
        auto* self = static_cast<XRPulseCaptureSource*>(userData);
        if (self->m_liveness) {
            pa_operation_unref(self->m_liveness);
            self->m_liveness = nullptr;
        }
    }

    static void readable(pa_stream* stream, std::size_t, void* userData)
    {
        auto* self = static_cast<XRPulseCaptureSource*>(userData);
        self->m_lastReadHostTime = XRCurrentHostTime();
        const void* data = nullptr;
        std::size_t bytes = 0;
        std::size_t queued = 0;
        while ((queued = pa_stream_readable_size(stream)) > 0 && queued != std::size_t(-1)) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            const std::uint32_t frames = static_cast<std::uint32_t>(bytes / (4 * self->m_channels));
            if (self->m_delivering)
                self->deliver(static_cast<const float*>(data), frames, queued);
            pa_stream_drop(stream);
        }
        if (self->m_draining)
            pa_threaded_mainloop_signal(self->m_pulse->mainloop(), 0);
    }

    void deliver(const float* data, std::uint32_t frames, std::size_t queuedBytes)
    {
        const std::uint64_t measured = hostTimeOfNextRead();
        if (!m_anchored) {
            // Times come from a frame counter anchored once: per-read clock readings jitter and would overlap.
            m_anchorHostTime = measured;
            m_anchorSampleTime = static_cast<std::int64_t>(double(measured) * m_rate / 1e9);
            m_framesDelivered = 0;
            m_anchored = true;
            m_settlingEstimates.clear();
            m_settled = false;
            MVLog(kMVLogLevelInfo, "[XRPulseCaptureSource] %s: first audio with a latency of %llu us",
                  qPrintable(m_name), static_cast<unsigned long long>(m_lastLatencyUs));
        } else if (const std::int64_t settlingFrames = std::int64_t(m_rate) * kSettlingMs / 1000;
                   m_framesDelivered < settlingFrames) {
            // The first latency answers can be stale (they may still count what the flush at the start dropped):
            // follow the newest answer until it settles. Sample times stay continuous; only host times move.
            const auto estimate = static_cast<std::uint64_t>(std::max<std::int64_t>(
                std::int64_t(measured) - std::int64_t(double(m_framesDelivered) * 1e9 / m_rate), 0));
            m_anchorHostTime = estimate;
            if (m_framesDelivered >= settlingFrames / 2 && m_settlingEstimates.size() < m_settlingEstimates.capacity())
                m_settlingEstimates.push_back(estimate);
        } else {
            if (!m_settled) {
                m_settled = true;
                m_anchorHostTime = settledAnchor(m_anchorHostTime);
            }
            const std::int64_t expected = m_anchorHostTime + std::int64_t(double(m_framesDelivered) * 1e9 / m_rate);
            // Audio the server lost (an overrun) shows as the clock running well ahead of the counter: skip the
            // counter forward so the gap stays a gap of silence in the file and later audio keeps its time.
            // What waits on our side of the stream is a backlog at least as old as its length: a mainloop thread
            // held up by a busy machine reads it late, and that is catching up, not a loss. (Sources that render
            // ahead hand over audio that is newer still; they never look lost.)
            const auto backlogNs =
                std::int64_t(pa_bytes_to_usec(queuedBytes, pa_stream_get_sample_spec(m_stream))) * 1000;
            const std::int64_t ahead = std::int64_t(measured) - backlogNs - expected;
            // Only what went past the server's buffer is gone; the rest is still coming.
            const std::int64_t lostNs = ahead - m_serverBufferNs;
            if (ahead > kGapNs && lostNs > 0) {
                const auto missing = static_cast<std::int64_t>(double(lostNs) * m_rate / 1e9);
                m_framesDelivered += missing;
                MVLog(kMVLogLevelWarning, "[XRPulseCaptureSource] %s lost %lld frames", qPrintable(m_name),
                      static_cast<long long>(missing));
            }
        }
        const std::uint64_t hostTime =
            m_anchorHostTime + static_cast<std::uint64_t>(double(m_framesDelivered) * 1e9 / m_rate);
        std::uint32_t kept = frames;
        if (m_stopHostTime != 0) {
            // Draining at the stop: nothing captured after it.
            kept = hostTime >= m_stopHostTime
                       ? 0
                       : std::min<std::uint32_t>(
                             frames, static_cast<std::uint32_t>(std::ceil(double(m_stopHostTime - hostTime) * m_rate / 1e9)));
        }
        if (data && kept > 0)
            m_consumer->audioCaptureDidOutput(data, kept, m_channels, m_anchorSampleTime + m_framesDelivered, hostTime);
        m_framesDelivered += frames;
        m_deliveredUntilHostTime =
            m_anchorHostTime + static_cast<std::uint64_t>(double(m_framesDelivered) * 1e9 / m_rate);
    }

    // The anchor the second half of the settling agrees on. A read that a busy machine held up comes late and a
    // latency answer can overshoot now and then: either stamps that one read, and the newest answer could be
    // such a one, which would put the whole track off by as much. Reads on time all give the same estimate to a
    // fraction of a millisecond, so the estimate most reads agree on within a millisecond is kept.
    std::uint64_t settledAnchor(std::uint64_t newest)
    {
        std::vector<std::uint64_t>& estimates = m_settlingEstimates;
        if (estimates.empty())
            return newest;
        std::sort(estimates.begin(), estimates.end());
        constexpr std::uint64_t kAgreementNs = 1'000'000;
        std::size_t bestFirst = 0, bestCount = 0;
        for (std::size_t first = 0, last = 0; first < estimates.size(); ++first) {
            while (last < estimates.size() && estimates[last] - estimates[first] <= kAgreementNs)
                ++last;
            if (last - first > bestCount) {
                bestCount = last - first;
                bestFirst = first;
            }
        }
        // No agreement (a source whose answers jitter): the middle estimate, which no single outlier moves.
        if (bestCount * 4 < estimates.size())
            return estimates[estimates.size() / 2];
        return estimates[bestFirst + bestCount / 2];
    }

    // Reads come in bursts as the server renders; a lag past this is audio lost, not a burst.
    static constexpr std::int64_t kGapNs = 750'000'000;
    static constexpr std::int64_t kSettlingMs = 500;
    static constexpr pa_usec_t kMaxLatencyUs = 250'000;
    static constexpr std::uint64_t kSilenceLimitNs = 1'000'000'000;
    static constexpr pa_usec_t kSilenceCheckUs = 250'000;
    // How long a stop waits for the audio up to it. A busy machine delays it by a fragment or a scheduling turn;
    // a server that stopped answering would otherwise hold the stop forever.
    static constexpr int kDrainTimeoutMs = 2000;

    std::shared_ptr<XRPulseContext> m_pulse;
    QString m_name;
    const std::uint32_t m_rate;
    XRAudioCaptureConsumer* m_consumer;
    std::uint32_t m_channels = 0;
    pa_stream* m_stream = nullptr;
    bool m_open = false;
    bool m_isMonitor = false;
    // Mainloop state, guarded by the mainloop lock.
    bool m_delivering = false;
    bool m_anchored = false;
    bool m_settled = false;
    std::vector<std::uint64_t> m_settlingEstimates;  // of the first frame's host time, over the settling's second half
    std::uint64_t m_anchorHostTime = 0;
    std::int64_t m_anchorSampleTime = 0;
    std::int64_t m_framesDelivered = 0;
    pa_usec_t m_lastLatencyUs = 0;
    std::uint64_t m_lastReadHostTime = 0;
    std::uint64_t m_deliveredUntilHostTime = 0;  // host time just past the last frame delivered
    std::uint64_t m_stopHostTime = 0;            // set while a stop drains
    bool m_draining = false;
    std::int64_t m_serverBufferNs = 0;  // how much audio the server keeps for us while we do not read
    pa_time_event* m_silenceWatch = nullptr;
    pa_operation* m_liveness = nullptr;  // the question to the server while the source is quiet
    std::uint64_t m_livenessAskedAt = 0;
};

}  // namespace

std::unique_ptr<XRAudioCaptureSource> XRMakePulseCaptureSource(const QString& sourceName, const QString& localizedName,
                                                               std::uint32_t rate, XRAudioCaptureConsumer* consumer,
                                                               int fragmentMs, platform::Error* error)
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse)
        return nullptr;
    auto source = std::make_unique<XRPulseCaptureSource>(pulse, localizedName, rate, consumer);
    if (!source->open(sourceName, fragmentMs, error))
        return nullptr;
    return source;
}
