#pragma once

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRScreenRecordingContext.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class XRScreenRecorder;

// What a screen recorder tells the recording session. Called on the main thread, except the start and resume
// notices, which come from the frame-sending thread.
class XRScreenRecorderDelegate
{
public:
    virtual ~XRScreenRecorderDelegate() = default;
    virtual void screenRecorderStartingAtHostTime(XRScreenRecorder* recorder, std::uint64_t hostTime) = 0;
    virtual void screenRecorderResumingAtHostTime(XRScreenRecorder* recorder, std::uint64_t hostTime) = 0;
    virtual void screenRecorderDidPauseRecording(XRScreenRecorder* recorder) = 0;
    virtual void screenRecorderDidStopRecording(XRScreenRecorder* recorder) = 0;
};

// The recorder of a recording's screen video: the contract every screen recorder keeps. The recording session
// prepares it with the recording's options, starts, pauses, resumes and stops it at host times, and hears of
// the results through its delegate.
//
// Threads: preparation, start, pause, resume and stop on the main thread.
class XRScreenRecorder
{
public:
    // Stops the whole recording with an error (the recording controller's stop for errors); thread-safe.
    using StopDueToErrorHandler = std::function<void(const platform::Error& error)>;
    using PrepareCompletion = std::function<void(bool success, std::optional<platform::Error> error)>;

    XRScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate);
    virtual ~XRScreenRecorder();
    XRScreenRecorder(const XRScreenRecorder&) = delete;
    XRScreenRecorder& operator=(const XRScreenRecorder&) = delete;

    QString movieFolderPath() const { return m_movieFolderPath; }
    XRScreenRecorderDelegate* delegate() const { return m_delegate; }
    const std::shared_ptr<XRScreenRecordingContext>& options() const { return m_options; }
    const std::shared_ptr<XRCaptureSession>& captureSession() const { return m_captureSession; }
    // Set by the session before preparing.
    void setCaptureSession(std::shared_ptr<XRCaptureSession> session) { m_captureSession = std::move(session); }
    void setStopDueToErrorHandler(StopDueToErrorHandler handler) { m_stopDueToError = std::move(handler); }

    // The options may be given once.
    virtual void prepareToRecordWithOptions(std::shared_ptr<XRScreenRecordingContext> options,
                                            PrepareCompletion completion);
    // Starts at `hostTime`, the session's start time.
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error);
    // 0 means now.
    virtual void pauseAtHostTime(std::uint64_t) {}
    virtual void resumeAtHostTime(std::uint64_t) {}
    virtual void stopRecording();
    virtual void screenDidChange(const XRScreen&) {}

    virtual std::uint64_t numberOfBytesRecorded() const { return 0; }
    virtual std::uint64_t numberOfFramesRecorded() const { return 0; }
    virtual double recordingTimeOfLastRecordedFrame() const { return 0.0; }
    virtual std::uint64_t shouldStallGrabbing() { return 0; }
    // Both must be answered by a real recorder.
    virtual QByteArray colorProfileData() const;
    virtual bool cursorIsInFrames() const;

    bool isRecording() const { return m_isRecording.load(); }

protected:
    virtual bool willStartRecording(platform::Error*) { return true; }
    // The base part of the finish: tells the delegate.
    void didStopRecording();
    void stopDueToError(const platform::Error& error) const;

private:
    const QString m_movieFolderPath;
    XRScreenRecorderDelegate* const m_delegate;
    std::shared_ptr<XRScreenRecordingContext> m_options;
    std::shared_ptr<XRCaptureSession> m_captureSession;
    StopDueToErrorHandler m_stopDueToError;
    std::atomic<bool> m_isRecording{false};
};
