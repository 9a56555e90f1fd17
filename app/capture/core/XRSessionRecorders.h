#pragma once

// What a recording session drives: the screen, audio and camera recorders, the disk-space checker, and the
// delegate through which the recorders report. The session sees the recorders only through these interfaces;
// the application installs the real ones (XRRecordingSession::setServices) and tests install fakes.

#include "app/capture/core/XRSessionOptions.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class XRCaptureSession;
class XRRecordingClock;

// The recording session's side of the recorders' reports. Thread-safe: recorders call it from their own
// threads, or synchronously from inside a call the session made; the session always moves the work to the main
// queue, and a report that arrives after the session is gone is dropped.
class XRSessionRecorderDelegate
{
public:
    virtual ~XRSessionRecorderDelegate() = default;
    virtual void screenRecorderStartingAtHostTime(std::uint64_t hostTime) = 0;
    virtual void screenRecorderResumingAtHostTime(std::uint64_t hostTime) = 0;
    virtual void screenRecorderDidStopRecording() = 0;
    virtual void audioRecorderDidStopRecording() = 0;
    virtual void cameraRecorderDidStopRecording() = 0;
    virtual void screenRecorderDidPauseRecording() = 0;
    virtual void audioRecorderDidPauseRecording() = 0;
    virtual void cameraRecorderDidPauseRecording() = 0;
};

// The screen video of the package (`Video`, `Video.index`, `Cursor`). Main thread, except the queries, which
// are thread-safe.
class XRSessionScreenRecorder
{
public:
    using PrepareCompletion = std::function<void(bool ok, const platform::Error& error)>;

    virtual ~XRSessionScreenRecorder() = default;
    virtual void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) = 0;
    // The session's clock, set before preparing: a recorder that paces its frames by recording time keeps it.
    virtual void setRecordingClock(std::shared_ptr<XRRecordingClock>) {}
    // The completion runs on the main thread, possibly before this returns.
    virtual void prepareToRecordWithOptions(std::shared_ptr<XRSessionOptions> options, PrepareCompletion completion) = 0;
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) = 0;
    virtual void pauseAtHostTime(std::uint64_t hostTime) = 0;
    virtual void resumeAtHostTime(std::uint64_t hostTime) = 0;
    // Reported later through screenRecorderDidStopRecording.
    virtual void stopRecording() = 0;
    // The recorded screen was replaced by an equal one (a screen-configuration change that kept its frame).
    virtual void screenDidChange() = 0;
    virtual bool isRecording() const = 0;
    virtual std::uint64_t numberOfBytesRecorded() const = 0;
    virtual std::uint64_t numberOfFramesRecorded() const = 0;
    // Written into `Info.plist` at the start.
    virtual QByteArray colorProfileData() const = 0;
    virtual bool cursorIsInFrames() const = 0;
};

// System audio and the microphone (`System Audio.m4a`, `Microphone Audio.m4a`). Main thread, except the queries.
class XRSessionAudioRecorder
{
public:
    using Completion = std::function<void(const platform::Error& error)>;  // a null error on success

    virtual ~XRSessionAudioRecorder() = default;
    virtual void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) = 0;
    // The completion runs on the main thread, possibly before this returns.
    virtual void prepareToRecordSystemAudio(Completion completion) = 0;
    virtual void startPlaythrough() = 0;
    virtual bool prepareToRecordDeviceWithUID(const QString& uid, const QVariantList& channelMap,
                                              bool echoCancelSystemAudio, platform::Error* error) = 0;
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) = 0;
    virtual void pauseAtHostTime(std::uint64_t hostTime) = 0;
    virtual void resumeAtHostTime(std::uint64_t hostTime) = 0;
    // Also gives the system its previous default output back after system audio was prepared; reported through
    // audioRecorderDidStopRecording.
    virtual void stopRecording() = 0;
    // The moment the recording stopped, told just before stopRecording(): each audio file ends there, however
    // long the stop of another device takes to read what is still on its way.
    virtual void setStopHostTime(std::uint64_t hostTime) { (void)hostTime; }
    virtual std::uint64_t numberOfBytesRecorded() const = 0;
    virtual bool isRecordingSystemAudio() const = 0;
    virtual bool isRecordingMicrophoneAudio() const = 0;
    virtual double systemAudioAverageDecibelsAcrossChannels() const = 0;
    virtual double microphoneAverageDecibelsAcrossChannels() const = 0;
    // Null when the system audio is not monitored.
    virtual QString systemAudioMonitorDeviceUID() const = 0;
    // Moves the monitoring of the system audio to another output; nothing when it is not monitored.
    virtual void changeSystemAudioMonitorDeviceUID(const QString& uid) { (void)uid; }
};

// The camera of this computer or the phone's (`Camera.mov`). Main thread, except the queries.
class XRSessionCameraRecorder
{
public:
    using PrepareCompletion = std::function<void(bool ok, const platform::Error& error)>;

    virtual ~XRSessionCameraRecorder() = default;
    virtual void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) = 0;
    // The session's clock, set before preparing: the camera's frames are written at their recording times.
    virtual void setRecordingClock(std::shared_ptr<XRRecordingClock>) {}
    // The completion runs on the main thread, possibly before this returns.
    virtual void prepareToRecordDeviceWithUID(const QString& uid, PrepareCompletion completion) = 0;
    virtual bool isPrepared() const = 0;
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) = 0;
    virtual void pauseAtHostTime(std::uint64_t hostTime) = 0;
    virtual void resumeAtHostTime(std::uint64_t hostTime) = 0;
    // Also releases a camera that was only prepared; reported through cameraRecorderDidStopRecording.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual std::uint64_t numberOfBytesRecorded() const = 0;
};

// Watches the free space of the movies folder's volume during a recording. Main thread.
class XRSessionDiskSpaceChecker
{
public:
    virtual ~XRSessionDiskSpaceChecker() = default;
    // `lowDiskSpace` runs on the main thread at most once per start.
    virtual void start(std::function<void()> lowDiskSpace) = 0;
    virtual void stop() = 0;
};
