#pragma once

#include <cstdint>
#include <memory>

class XRRecordingController;

// What the phone link reads of the recording and the commands it may give: the recording controller's, or a
// test's stand-in. Main thread.
class XRRemoteRecordingControl
{
public:
    virtual ~XRRemoteRecordingControl() = default;

    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isCountingDown() const = 0;
    virtual bool isAwaitingDelayedRecordingStart() const = 0;
    // The recording status's time (seconds, pauses left out) and size (bytes); 0 and 0 while idle.
    virtual double recordingTime() const = 0;
    virtual std::uint64_t recordingFileSize() const = 0;

    virtual void startRecordingByRemoteControl() = 0;
    virtual void stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;

    // The application's recording controller, reached only when first asked; or the one given, which must
    // outlive the link.
    static std::shared_ptr<XRRemoteRecordingControl> recordingController(XRRecordingController* controller = nullptr);
};
