#include "platform/CaptureDeviceNotices.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// What a source looked like when last listed: a change event is a notice only when one of these changed (the
// server also reports volume and suspend changes, which a level meter's own stream causes).
struct SourceState
{
    bool isMonitor = false;
    QString description;
    QString activePort;
    int channels = 0;
    bool operator==(const SourceState&) const = default;
};

SourceState stateOf(const pa_source_info* info)
{
    SourceState state;
    state.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    state.description = QString::fromUtf8(info->description ? info->description : info->name);
    if (info->active_port && info->active_port->description)
        state.activePort = QString::fromUtf8(info->active_port->description);
    state.channels = info->sample_spec.channels;
    return state;
}

}  // namespace

// Everything here runs on the threaded main loop's thread, with its lock held, except start and stop.
struct CaptureDeviceNotices::Pulse
{
    explicit Pulse(CaptureDeviceNotices* owner) : owner(owner) {}
    ~Pulse() { stop(); }

    bool start()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return false;
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tessaro device notices");
        if (!context)
            return false;
        pa_context_set_state_callback(context, &Pulse::stateChanged, this);
        pa_context_set_subscribe_callback(context, &Pulse::event, this);
        // No autospawn: watching must not start a sound server behind the user's back.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        pa_threaded_mainloop_set_name(loop, "tessaro-device-notices");
        return pa_threaded_mainloop_start(loop) >= 0;
    }

    void stop()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    bool isReady() const
    {
        if (!loop || !context)
            return false;
        pa_threaded_mainloop_lock(loop);
        const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY && subscribed;
        pa_threaded_mainloop_unlock(loop);
        return ready;
    }

    static void stateChanged(pa_context* context, void* userData)
    {
        auto* self = static_cast<Pulse*>(userData);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            self->wasReady = true;
            // A server that came back may offer other inputs than the one that went: the lists are made again.
            if (self->isReconnection)
                self->notice();
            QMetaObject::invokeMethod(self->owner, [owner = self->owner] { owner->noteAudioServerReady(); },
                                      Qt::QueuedConnection);
            pa_operation_unref(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, &Pulse::subscribedDone, self));
            pa_operation_unref(pa_context_get_source_info_list(context, &Pulse::listed, self));
        } else if (state == PA_CONTEXT_FAILED) {
            // The server went away: its inputs went with it. A server that was there once is looked for again
            // (a crash, a restart after an update), from the main thread.
            if (self->wasReady)
                MVLog(kMVLogLevelWarning, "Lost the audio server: %s", pa_strerror(pa_context_errno(context)));
            else if (!self->isReconnection)
                MVLog(kMVLogLevelWarning, "Microphones that come and go will not be noticed: %s",
                      pa_strerror(pa_context_errno(context)));
            const bool hadInputs = !self->sources.empty();
            self->sources.clear();
            if (hadInputs)
                self->notice();
            if (self->wasReady || self->isReconnection)
                QMetaObject::invokeMethod(self->owner, [owner = self->owner] { owner->audioServerLost(); },
                                          Qt::QueuedConnection);
        }
    }

    static void subscribedDone(pa_context*, int success, void* userData)
    {
        static_cast<Pulse*>(userData)->subscribed = success != 0;
    }

    static void listed(pa_context*, const pa_source_info* info, int eol, void* userData)
    {
        if (eol == 0 && info)
            static_cast<Pulse*>(userData)->sources[info->index] = stateOf(info);
    }

    struct Lookup
    {
        Pulse* self;
        std::uint32_t index;
        bool isNew;
        bool found = false;
    };

    static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userData)
    {
        auto* self = static_cast<Pulse*>(userData);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // The server drops the news of a source that went before the news went out, so a source never seen
            // may be removed: what it was is unknown, and the lists are looked at again.
            const auto found = self->sources.find(index);
            if (found == self->sources.end()) {
                self->notice();
                return;
            }
            const bool wasInput = !found->second.isMonitor;
            self->sources.erase(found);
            if (wasInput)
                self->notice();
            return;
        }
        // New or changed: look again; the answer decides.
        const bool isNew = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
        auto* lookup = new Lookup{self, index, isNew};
        pa_operation* operation = pa_context_get_source_info_by_index(context, index, &Pulse::lookedUp, lookup);
        if (operation)
            pa_operation_unref(operation);
        else
            delete lookup;
    }

    static void lookedUp(pa_context*, const pa_source_info* info, int eol, void* userData)
    {
        auto* lookup = static_cast<Lookup*>(userData);
        Pulse* self = lookup->self;
        if (eol == 0 && info) {
            lookup->found = true;
            const SourceState state = stateOf(info);
            const auto known = self->sources.find(info->index);
            const bool changed = known == self->sources.end() || !(known->second == state);
            self->sources[info->index] = state;
            if (changed && !state.isMonitor)
                self->notice();
            return;
        }
        // The end of the answer. A new source that went before we could ask came and went: what it was is
        // unknown, so the lists are looked at again.
        if (!lookup->found && lookup->isNew)
            self->notice();
        delete lookup;
    }

    void notice()
    {
        QMetaObject::invokeMethod(owner, [owner = owner] { owner->noteChange(true, false); }, Qt::QueuedConnection);
    }

    CaptureDeviceNotices* owner;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool subscribed = false;
    bool wasReady = false;
    // Made after a lost server: its first connection is news.
    bool isReconnection = false;
    std::map<std::uint32_t, SourceState> sources;
};

