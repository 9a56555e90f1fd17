#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <mutex>

// Keys of the status dictionary. The floating controls application reads the same dictionary, so the strings are
// part of the exchange between the two programs.
inline const QString XRRecordingStatusStateKey = QStringLiteral("recordingState");
inline const QString XRRecordingStatusTimeKey = QStringLiteral("recordingTime");
inline const QString XRRecordingStatusFileSizeKey = QStringLiteral("recordingFileSize");
inline const QString XRRecordingStatusSystemAudioKey = QStringLiteral("isRecordingSystemAudio");
inline const QString XRRecordingStatusMicrophoneAudioKey = QStringLiteral("isRecordingMicrophoneAudio");
inline const QString XRRecordingStatusCameraKey = QStringLiteral("isRecordingCamera");
inline const QString XRRecordingStatusSystemAudioDecibelsKey = QStringLiteral("systemAudioDecibels");
inline const QString XRRecordingStatusMicrophoneDecibelsKey = QStringLiteral("microphoneAudioDecibels");
inline const QString XRRecordingStatusMonitorDeviceKey = QStringLiteral("systemAudioMonitorDeviceUID");

// A snapshot of the running recording: its phase, recorded time and size, which inputs are recorded, the audio
// levels and the monitor device. The controller builds one at most ten times a second and hands it to the status
// item and, as a dictionary of property-list values, to the floating controls when they would show something new.
//
// A value: copy freely. Only the monitor device is guarded, since the status item reads it from other threads.
class XRRecordingStatus
{
public:
    enum State : std::int64_t {
        Idle = 0,
        Preparing = 1,         // preparing, holding a start or counting down
        BeforeStartTime = 2,   // told to start, the chosen start time not yet reached
        Recording = 3,
        Paused = 4,
    };

    static XRRecordingStatus idle() { return XRRecordingStatus(); }

    XRRecordingStatus() = default;
    // Missing keys read as 0, NO or no device; values of the wrong type read the same way.
    explicit XRRecordingStatus(const QVariantMap& dictionary);
    XRRecordingStatus(const XRRecordingStatus& other);
    XRRecordingStatus& operator=(const XRRecordingStatus& other);

    // Eight keys always; the monitor device's key only when there is one.
    QVariantMap dictionary() const;

    std::int64_t recordingState() const { return m_recordingState; }
    void setRecordingState(std::int64_t state) { m_recordingState = state; }
    double recordingTime() const { return m_recordingTime; }
    void setRecordingTime(double seconds) { m_recordingTime = seconds; }
    std::uint64_t recordingFileSize() const { return m_recordingFileSize; }
    void setRecordingFileSize(std::uint64_t bytes) { m_recordingFileSize = bytes; }
    bool isRecordingSystemAudio() const { return m_isRecordingSystemAudio; }
    void setIsRecordingSystemAudio(bool value) { m_isRecordingSystemAudio = value; }
    bool isRecordingMicrophoneAudio() const { return m_isRecordingMicrophoneAudio; }
    void setIsRecordingMicrophoneAudio(bool value) { m_isRecordingMicrophoneAudio = value; }
    bool isRecordingCamera() const { return m_isRecordingCamera; }
    void setIsRecordingCamera(bool value) { m_isRecordingCamera = value; }
    double systemAudioDecibels() const { return m_systemAudioDecibels; }
    void setSystemAudioDecibels(double value) { m_systemAudioDecibels = value; }
    double microphoneAudioDecibels() const { return m_microphoneAudioDecibels; }
    void setMicrophoneAudioDecibels(double value) { m_microphoneAudioDecibels = value; }
    // Null when the system audio is not monitored.
    QString systemAudioMonitorDeviceUID() const;
    void setSystemAudioMonitorDeviceUID(const QString& uid);

    bool operator==(const XRRecordingStatus& other) const;
    // Whether the floating controls show `other` just as they show this status: the same state, inputs, levels
    // and monitor device, and the recorded time in the same whole second. The size is not compared: they do not
    // show it.
    bool showsSameAs(const XRRecordingStatus& other) const;

private:
    std::int64_t m_recordingState = Idle;
    double m_recordingTime = 0.0;
    std::uint64_t m_recordingFileSize = 0;
    bool m_isRecordingSystemAudio = false;
    bool m_isRecordingMicrophoneAudio = false;
    bool m_isRecordingCamera = false;
    double m_systemAudioDecibels = 0.0;
    double m_microphoneAudioDecibels = 0.0;
    mutable std::mutex m_deviceMutex;
    QString m_systemAudioMonitorDeviceUID;  // guarded by m_deviceMutex
};
