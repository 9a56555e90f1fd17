#include "app/media/remote/XRRemoteRecordingControl.h"

#include "app/capture/session/XRRecordingController.h"

namespace {

class ControllerControl final : public XRRemoteRecordingControl
{
public:
    explicit ControllerControl(XRRecordingController* controller) : m_controller(controller) {}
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
    // The shared one is asked at each use, so that making the link never makes the controller.
    XRRecordingController& c() const { return m_controller ? *m_controller : XRRecordingController::sharedInstance(); }

    XRRecordingController* m_controller;
};

}  // namespace

std::shared_ptr<XRRemoteRecordingControl> XRRemoteRecordingControl::recordingController(
    XRRecordingController* controller)
{
    return std::make_shared<ControllerControl>(controller);
}
