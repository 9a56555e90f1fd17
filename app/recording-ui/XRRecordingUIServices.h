#pragma once

#include "app/capture/session/XRRecordingInterface.h"
#include "platform/Error.h"

#include <functional>
#include <memory>

class XRCountdownController;
class XRScreenSelectionController;

// The recording interface the recording controller drives: for now the area selection and the countdown; the
// indicators, the bounds frame and the camera chooser keep the stand-in's behaviour until their windows exist.
// One object for the application's lifetime. Main thread only.
class XRRecordingUIServices : public XRRecordingInterfaceStandIn
{
public:
    // Makes the shared object the recording controller's interface (XRRecordingControllerServices::setInterface).
    // The shell calls it once at launch, after XREngineServices::install(), before or after the controller is made.
    static void install();
    static std::shared_ptr<XRRecordingUIServices> shared();

    void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool record)> answer) override;
    void startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime, std::function<void()> finished) override;
    bool isCountingDown() override;
    void stopCountdown() override;

    XRScreenSelectionController* currentSelection() const { return m_selection.get(); }
    XRCountdownController& countdown();

    XRRecordingUIServices();
    ~XRRecordingUIServices() override;

private:
    std::unique_ptr<XRScreenSelectionController, void (*)(XRScreenSelectionController*)> m_selection;
    std::unique_ptr<XRCountdownController> m_countdown;
};
