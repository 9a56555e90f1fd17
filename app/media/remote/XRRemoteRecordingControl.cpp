#include "app/media/remote/XRRemoteRecordingControl.h"

#include "app/capture/session/XRRecordingController.h"

namespace {

class ControllerControl final : public XRRemoteRecordingControl
{
public:
    bool isRecording() const override { return c().isRecording(); }
    bool isPaused() const override { return c().isPaused(); }
    bool isCountingDown() const override { return c().isCountingDown(); }
    bool isAwaitingDelayedRecordingStart() const override { return c().isAwaitingDelayedRecordingStart(); }
    double recordingTime() const override { return c().recordingStatus().recordingTime(); }
    std::uint64_t recordingFileSize() const override { return c().recordingStatus().recordingFileSize(); }
    void startRecordingByRemoteControl() override { c().startRecordingByRemoteControl(); }
    void stopRecording() override { c().stopRecording(); }
    void pauseRecording() override { c().pauseRecording(); }
    void resumeRecording() override { c().resumeRecording(); }

private:
    // Asked at each use, so that making the link never makes the controller.
    static XRRecordingController& c() { return XRRecordingController::sharedInstance(); }
};

}  // namespace

std::shared_ptr<XRRemoteRecordingControl> XRRemoteRecordingControl::recordingController()
{
    return std::make_shared<ControllerControl>();
}