CaptureDeviceNotices& CaptureDeviceNotices::shared()
{
    static CaptureDeviceNotices* notices = [] {
        auto* made = new CaptureDeviceNotices;
        made->start();
        return made;
    }();
    return *notices;
}

CaptureDeviceNotices::CaptureDeviceNotices(QString videoFolder, int coalesceMs, QObject* parent)
    : QObject(parent), m_videoFolder(std::move(videoFolder)), m_coalesce(new QTimer(this)), m_reconnect(new QTimer(this))
{
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(coalesceMs);
    connect(m_coalesce, &QTimer::timeout, this, &CaptureDeviceNotices::post);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &CaptureDeviceNotices::reconnectAudioServer);
}

void CaptureDeviceNotices::audioServerLost()
{
    if (!m_pulse || m_reconnect->isActive())
        return;
    m_reconnect->start(m_reconnectDelayMs);
    // Waits of 0.5 s, 1 s, 2 s … up to 30 s while no server answers; the next loss starts again at 0.5 s.
    m_reconnectDelayMs = std::min(m_reconnectDelayMs * 2, kMaximumReconnectDelayMs);
}

void CaptureDeviceNotices::reconnectAudioServer()
{
    auto pulse = std::make_unique<Pulse>(this);
    pulse->isReconnection = true;
    // The lost connection's thread ends before the new one starts.
    m_pulse.reset();
    if (pulse->start()) {
        m_pulse = std::move(pulse);
        return;
    }
    m_pulse = std::move(pulse);
    audioServerLost();
}

void CaptureDeviceNotices::noteAudioServerReady()
{
    m_reconnectDelayMs = kFirstReconnectDelayMs;
}

CaptureDeviceNotices::~CaptureDeviceNotices() { stop(); }

bool CaptureDeviceNotices::start()
{
    stop();
    m_pulse = std::make_unique<Pulse>(this);
    if (!m_pulse->start()) {
        MVLog(kMVLogLevelWarning, "Microphones that come and go will not be noticed: no audio server");
        m_pulse.reset();
    }
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd >= 0
        && ::inotify_add_watch(m_inotifyFd, QFile::encodeName(m_videoFolder).constData(),
                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB)
               >= 0) {
        m_inotifyNotifier = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
        connect(m_inotifyNotifier, &QSocketNotifier::activated, this, &CaptureDeviceNotices::readInotify);
    } else {
        MVLog(kMVLogLevelWarning, "Cameras that come and go will not be noticed: %s", std::strerror(errno));
        if (m_inotifyFd >= 0)
            ::close(m_inotifyFd);
        m_inotifyFd = -1;
    }
    return m_pulse != nullptr;
}

void CaptureDeviceNotices::stop()
{
    m_reconnect->stop();
    m_reconnectDelayMs = kFirstReconnectDelayMs;
    m_pulse.reset();
    delete m_inotifyNotifier;
    m_inotifyNotifier = nullptr;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    m_inotifyFd = -1;
    m_coalesce->stop();
    m_pendingAudio = m_pendingVideo = false;
}

bool CaptureDeviceNotices::isListeningToAudioServer() const { return m_pulse && m_pulse->isReady(); }

void CaptureDeviceNotices::readInotify()
{
    alignas(inotify_event) char buffer[4096];
    bool video = false;
    for (;;) {
        const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Only camera nodes: /dev changes for every terminal and disk too.
            if (event->len > 0 && std::strncmp(event->name, "video", 5) == 0)
                video = true;
            offset += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (video)
        noteChange(false, true);
}

void CaptureDeviceNotices::noteChange(bool audio, bool video)
{
    m_pendingAudio = m_pendingAudio || audio;
    m_pendingVideo = m_pendingVideo || video;
    // Each event pushes the notice back: a burst is over once it has been quiet for the interval.
    m_coalesce->start();
}

void CaptureDeviceNotices::post()
{

    const QVariantMap userInfo{{QStringLiteral("audio"), m_pendingAudio}, {QStringLiteral("video"), m_pendingVideo}};
    const bool audio = m_pendingAudio;
    const bool video = m_pendingVideo;
    m_pendingAudio = m_pendingVideo = false;
    ++m_posted;
    NotificationCenter::defaultCenter().post(Notification(CaptureDevicesDidChangeNotification, this, userInfo));
    emit devicesChanged(audio, video);
}

}  // namespace platform
