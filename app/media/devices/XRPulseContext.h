#pragma once

// Our one connection to the PulseAudio server (PipeWire serves the same protocol), on a threaded mainloop of
// our own. Synchronous calls wait for the server at most a time-out, so a stuck server never blocks a caller for
// long; streams and subscriptions created on the context run their callbacks on the mainloop's thread.
//
// Thread-safe. shared() reconnects when the server went away or PULSE_SERVER now names another one.

#include "platform/Error.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class XRPulseContext
{
public:
    static constexpr int kDefaultTimeoutMs = 2000;

    // Null, with *error filled, when no server answers in time.
    static std::shared_ptr<XRPulseContext> shared(platform::Error* error = nullptr);
    ~XRPulseContext();
    XRPulseContext(const XRPulseContext&) = delete;
    XRPulseContext& operator=(const XRPulseContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    bool isGood() const;
    bool isPipeWire() const { return m_isPipeWire; }

    // Holds the mainloop lock for a scope. Never taken on the mainloop thread itself (its callbacks hold it).
    class Lock
    {
    public:
        explicit Lock(const XRPulseContext& context) : m_loop(context.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // Runs `begin` under the lock; it starts one operation whose callbacks fill the caller's data. Waits until the
    // operation is done, the context fails or the time-out passes. False with *error in the latter two cases or
    // when `begin` returns null.
    bool call(const std::function<pa_operation*(pa_context*)>& begin, platform::Error* error,
              int timeoutMs = kDefaultTimeoutMs);
    // For operations that report success: `pa_context_success_cb_t` with this as the user data's holder.
    bool callWithSuccess(const std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)>& begin,
                         platform::Error* error, int timeoutMs = kDefaultTimeoutMs);

    // Waits on the mainloop (the lock held by the caller) until `done` holds or the time-out passes.
    bool waitLocked(const std::function<bool()>& done, int timeoutMs);

    // The server's error as an error value: a lost server is a disconnected device (-11808 of AVFoundation's
    // domain), with the server's text underneath.
    platform::Error lastError(const QString& what) const;

    // Calls `changed(facility, index)` on the mainloop thread for every change of sinks, sources, sink inputs and
    // the server (the default sink). Returns a token that ends the watch when released.
    std::shared_ptr<void> subscribe(std::function<void(pa_subscription_event_type_t, std::uint32_t)> changed);

    // The host time (ns, CLOCK_MONOTONIC) at which a playback stream's frame 0 left, or leaves, the output device,
    // from the server's last timing answer; nothing while the device does not read the stream. The lock held.
    // A server on this machine stamps its answer with the moment it measured, so the time the answer then took
    // to reach us does not count: on a busy machine our mainloop thread can take a tenth of a second to read it,
    // and the stream's interpolated clock, which takes the answer to have come back as fast as the question went,
    // would be off by as much.
    static std::optional<double> playbackStreamOriginNs(pa_stream* stream);

private:
    XRPulseContext() = default;
    bool connect(platform::Error* error, int timeoutMs);
    static void contextStateChanged(pa_context* context, void* userData);
    static void subscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                  void* userData);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    QString m_server;
    bool m_isPipeWire = false;
    std::mutex m_subscribersMutex;
    // Guarded by m_subscribersMutex.
    std::vector<std::weak_ptr<std::function<void(pa_subscription_event_type_t, std::uint32_t)>>> m_subscribers;
    bool m_subscribed = false;
};
