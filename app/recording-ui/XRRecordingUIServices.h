#pragma once

#include "app/capture/session/XRRecordingControllerServices.h"

#include <memory>

class XRCountdownController;
class XRScreenSelectionController;

// The recording interface's side of the recording controller: the area selection and the countdown, one object
// the application keeps for its lifetime. Its methods carry the names of the controller's Interface hooks.
// Main thread only.
class XRRecordingUIServices
{
public:
    // Fills showScreenSelection, startCountdown, isCountingDown and stopCountdown of `services.interface` with
    // the shared object's methods; errors the selection cannot recover from go to the Shell role's
    // presentErrorApplicationModal as `services` holds it now, so install the Shell role first. Call before the
    // recording controller is made from `services` (XRRecordingController::setDefaultServices).
    static void install(XRRecordingControllerServices& services);
    static XRRecordingUIServices& shared();

    void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool record)> answer);
    void startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime, std::function<void()> finished);
    bool isCountingDown() const;
    void stopCountdown();

    XRScreenSelectionController* currentSelection() const { return m_selection.get(); }
    XRCountdownController& countdown();

    void setPresentError(std::function<void(const platform::Error&)> presentError) { m_presentError = std::move(presentError); }

private:
    XRRecordingUIServices();
    ~XRRecordingUIServices();

    std::function<void(const platform::Error&)> m_presentError;
    std::unique_ptr<XRScreenSelectionController, void (*)(XRScreenSelectionController*)> m_selection;
    std::unique_ptr<XRCountdownController> m_countdown;
};
