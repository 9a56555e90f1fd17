#pragma once

#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/core/XRSessionRecorders.h"

#include <memory>

class XRRecordingClock;

// The screen recorder a recording session drives: XRClassicScreenRecorder behind the session's recorder
// interface. It turns the session's options into the screen options and clock the recorder reads, and the
// recorder's reports into the session's.
//
// Main thread, except the queries and the start and resume notices, which come from the frame-sending thread.
class XRSessionClassicScreenRecorder final : public XRSessionScreenRecorder, private XRScreenRecorderDelegate
{
public:
    // `stopDueToError` ends the whole recording (the controller's stop for errors); any thread.
    XRSessionClassicScreenRecorder(const QString& movieFolderPath, std::shared_ptr<XRSessionRecorderDelegate> delegate,
                                   XRScreenRecorder::StopDueToErrorHandler stopDueToError,
                                   XRClassicScreenRecorder::Environment environment = {});
    ~XRSessionClassicScreenRecorder() override;

    void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) override;
    void setRecordingClock(std::shared_ptr<XRRecordingClock> clock) override { m_clock = std::move(clock); }
    // The options must be XRSessionScreenOptions; other options fail the preparation.
    void prepareToRecordWithOptions(std::shared_ptr<XRSessionOptions> options, PrepareCompletion completion) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void pauseAtHostTime(std::uint64_t hostTime) override { m_recorder->pauseAtHostTime(hostTime); }
    void resumeAtHostTime(std::uint64_t hostTime) override { m_recorder->resumeAtHostTime(hostTime); }
    void stopRecording() override;
    void screenDidChange() override;
    bool isRecording() const override { return m_recorder->isRecording(); }
    std::uint64_t numberOfBytesRecorded() const override { return m_recorder->numberOfBytesRecorded(); }
    std::uint64_t numberOfFramesRecorded() const override { return m_recorder->numberOfFramesRecorded(); }
    QByteArray colorProfileData() const override;
    bool cursorIsInFrames() const override;

    XRClassicScreenRecorder& recorder() const { return *m_recorder; }

private:
    void screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime) override;
    void screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime) override;
    void screenRecorderDidPauseRecording(XRScreenRecorder*) override;
    void screenRecorderDidStopRecording(XRScreenRecorder*) override;

    const std::shared_ptr<XRSessionRecorderDelegate> m_delegate;
    std::shared_ptr<XRRecordingClock> m_clock;
    std::shared_ptr<XRSessionOptions> m_options;
    std::unique_ptr<XRClassicScreenRecorder> m_recorder;
};
