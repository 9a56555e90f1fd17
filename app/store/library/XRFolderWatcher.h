#pragma once

// Watches the movies folder for changes made behind the application's back, over inotify.
//
// inotify is not recursive and cannot watch a folder that does not exist, so the watcher keeps one watch on the
// folder, one on every package folder ("*.plmovie") directly inside it (a `Video` file vanishing inside a package
// must be seen), and, while the folder is missing, one on its nearest existing ancestor so that its creation is
// noticed. The watch set is brought up to date after every batch of events.
//
// Events are coalesced: the first event after a quiet period schedules one callback `latency` later on the main
// queue, and every event until then joins it. The callback never learns what happened; it is only told to look.
//
// Created, started, stopped and destroyed on the main thread (its socket notifier belongs to the main event loop);
// start() and stop() may also be called from other threads. While stopped nothing is watched, so changes made
// meanwhile (the library's own moves) are never reported.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

class XRFolderWatcher
{
public:
    XRFolderWatcher(QString folderPath, std::chrono::milliseconds latency, std::function<void()> callback);
    ~XRFolderWatcher();
    XRFolderWatcher(const XRFolderWatcher&) = delete;
    XRFolderWatcher& operator=(const XRFolderWatcher&) = delete;

    const QString& folderPath() const;
    bool isRunning() const;
    void start();
    void stop();

private:
    struct State;
    void readEvents();

    std::shared_ptr<State> m_state;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
