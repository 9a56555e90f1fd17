#include "app/store/library/XRFolderWatcher.h"

#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kPackageMask = kFolderMask;
// Only the folder's appearance matters above it.
constexpr std::uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const QString kPackageSuffix = QStringLiteral(".plmovie");

}  // namespace

struct XRFolderWatcher::State {
    QString folderPath;
    std::int64_t latencyNs = 0;
    std::function<void()> callback;
    int fd = -1;

    std::mutex mutex;
    bool running = false;                 // guarded by mutex
    bool callbackPending = false;         // guarded by mutex
    std::uint64_t generation = 0;         // guarded by mutex; a stop makes every scheduled callback stale
    std::map<int, QString> watches;       // guarded by mutex; watch descriptor -> path
    // Guarded by mutex: the one-shot timer of the pending callback. Cancelled by stop(), so nothing of a
    // stopped or destroyed watcher reaches the main queue later (possibly after the application has ended).
    platform::DispatchSource callbackTimer;

    // Called with mutex held.
    void cancelCallbackTimer()
    {
        if (callbackTimer) {
            callbackTimer.cancel();
            callbackTimer = platform::DispatchSource();
        }
    }

    // Called with mutex held.
    void syncWatches()
    {
        std::map<int, QString> wanted;
        auto add = [&](const QString& path, std::uint32_t mask) {
            const int wd = ::inotify_add_watch(fd, QFile::encodeName(path).constData(), mask);
            if (wd >= 0)
                wanted[wd] = path;
        };
        if (QFileInfo(folderPath).isDir()) {
            add(folderPath, kFolderMask);
            const QStringList entries = QDir(folderPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString& entry : entries) {
                if (entry.endsWith(kPackageSuffix))
                    add(folderPath + QLatin1Char('/') + entry, kPackageMask);
            }
        } else {
            QString ancestor = QFileInfo(folderPath).absolutePath();
            while (!QFileInfo(ancestor).isDir() && ancestor != QStringLiteral("/"))
                ancestor = QFileInfo(ancestor).absolutePath();
            add(ancestor, kAncestorMask);
        }
        for (const auto& [wd, path] : watches) {
            if (!wanted.count(wd))
                ::inotify_rm_watch(fd, wd);
        }
        watches = std::move(wanted);
    }

    void removeWatches()
    {
        for (const auto& [wd, path] : watches)
            ::inotify_rm_watch(fd, wd);
        watches.clear();
    }

    // Called with mutex held. True when a batch held anything but the notices of removed watches.
    bool drain()
    {
        bool meaningful = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if ((event->mask & ~IN_IGNORED) != 0)
                    meaningful = true;
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return meaningful;
    }
};

XRFolderWatcher::XRFolderWatcher(QString folderPath, std::chrono::milliseconds latency, std::function<void()> callback)
    : m_state(std::make_shared<State>())
{
    m_state->folderPath = QDir::cleanPath(folderPath);
    m_state->latencyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(latency).count();
    m_state->callback = std::move(callback);
    m_state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_state->fd < 0) {
        MVLog(kMVLogLevelError, "XRFolderWatcher cannot watch %s: errno %d", qUtf8Printable(m_state->folderPath), errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_state->fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

XRFolderWatcher::~XRFolderWatcher()
{
    stop();
    m_notifier.reset();
    if (m_state->fd >= 0)
        ::close(m_state->fd);
}

const QString& XRFolderWatcher::folderPath() const
{
    return m_state->folderPath;
}

bool XRFolderWatcher::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

void XRFolderWatcher::start()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->running || m_state->fd < 0)
        return;
    m_state->running = true;
    m_state->syncWatches();
}

void XRFolderWatcher::stop()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->running)
        return;
    m_state->running = false;
    m_state->callbackPending = false;
    m_state->cancelCallbackTimer();
    ++m_state->generation;
    m_state->removeWatches();
    m_state->drain();
}

void XRFolderWatcher::readEvents()
{
    std::lock_guard lock(m_state->mutex);
    const bool meaningful = m_state->drain();
    if (!m_state->running || !meaningful)
        return;
    m_state->syncWatches();
    if (m_state->callbackPending)
        return;
    m_state->callbackPending = true;
    const std::uint64_t generation = m_state->generation;
    std::weak_ptr<State> weak = m_state;
    m_state->cancelCallbackTimer();
    m_state->callbackTimer = platform::DispatchSource::createTimer(platform::DispatchQueue::main());
    m_state->callbackTimer.setEventHandler([weak, generation] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        std::function<void()> callback;
        {
            std::lock_guard lock(state->mutex);
            if (!state->running || state->generation != generation || !state->callbackPending)
                return;
            state->callbackPending = false;
            state->cancelCallbackTimer();
            callback = state->callback;
        }
        if (callback)
            callback();
    });
    m_state->callbackTimer.setTimer(platform::DispatchTime::afterNs(m_state->latencyNs), 0, m_state->latencyNs / 10);
    m_state->callbackTimer.resume();
}
