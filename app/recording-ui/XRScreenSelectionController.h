#pragma once

#include "app/recording-ui/XRScreenSelectionControlWindow.h"
#include "app/recording-ui/XRScreenSelectionView.h"
#include "app/recording-ui/XRScreenSelectionWindow.h"
#include "app/recording-ui/XRSelectionScreen.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class XRSessionOptions;
class QScreen;

// The dialogue that asks which area of which screen to record: a selection window on every screen, the control
// window beside the chosen screen's centre, the last area, sizing and aspect remembered in the user defaults.
// The answer comes once through the completion: YES after `screenSelectionRect` (global, y up) and the session's
// start, stop and delay choices are written; NO when cancelled, too small, or when the area cannot be stored.
// Screens are kept as values: a monitor that goes takes its window with it, and the selection moves to the first
// remaining screen. Created by the recording interface for each selection; main thread only.
class XRScreenSelectionController : public QObject,
                                    public XRScreenSelectionViewDelegate,
                                    public XRScreenSelectionWindowDelegate,
                                    public XRScreenSelectionControlWindowDelegate
{
    Q_OBJECT
public:
    // The timer and delay panels: OK with their values, or nothing for cancel (also when there is no panel).
    struct TimerChoice {
        QDateTime startRecordingAt;
        double stopRecordingAfter = 0;
    };
    struct DelayChoice {
        std::int64_t delayOption = 0;
        std::uint32_t displayID = 0;
    };
    struct Panels {
        std::function<std::optional<TimerChoice>()> runTimerPanel;
        std::function<std::optional<DelayChoice>()> runDelayPanel;
    };

    // `options` receive the start, stop and delay choices on confirmation; `presentError` shows an error.
    XRScreenSelectionController(std::shared_ptr<XRSessionOptions> options,
                                std::function<void(const platform::Error&)> presentError, Panels panels = {});
    ~XRScreenSelectionController() override;

    void showScreenSelection(std::function<void(bool)> completionHandler);
    bool isShowing() const { return bool(m_completionHandler); }

    QDateTime startRecordingAt() const { return m_startRecordingAt; }
    void setStartRecordingAt(const QDateTime& date) { m_startRecordingAt = date; }
    double stopRecordingAfter() const { return m_stopRecordingAfter; }
    void setStopRecordingAfter(double seconds) { m_stopRecordingAfter = seconds; }
    std::int64_t recordingDelayOption() const { return m_recordingDelayOption; }
    void setRecordingDelayOption(std::int64_t option) { m_recordingDelayOption = option; }
    std::uint32_t recordingDelayDisplayID() const { return m_recordingDelayDisplayID; }
    void setRecordingDelayDisplayID(std::uint32_t id) { m_recordingDelayDisplayID = id; }
    bool recordingAreaWillFollowCursor() const;

    XRScreenSelectionControlWindow* controlWindow() const { return m_controlWindow; }
    const std::vector<XRScreenSelectionWindow*>& screenSelectionWindows() const { return m_screenSelectionWindows; }
    XRScreenSelectionWindow* selectedScreenWindow() const;
    QRectF selectionRect() const { return m_selectionRect; }
    QSizeF selectionAspect() const { return m_selectionAspect; }
    std::int32_t selectionSizing() const { return m_selectionSizing; }
    QRectF globalSelectionRect() const;

    // Actions.
    void okButton() override { doneWithAction(1); }
    void cancelButton() override { doneWithAction(0); }
    void selectFullscreen() override;
    void setSizeToPreset(int tag);
    void setSizeFromFields();
    void setPositionFromFields_ThisIsAppleScript();
    void selectionSizingChanged();
    void retinaChanged();
    void recordingScaleChanged();
    void changeRecordingTimer();
    void recordFullscreenAfter();
    void recordWithTessaroRemote();
    void menuWillOpen();

    // From the views and windows.
    void screenSelectionViewAskedToBeChosen(XRScreenSelectionView* view) override;
    void screenSelectionViewRectChanged(XRScreenSelectionView* view, const QRectF& rect) override;
    void screenSelectionViewDidEnd(XRScreenSelectionView* view, int action, const QRectF& rect) override;
    void screenSelectionWindowDidMove(XRScreenSelectionWindow* window) override;
    void screenSelectionWindowWasClosed(QWidget* window) override;
    void controlWindowDidChangeScreen() override;
    void nudgeSelection(QKeyEvent* event) override;

    void doneWithAction(int action);
    // The monitor of that name went: its window closes; the selection, if it was there, moves to the first
    // screen that holds its corner, else to the first screen; without screens left the selection is cancelled.
    void screenDisconnected(const QString& screenName);

    // The fades last this long; tests shorten them.
    void setFadeSeconds(double seconds) { m_fadeSeconds = seconds; }

private:
    void createScreenSelectionWindows();
    void loadSelectionRectAndAspect();
    void selectScreenWindow(XRScreenSelectionWindow* window);
    void setSelectionRect(const QRectF& rect, QSizeF aspect, std::int32_t sizing);
    XRScreenSelectionView* selectionView() const;
    void fadeInSelectionWindows();
    void fadeOutSelectionWindows();
    void fade(double from, double to, bool easeInOut);
    void resetInterfaceForSelectionSizing();
    void hideScreenSelectionWindows();
    void showScreenSelectionWindows();
    void updateCapturedResolutionField();
    void updateWindowToShowRetinaOption();
    void restoreRecordingScaleFromPreferences();
    void updateRecordingScalePopupTitle();
    void repositionWindow(XRScreenSelectionWindow* window);
    void placeControlWindow(bool animated);
    // Tells the chosen view where the control window lies, so its info box stays in sight.
    void updateAreaUnderControlWindow();
    void releaseWindows();
    void wireControls();

    std::shared_ptr<XRSessionOptions> m_options;
    std::function<void(const platform::Error&)> m_presentError;
    Panels m_panels;
    QPointer<XRScreenSelectionControlWindow> m_controlWindow;
    std::vector<XRScreenSelectionWindow*> m_screenSelectionWindows;
    XRScreenSelectionWindow* m_selectedScreenWindow = nullptr;
    QRectF m_selectionRect;
    QSizeF m_selectionAspect{16, 9};
    std::int32_t m_selectionSizing = 0;
    bool m_selectionWindowsAreShown = false;
    bool m_fadingOut = false;
    bool m_fading = false;
    bool m_placingControlWindow = false;
    double m_fadeSeconds = 0.3;
    std::uint32_t m_recordingDelayDisplayID = 0;
    std::function<void(bool)> m_completionHandler;
    QDateTime m_startRecordingAt;
    double m_stopRecordingAfter = 0;
    std::int64_t m_recordingDelayOption = 0;
    QMetaObject::Connection m_screenRemovedConnection;
};
