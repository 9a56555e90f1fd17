#pragma once

// Plays a generated signal into a sink of the test's PulseAudio server, stereo float at 48 kHz, and on request a
// marker (a burst at full scale) whose first sample's index in the signal and host time of playing it are known.

#include "app/media/devices/XRPulseContext.h"
#include "app/store/support/XRHostTime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class PulsePlayer
{
public:
    static constexpr std::uint32_t kRate = 48000;
    using Signal = std::function<float(std::int64_t index)>;

    struct Mark {
        std::int64_t index = 0;   // of the marker's first sample in the signal
        std::uint64_t heardAt = 0;  // host time at which the sink plays it
        // underflows() when the mark was made: a queue that runs dry before the marker is heard holds it back.
        int underflowsBefore = 0;
        // Whether the server's clock placed it; otherwise (the stream not playing) heardAt is a guess.
        bool placed = false;
    };

    // `bufferMs`: how much the stream keeps queued; more survives a loaded machine, less plays sooner.
    PulsePlayer(const char* sink, Signal signal, int bufferMs, std::int64_t markerFrames)
        : m_signal(std::move(signal)), m_markerFrames(markerFrames)
    {
        m_pulse = XRPulseContext::shared();
        if (!m_pulse)
            return;
        XRPulseContext::Lock lock(*m_pulse);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
        m_stream = pa_stream_new(m_pulse->context(), "test signal", &spec, nullptr);
        pa_stream_set_write_callback(m_stream, &PulsePlayer::writable, this);
        pa_stream_set_underflow_callback(
            m_stream, [](pa_stream*, void* self) { ++static_cast<PulsePlayer*>(self)->m_underflows; }, this);
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<PulsePlayer*>(self)->m_pulse->mainloop(), 0); },
            this);
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &spec));
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(pa_usec_to_bytes(5'000, &spec));
        attributes.fragsize = std::uint32_t(-1);
        pa_stream_connect_playback(m_stream, sink, &attributes,
                                   pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                     PA_STREAM_AUTO_TIMING_UPDATE),
                                   nullptr, nullptr);
        m_ready = m_pulse->waitLocked([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; }, 5000);
    }
    ~PulsePlayer()
    {
        if (!m_stream)
            return;
        XRPulseContext::Lock lock(*m_pulse);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    PulsePlayer(const PulsePlayer&) = delete;
    PulsePlayer& operator=(const PulsePlayer&) = delete;

    bool isReady() const { return m_ready; }
    // Times the server found the stream empty and played silence instead.
    int underflows() const { return m_underflows.load(); }

    // The marker starts with the next sample written, which plays once what is queued has played: where the
    // server's answer to a question asked now puts it, so a queue that ran dry before does not count.
    Mark markNow()
    {
        XRPulseContext::Lock lock(*m_pulse);
        struct Question {
            pa_threaded_mainloop* loop;
            bool answered = false;
        } question{m_pulse->mainloop()};
        if (pa_operation* asked = pa_stream_update_timing_info(
                m_stream,
                [](pa_stream*, int, void* data) {
                    auto* q = static_cast<Question*>(data);
                    q->answered = true;
                    pa_threaded_mainloop_signal(q->loop, 0);
                },
                &question)) {
            m_pulse->waitLocked([&] { return question.answered; }, 5000);
            if (!question.answered)
                pa_operation_cancel(asked);
            pa_operation_unref(asked);
        }
        m_markerStart = m_written;
        const int underflows = m_underflows.load();
        if (const std::optional<double> origin = XRPulseContext::playbackStreamOriginNs(m_stream))
            return {m_written, std::uint64_t(*origin + double(m_written) * 1e9 / kRate), underflows, true};
        // Not playing now (a queue that ran dry fills up again first): once what is queued has played.
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative)
            latency = 0;
        return {m_written, XRCurrentHostTime() + latency * 1000, underflows, false};
    }

private:
    static void writable(pa_stream* stream, std::size_t bytes, void* userData)
    {
        auto* self = static_cast<PulsePlayer*>(userData);
        std::vector<float> frames(bytes / 4 / 2 * 2);
        for (std::size_t k = 0; k < frames.size() / 2; ++k) {
            const std::int64_t index = self->m_written + std::int64_t(k);
            const bool marking = index >= self->m_markerStart && index < self->m_markerStart + self->m_markerFrames;
            frames[2 * k] = frames[2 * k + 1] = marking ? 0.95f : self->m_signal(index);
        }
        if (frames.empty())
            return;
        pa_stream_write(stream, frames.data(), frames.size() * 4, nullptr, 0, PA_SEEK_RELATIVE);
        self->m_written += std::int64_t(frames.size() / 2);
    }

    std::shared_ptr<XRPulseContext> m_pulse;
    pa_stream* m_stream = nullptr;
    Signal m_signal;
    const std::int64_t m_markerFrames;
    bool m_ready = false;
    std::atomic<int> m_underflows{0};
    // Mainloop state.
    std::int64_t m_written = 0;
    std::int64_t m_markerStart = std::numeric_limits<std::int64_t>::min() / 2;
};
