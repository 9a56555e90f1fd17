#pragma once

#include "app/store/events/XREventStreamer.h"
#include "platform/Error.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A key event as the application's input feed hands it over, in the platform's terms.
struct XRPlatformKeyEvent {
    // Seconds since the system started (the host clock in seconds).
    double timestamp = 0.0;
    std::uint64_t type = 0;  // 10 key down, 11 key up, 12 modifier flags changed
    std::uint64_t modifierFlags = 0;
    std::uint16_t keyCode = 0;
    QString characters;
    QString charactersIgnoringModifiers;
};

// Records the mouse and key events of one recording into the package's `Events` and `Events.index`. The
// recording session creates it when the package folder is made, starts and stops it; between the two it is the
// active recorder, which the application's input feed gives every event to.
//
// Main thread only (the input feed delivers there; the session starts and stops there). No lock.
class XREventRecorder
{
public:
    // What the recorder needs from the application (its input feed) and from the current recording session (its
    // clock). The application and the session install them; until they do, nothing is monitored and every event
    // is dropped.
    struct Services {
        std::function<bool()> hasPermissionToMonitorEvents;
        std::function<bool(platform::Error*)> installMonitorHandler;
        std::function<void()> uninstallMonitorHandler;
        // Recording time in seconds of a host time (pauses left out).
        std::function<double(std::uint64_t)> recordingTimeForHostTime;
        // Whether the recording runs (started, not paused, not stopped) at a host time.
        std::function<bool(std::uint64_t)> isRecordingAtHostTime;
    };
    static void setServices(Services services);
    static const Services& services();

    static bool canRecordKeyboardEvents();
    static XREventRecorder* activeRecorder();

    // Creates the package's event files now. When they cannot be opened the recorder keeps the error, which
    // startRecordingAtHostTime() hands out.
    explicit XREventRecorder(const QString& movieFolderPath);
    ~XREventRecorder();
    XREventRecorder(const XREventRecorder&) = delete;
    XREventRecorder& operator=(const XREventRecorder&) = delete;

    // Installs the input feed and becomes the active recorder. The host time is not used: events are admitted by
    // the session's clock.
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error);
    // No longer active, feed removed, files closed. False (with the error, also logged) when the files could not
    // be written out completely: the recording then lacks some of its events.
    bool stopRecording(platform::Error* error = nullptr);

    bool isRecordingMouseEvents() const { return true; }
    bool isRecordingKeyboardEvents() const;

    void keyboardEvent(const XRPlatformKeyEvent& event);
    void mouseEvent(std::uint64_t type, std::uint8_t buttonNumber, QPointF location, std::uint32_t modifierFlags,
                    std::uint64_t hostTimestamp);

    const std::optional<platform::Error>& openError() const { return m_openError; }

    // Called once, on the events' flushing thread, with the errno and path of the first write that failed.
    void setWriteFailureHandler(std::function<void(int errnoValue, const QString& path)> handler);

private:
    void recordEvent(const XREvent& event);

    QString m_movieFolderPath;
    std::unique_ptr<XREventStreamer> m_streamer;
    std::optional<platform::Error> m_openError;
};
