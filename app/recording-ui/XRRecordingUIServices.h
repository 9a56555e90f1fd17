#pragma once

#include "app/capture/session/XRRecordingInterface.h"
#include "platform/Error.h"

#include <QPointer>

#include <functional>
#include <memory>

#include "app/recording-ui/XRCameraSelectionController.h"
class XRCameraSelectionDelegate;
class XRCountdownController;
class XRMovieBoundsWindow;
class XRScreenSelectionController;

// The recording interface the recording controller drives: the area selection with its delay and timer panels,
// the countdown, the delayed-start and pause indicators, the frame around the recorded area and the camera-mode
// chooser. One object for the application's lifetime. Main thread only.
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
    void setIndicatorWaitingFor(std::int64_t code) override;
    void setIndicatorStartAt(const QDateTime& startAt) override;
    void showIndicator() override;
    void hideIndicator() override;
    void showPausedIndicator() override;
    void showUnpausedIndicator() override;
    void showBoundsWindow(const QRectF& screenFrame, const QRectF& rect) override;
    void setBoundsWindowRect(const QRectF& rect) override;
    void hideBoundsWindow() override;
    void showCameraSelection(std::function<void(std::int32_t mode, bool moveCursor)> chosen) override;
    bool isShowingKeyboardPermissionRequest() override;

    // The recording view answers whether it shows its keyboard-permission section; without one, NO.
    void setKeyboardPermissionRequestQuery(std::function<bool()> query) { m_keyboardPermissionQuery = std::move(query); }
    // The recorded area the chooser centres on; by default the current session's capture rectangle.
    void setCaptureRectProvider(std::function<QRectF()> provider) { m_captureRect = std::move(provider); }

    XRMovieBoundsWindow* boundsWindow() const { return m_boundsWindow; }
    XRCameraSelectionController* cameraSelection() const;

    XRScreenSelectionController* currentSelection() const { return m_selection.get(); }
    XRCountdownController& countdown();

    XRRecordingUIServices();
    ~XRRecordingUIServices() override;

private:
    std::unique_ptr<XRScreenSelectionController, void (*)(XRScreenSelectionController*)> m_selection;
    std::unique_ptr<XRCountdownController> m_countdown;
    XRMovieBoundsWindow* m_boundsWindow = nullptr;
    // Let go later: the chooser answers from inside its own button's handler.
    QPointer<XRCameraSelectionController> m_cameraSelection;
    std::shared_ptr<XRCameraSelectionDelegate> m_cameraAnswer;
    std::function<bool()> m_keyboardPermissionQuery;
    std::function<QRectF()> m_captureRect;
};
