#include "app/recording-ui/XRCountdownSounds.h"

#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kGain = 0.5;

// Our own sounds, made once: a short decaying tone for the tick, a decaying noise burst for the clap.
std::vector<float> makeTick()
{
    std::vector<float> samples(std::size_t(kRate * 0.06));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        samples[i] = float(std::sin(2 * M_PI * 1500 * t) * std::exp(-t * 60) * 0.9);
    }
    return samples;
}

std::vector<float> makeClapper()
{
    std::vector<float> samples(std::size_t(kRate * 0.25));
    std::uint32_t seed = 0x2545F491;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) * 2 - 1;
        const double t = double(i) / kRate;
        samples[i] = float(noise * std::exp(-t * 22) * 0.9);
    }
    return samples;
}

// One playback stream kept open while the countdown may sound; it plays silence between the sounds, and mixes
// each sound in where the samples being written will be heard at the sound's host time.
class PulseCountdownSounds final : public XRCountdownSounds
{
public:
    PulseCountdownSounds() : m_tick(makeTick()), m_clapper(makeClapper()) {}
    ~PulseCountdownSounds() override { close(); }

    void scheduleTick(std::uint64_t hostTime) override { schedule(&m_tick, hostTime); }
    void scheduleClapper(std::uint64_t hostTime) override { schedule(&m_clapper, hostTime); }
    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_scheduled.clear();
        }
        if (!m_stream)
            return;
        pa_threaded_mainloop_lock(m_mainloop);
        if (pa_operation* flushed = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(flushed);
        pa_threaded_mainloop_unlock(m_mainloop);
    }

private:
    struct Scheduled {
        const std::vector<float>* samples;
        std::uint64_t hostTime;
    };

    void schedule(const std::vector<float>* samples, std::uint64_t hostTime)
    {
        if (!open())
            return;  // no sound server: silent, the countdown's timing is its own
        std::lock_guard lock(m_mutex);
        m_scheduled.push_back({samples, hostTime});
    }

    bool open()
    {
        if (m_stream)
            return true;
        if (m_failed)
            return false;
        m_failed = true;
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Tessaro countdown");
        pa_context_set_state_callback(m_context, [](pa_context*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        }, m_mainloop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(m_mainloop) < 0) {
            MVLog(kMVLogLevelInfo, "XRCountdownSounds: no sound server, the countdown is silent");
            close();
            return false;
        }
        pa_threaded_mainloop_lock(m_mainloop);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_unlock(m_mainloop);
                MVLog(kMVLogLevelInfo, "XRCountdownSounds: no sound server, the countdown is silent");
                close();
                return false;
            }
            pa_threaded_mainloop_wait(m_mainloop);
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_stream* stream = pa_stream_new(m_context, "Countdown", &spec, nullptr);
        pa_stream_set_state_callback(stream, [](pa_stream*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        }, m_mainloop);
        pa_stream_set_write_callback(stream, &PulseCountdownSounds::writable, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        // Sounds are scheduled a second or more ahead, so the buffer can be long: a short one runs dry on a busy
        // machine, and every sound after the gap comes late by it.
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(150'000, &spec));
        attributes.minreq = std::uint32_t(pa_usec_to_bytes(10'000, &spec));
        pa_stream_connect_playback(stream, nullptr, &attributes,
                                   pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                     PA_STREAM_AUTO_TIMING_UPDATE),
                                   nullptr, nullptr);
        bool ready = false;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) {
                ready = true;
                break;
            }
            if (!PA_STREAM_IS_GOOD(state))
                break;
            pa_threaded_mainloop_wait(m_mainloop);
        }
        if (ready)
            m_stream = stream;
        else
            pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(m_mainloop);
        if (!ready) {
            close();
            return false;
        }
        m_failed = false;
        return true;
    }

    void close()
    {
        if (m_mainloop)
            pa_threaded_mainloop_stop(m_mainloop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_mainloop) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
        }
    }

    // On the mainloop's thread.
    static void writable(pa_stream* stream, std::size_t bytes, void* userData)
    {
        auto* self = static_cast<PulseCountdownSounds*>(userData);
        const std::size_t frames = bytes / sizeof(float);
        self->m_buffer.assign(frames, 0.0f);
        pa_usec_t latency = 0;
        int negative = 0;
        // Until the server has told the stream's timing, silence: a sound mixed in blind could sound late.
        const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative;
        // The first sample written now is heard once everything queued before it has played.
        const std::uint64_t heardAt = XRCurrentHostTime() + std::uint64_t(latency) * 1000;
        if (timed) {
            std::lock_guard lock(self->m_mutex);
            for (auto it = self->m_scheduled.begin(); it != self->m_scheduled.end();) {
                const std::int64_t offsetNs = std::int64_t(it->hostTime) - std::int64_t(heardAt);
                const std::int64_t first = offsetNs * kRate / 1'000'000'000;  // sample of this chunk where it begins
                const std::int64_t length = std::int64_t(it->samples->size());
                for (std::int64_t i = std::max<std::int64_t>(0, first); i < std::int64_t(frames) && i - first < length; ++i)
                    self->m_buffer[std::size_t(i)] += float((*it->samples)[std::size_t(i - first)] * kGain);
                if (first + length <= std::int64_t(frames))
                    it = self->m_scheduled.erase(it);
                else
                    ++it;
            }
        }
        pa_stream_write(stream, self->m_buffer.data(), frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    const std::vector<float> m_tick;
    const std::vector<float> m_clapper;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_failed = false;
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::vector<Scheduled> m_scheduled;
    // The mainloop thread's own.
    std::vector<float> m_buffer;
};

}  // namespace

std::unique_ptr<XRCountdownSounds> XRCountdownSounds::create()
{
    return std::make_unique<PulseCountdownSounds>();
}
