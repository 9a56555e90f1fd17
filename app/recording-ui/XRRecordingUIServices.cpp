#include "app/recording-ui/XRRecordingUIServices.h"

#include "app/capture/session/XRRecordingControllerServices.h"
#include "app/capture/session/XRRecordingShell.h"
#include "app/capture/core/XRSessionOptions.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/recording-ui/XRCameraSelectionController.h"
#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XRDelayedStartIndicator.h"
#include "app/recording-ui/XRMovieBoundsWindow.h"
#include "app/recording-ui/XRPauseIndicator.h"
#include "app/recording-ui/XRRecordingDelayPanel.h"
#include "app/recording-ui/XRRecordingTimerPanel.h"
#include "app/recording-ui/XRScreenSelectionController.h"

namespace {

// The selection answers from inside its own handlers: it goes after they return.
void deleteLater(XRScreenSelectionController* controller)
{
    if (controller)
        controller->deleteLater();
}

// Errors go to whichever shell is installed when one happens.
void presentError(const platform::Error& error)
{
    XRRecordingControllerServices::installedShell()->presentErrorApplicationModal(error);
}

// Fresh panels for each use, run modally; a cancelled panel answers nothing.
XRScreenSelectionController::Panels modalPanels()
{
    XRScreenSelectionController::Panels panels;
    panels.runTimerPanel = []() -> std::optional<XRScreenSelectionController::TimerChoice> {
        std::unique_ptr<XRRecordingTimerPanel> panel(XRRecordingTimerPanel::recordingTimerPanel());
        if (!panel || panel->runModal() != 1)
            return std::nullopt;
        return XRScreenSelectionController::TimerChoice{panel->startRecordingAt(), panel->stopRecordingAfter()};
    };
    panels.runDelayPanel = []() -> std::optional<XRScreenSelectionController::DelayChoice> {
        std::unique_ptr<XRRecordingDelayPanel> panel(XRRecordingDelayPanel::recordingDelayPanel());
        if (!panel || panel->runModal() != 1)
            return std::nullopt;
        return XRScreenSelectionController::DelayChoice{panel->delayOption(), panel->displayID()};
    };
    return panels;
}

QRectF currentCaptureRect()
{
    const std::shared_ptr<XRRecordingSession> session = XRRecordingController::sharedInstance().currentSession();
    return session && session->screenOptions() ? session->screenOptions()->globalCaptureRect() : QRectF();
}

// Hands the chooser's answer on once, then lets the chooser go after its own handler returns.
class CameraSelectionAnswer final : public XRCameraSelectionDelegate
{
public:
    explicit CameraSelectionAnswer(std::function<void(std::int32_t, bool)> chosen) : m_chosen(std::move(chosen)) {}
    void cameraSelectionDidEnd(XRCameraSelectionController* chooser) override
    {
        if (auto chosen = std::move(m_chosen))
            chosen(chooser->cameraMode(), chooser->moveCursorToSuitCamera());
    }

private:
    std::function<void(std::int32_t, bool)> m_chosen;
};

}  // namespace

XRRecordingUIServices::XRRecordingUIServices() : m_selection(nullptr, &deleteLater), m_captureRect(&currentCaptureRect) {}

XRRecordingUIServices::~XRRecordingUIServices() = default;

std::shared_ptr<XRRecordingUIServices> XRRecordingUIServices::shared()
{
    // Never destroyed: its windows belong to the application object, which is gone by the time statics go.
    static auto* services = new std::shared_ptr<XRRecordingUIServices>(std::make_shared<XRRecordingUIServices>());
    return *services;
}

void XRRecordingUIServices::install()
{
    XRRecordingControllerServices::setInterface(shared());
}

void XRRecordingUIServices::showScreenSelection(std::shared_ptr<XRSessionOptions> options,
                                                std::function<void(bool record)> answer)
{
    // A new selection for each start; one still open answers NO first.
    if (m_selection)
        m_selection->cancelButton();
    m_selection.reset(new XRScreenSelectionController(std::move(options), &presentError, modalPanels()));
    XRScreenSelectionController* selection = m_selection.get();
    selection->showScreenSelection([this, selection, answer = std::move(answer)](bool record) {
        if (m_selection.get() == selection)
            m_selection.reset();
        if (answer)
            answer(record);
    });
}

XRCountdownController& XRRecordingUIServices::countdown()
{
    if (!m_countdown)
        m_countdown = std::make_unique<XRCountdownController>();
    return *m_countdown;
}

void XRRecordingUIServices::startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime,
                                           std::function<void()> finished)
{
    countdown().startCountdownOnScreen(displayID, finishHostTime, std::move(finished));
}

bool XRRecordingUIServices::isCountingDown()
{
    return m_countdown && m_countdown->isCountingDown();
}

void XRRecordingUIServices::stopCountdown()
{
    if (m_countdown)
        m_countdown->stop();
}

void XRRecordingUIServices::setIndicatorWaitingFor(std::int64_t code)
{
    XRDelayedStartIndicator::sharedInstance().setWaitingFor(code);
}

void XRRecordingUIServices::setIndicatorStartAt(const QDateTime& startAt)
{
    XRDelayedStartIndicator::sharedInstance().setStartRecordingAt(startAt);
}

void XRRecordingUIServices::showIndicator()
{
    XRDelayedStartIndicator::sharedInstance().showWindow();
}

void XRRecordingUIServices::hideIndicator()
{
    XRDelayedStartIndicator::sharedInstance().hideWindow();
}

void XRRecordingUIServices::showPausedIndicator()
{
    XRPauseIndicator::sharedInstance().paused();
}

void XRRecordingUIServices::showUnpausedIndicator()
{
    XRPauseIndicator::sharedInstance().unpaused();
}

void XRRecordingUIServices::showBoundsWindow(const QRectF& screenFrame, const QRectF& rect)
{
    if (!m_boundsWindow)
        m_boundsWindow = XRMovieBoundsWindow::windowWithFrame(screenFrame);
    m_boundsWindow->setScreenSelectionRect(rect);
    m_boundsWindow->orderFront();
}

void XRRecordingUIServices::setBoundsWindowRect(const QRectF& rect)
{
    if (m_boundsWindow)
        m_boundsWindow->setScreenSelectionRect(rect);
}

void XRRecordingUIServices::hideBoundsWindow()
{
    if (m_boundsWindow)
        m_boundsWindow->orderOut();
}

void XRRecordingUIServices::showCameraSelection(std::function<void(std::int32_t mode, bool moveCursor)> chosen)
{
    // One chooser per change of mode; one still open is replaced without answering.
    auto answer = std::make_shared<CameraSelectionAnswer>(std::move(chosen));
    if (m_cameraSelection)
        m_cameraSelection->deleteLater();
    auto* chooser = new XRCameraSelectionController();
    m_cameraSelection = chooser;
    m_cameraAnswer = answer;
    chooser->displayWindowWithDelegate(answer.get(), m_captureRect ? m_captureRect() : QRectF());
}

XRCameraSelectionController* XRRecordingUIServices::cameraSelection() const
{
    return m_cameraSelection;
}

bool XRRecordingUIServices::isShowingKeyboardPermissionRequest()
{
    return m_keyboardPermissionQuery && m_keyboardPermissionQuery();
}
