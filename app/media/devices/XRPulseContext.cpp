#include "app/media/devices/XRPulseContext.h"

#include "app/capture/session/XRCaptureErrors.h"
#include "platform/Log.h"

#include <QElapsedTimer>

#include <cerrno>
#include <ctime>

namespace {

std::mutex s_sharedMutex;
std::shared_ptr<XRPulseContext> s_shared;

QString currentServerSetting()
{
    return QString::fromLocal8Bit(qgetenv("PULSE_SERVER"));
}

struct Deadline
{
    pa_threaded_mainloop* loop;
    bool expired = false;
};

double nanoseconds(const timespec& t)
{
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The system clock minus the monotonic clock, in nanoseconds, read with nothing between the two readings.
double systemClockOffsetNs()
{
    double best = 0, bestWidth = 1e18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        timespec before{}, system{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        clock_gettime(CLOCK_REALTIME, &system);
        clock_gettime(CLOCK_MONOTONIC, &after);
        const double width = nanoseconds(after) - nanoseconds(before);
        if (width < bestWidth) {
            bestWidth = width;
            best = nanoseconds(system) - (nanoseconds(before) + width / 2);
        }
    }
    return best;
}

}  // namespace

std::optional<double> XRPulseContext::playbackStreamOriginNs(pa_stream* stream)
{
    const double rate = double(pa_stream_get_sample_spec(stream)->rate);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || !timing->playing || timing->read_index_corrupt || timing->read_index <= 0)
        return std::nullopt;
    if (timing->synchronized_clocks) {
        const double measuredNs = double(timing->timestamp.tv_sec) * 1e9 + double(timing->timestamp.tv_usec) * 1e3 -
                                  systemClockOffsetNs();
        const double readFrames = double(timing->read_index) / double(pa_frame_size(pa_stream_get_sample_spec(stream)));
        return measuredNs + double(timing->sink_usec) * 1e3 - readFrames * 1e9 / rate;
    }
    pa_usec_t streamTimeUs = 0;
    if (pa_stream_get_time(stream, &streamTimeUs) < 0)
        return std::nullopt;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return nanoseconds(now) - double(streamTimeUs) * 1e3;
}

std::shared_ptr<XRPulseContext> XRPulseContext::shared(platform::Error* error)
{
    std::lock_guard<std::mutex> lock(s_sharedMutex);
    if (s_shared && s_shared->isGood() && s_shared->m_server == currentServerSetting())
        return s_shared;
    auto context = std::shared_ptr<XRPulseContext>(new XRPulseContext());
    if (!context->connect(error, kDefaultTimeoutMs))
        return nullptr;
    s_shared = context;
    return context;
}

XRPulseContext::~XRPulseContext()
{
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

void XRPulseContext::contextStateChanged(pa_context*, void* userData)
{
    pa_threaded_mainloop_signal(static_cast<XRPulseContext*>(userData)->m_loop, 0);
}

bool XRPulseContext::connect(platform::Error* error, int timeoutMs)
{
    m_server = currentServerSetting();
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return platform::fail(error, platform::Error::posix(ENOMEM));
    pa_threaded_mainloop_set_name(m_loop, "Tessaro PulseAudio");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tessaro");
    if (!m_context)
        return platform::fail(error, platform::Error::posix(ENOMEM));
    pa_context_set_state_callback(m_context, &XRPulseContext::contextStateChanged, this);
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return platform::fail(error, platform::Error::posix(EAGAIN));
    Lock lock(*this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return platform::fail(error, lastError(QStringLiteral("Connecting to the audio server")));
    const bool ready = waitLocked(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeoutMs);
    if (!ready || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return platform::fail(error, lastError(QStringLiteral("Connecting to the audio server")));
    if (const char* name = pa_context_get_server(m_context))
        MVLog(kMVLogLevelDetail, "[XRPulseContext] connected to %s", name);
    struct Info
    {
        bool pipeWire = false;
    } info;
    pa_operation* operation = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* server, void* userData) {
            if (server && server->server_name)
                static_cast<Info*>(userData)->pipeWire = QString::fromUtf8(server->server_name).contains(
                    QLatin1String("PipeWire"), Qt::CaseInsensitive);
        },
        &info);
    if (operation) {
        // Without a state callback nothing wakes the wait when the answer comes, and it would sit out the time-out.
        pa_operation_set_state_callback(
            operation,
            [](pa_operation*, void* userData) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userData), 0); },
            m_loop);
        waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        pa_operation_unref(operation);
    }
    m_isPipeWire = info.pipeWire;
    return true;
}

