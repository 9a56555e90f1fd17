#pragma once

// Notices that cameras or microphones came or went: PulseAudio source events (a source added or removed, or its
// active port, name or channels changed) and video nodes appearing in or leaving the device folder (inotify).
// Plugging a USB headset or loading a batch of modules makes a burst of events; they are coalesced, so that
// CaptureDevicesDidChangeNotification is posted once, `coalesceMs` after the last event of the burst.
//
// Created, started, stopped and destroyed on the main thread; the notification is posted there, on
// NotificationCenter::defaultCenter() with the notices as object and the user info {"audio": bool, "video": bool}
// saying which kinds changed. The PulseAudio events arrive on a thread of the notices' own. A sound server that
// goes away is looked for again until one answers; its arrival counts as a change of the microphones.

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

inline const QString CaptureDevicesDidChangeNotification = QStringLiteral("CaptureDevicesDidChangeNotification");

class CaptureDeviceNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultCoalesceMs = 100;

    // The application's notices on /dev, started on first use.
    static CaptureDeviceNotices& shared();

    explicit CaptureDeviceNotices(QString videoFolder = QStringLiteral("/dev"), int coalesceMs = kDefaultCoalesceMs,
                                  QObject* parent = nullptr);
    ~CaptureDeviceNotices() override;

    // Starts both watches. Either may fail (no audio server, no inotify); the other still runs. Answers whether
    // the audio server's events are heard.
    bool start();
    void stop();
    bool isListeningToAudioServer() const;

    // Bursts posted so far.
    int postedCount() const { return m_posted; }

signals:
    // With the notification, for Qt receivers.
    void devicesChanged(bool audio, bool video);

private:
    struct Pulse;
    static constexpr int kFirstReconnectDelayMs = 500;
    static constexpr int kMaximumReconnectDelayMs = 30000;
    void noteChange(bool audio, bool video);
    void audioServerLost();
    void reconnectAudioServer();
    void noteAudioServerReady();
    void readInotify();
    void post();

    QString m_videoFolder;
    std::unique_ptr<Pulse> m_pulse;
    int m_inotifyFd = -1;
    QSocketNotifier* m_inotifyNotifier = nullptr;
    QTimer* m_coalesce = nullptr;
    // After a lost audio server: the next attempt to find it, and the wait before the one after.
    QTimer* m_reconnect = nullptr;
    int m_reconnectDelayMs = kFirstReconnectDelayMs;
    bool m_pendingAudio = false;
    bool m_pendingVideo = false;
    int m_posted = 0;
};

}  // namespace platform