bool XRPulseContext::isGood() const
{
    Lock lock(*this);
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool XRPulseContext::waitLocked(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    // The mainloop wakes the waiter when the deadline passes, so a silent server cannot hold it forever.
    Deadline deadline{m_loop};
    const pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * 1000);
    pa_time_event* timer = api->time_new(
        const_cast<pa_mainloop_api*>(api), &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userData) {
            auto* d = static_cast<Deadline*>(userData);
            d->expired = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    bool result = false;
    while (true) {
        if (done()) {
            result = true;
            break;
        }
        if (deadline.expired || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            break;
        pa_threaded_mainloop_wait(m_loop);
    }
    api->time_free(timer);
    return result;
}

bool XRPulseContext::call(const std::function<pa_operation*(pa_context*)>& begin, platform::Error* error, int timeoutMs)
{
    Lock lock(*this);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return platform::fail(error, lastError(QStringLiteral("The audio server")));
    pa_operation* operation = begin(m_context);
    if (!operation)
        return platform::fail(error, lastError(QStringLiteral("The audio server")));
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* userData) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userData), 0); },
        m_loop);
    const bool done =
        waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    if (!completed) {
        if (!done)
            return platform::fail(error, platform::Error(capture::AVFoundationErrorDomain,
                                                         capture::AVErrorDeviceWasDisconnected,
                                                         {{platform::NSLocalizedDescriptionKey,
                                                           QStringLiteral("The audio server did not answer in time.")},
                                                          {platform::NSUnderlyingErrorKey,
                                                           QVariant::fromValue(platform::Error::posix(ETIMEDOUT))}}));
        return platform::fail(error, lastError(QStringLiteral("The audio server")));
    }
    return true;
}

bool XRPulseContext::callWithSuccess(
    const std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)>& begin, platform::Error* error,
    int timeoutMs)
{
    int success = -1;
    const bool answered = call(
        [&](pa_context* context) {
            return begin(
                context, [](pa_context*, int ok, void* userData) { *static_cast<int*>(userData) = ok; }, &success);
        },
        error, timeoutMs);
    if (!answered)
        return false;
    if (success <= 0)
        return platform::fail(error, lastError(QStringLiteral("The audio server refused the request")));
    return true;
}

platform::Error XRPulseContext::lastError(const QString& what) const
{
    const int code = m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
    const QString text = QString::fromUtf8(pa_strerror(code));
    platform::Error underlying(QStringLiteral("PulseAudioErrorDomain"), code,
                               {{platform::NSLocalizedDescriptionKey, text}});
    const bool lost = code == PA_ERR_CONNECTIONREFUSED || code == PA_ERR_CONNECTIONTERMINATED || code == PA_ERR_KILLED
        || code == PA_ERR_NODATA || code == PA_ERR_TIMEOUT
        || (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)));
    if (code == PA_ERR_ACCESS)
        return platform::Error(platform::NSPOSIXErrorDomain, EACCES,
                               {{platform::NSLocalizedDescriptionKey, what + QStringLiteral(": ") + text},
                                {platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying)}});
    if (lost)
        return platform::Error(capture::AVFoundationErrorDomain, capture::AVErrorDeviceWasDisconnected,
                               {{platform::NSLocalizedDescriptionKey, what + QStringLiteral(": ") + text},
                                {platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying)}});
    return platform::Error(QStringLiteral("PulseAudioErrorDomain"), code,
                           {{platform::NSLocalizedDescriptionKey, what + QStringLiteral(": ") + text}});
}

void XRPulseContext::subscriptionEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                                       void* userData)
{
    auto* self = static_cast<XRPulseContext*>(userData);
    std::vector<std::shared_ptr<std::function<void(pa_subscription_event_type_t, std::uint32_t)>>> live;
    {
        std::lock_guard<std::mutex> lock(self->m_subscribersMutex);
        for (auto it = self->m_subscribers.begin(); it != self->m_subscribers.end();) {
            if (auto subscriber = it->lock()) {
                live.push_back(std::move(subscriber));
                ++it;
            } else {
                it = self->m_subscribers.erase(it);
            }
        }
    }
    for (const auto& subscriber : live)
        (*subscriber)(type, index);
}

std::shared_ptr<void> XRPulseContext::subscribe(std::function<void(pa_subscription_event_type_t, std::uint32_t)> changed)
{
    auto subscriber =
        std::make_shared<std::function<void(pa_subscription_event_type_t, std::uint32_t)>>(std::move(changed));
    {
        std::lock_guard<std::mutex> lock(m_subscribersMutex);
        m_subscribers.push_back(subscriber);
    }
    bool first = false;
    {
        Lock lock(*this);
        if (!m_subscribed) {
            m_subscribed = true;
            first = true;
            pa_context_set_subscribe_callback(m_context, &XRPulseContext::subscriptionEvent, this);
        }
    }
    if (first) {
        callWithSuccess(
            [](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_subscribe(context,
                                            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                                   | PA_SUBSCRIPTION_MASK_SINK_INPUT
                                                                   | PA_SUBSCRIPTION_MASK_SERVER),
                                            done, userData);
            },
            nullptr);
    }
    return subscriber;
}
