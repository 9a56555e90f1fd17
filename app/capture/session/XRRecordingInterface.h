#pragma once

#include <QDateTime>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>

class XRSessionOptions;

// The recording interface the recording controller drives: area selection, countdown, delayed-start and pause
// indicators, the frame around the recorded area, the camera-mode chooser. Every member is pure, so a window
// that takes this role and forgets one does not compile; XRRecordingInterfaceStandIn is what runs until those
// windows exist. All are called on the main thread.
class XRRecordingInterface
{
public:
    virtual ~XRRecordingInterface() = default;

    // Stores the chosen area into the defaults and the options, then answers whether to record.
    virtual void showScreenSelection(std::shared_ptr<XRSessionOptions> options,
                                     std::function<void(bool record)> answer) = 0;
    // Writes the host time at which the countdown ends before returning; calls `finished` later.
    virtual void startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime,
                                std::function<void()> finished) = 0;
    virtual bool isCountingDown() = 0;
    // Ends the countdown without calling its `finished`.
    virtual void stopCountdown() = 0;
    virtual void setIndicatorWaitingFor(std::int64_t code) = 0;
    virtual void setIndicatorStartAt(const QDateTime& startAt) = 0;
    virtual void showIndicator() = 0;
    virtual void hideIndicator() = 0;
    virtual void showPausedIndicator() = 0;
    virtual void showUnpausedIndicator() = 0;
    virtual void showBoundsWindow(const QRectF& screenFrame, const QRectF& rect) = 0;
    virtual void setBoundsWindowRect(const QRectF& rect) = 0;
    virtual void hideBoundsWindow() = 0;
    // Calls its argument with the chosen camera mode and whether to move the pointer into the new area.
    virtual void showCameraSelection(std::function<void(std::int32_t mode, bool moveCursor)> chosen) = 0;
    // Whether the recording view shows its keyboard-permission section.
    virtual bool isShowingKeyboardPermissionRequest() = 0;
};

// What lets a recording go on without the interface's windows: the area selection records the stored area, the
// countdown ends at once, the rest does nothing. Tests derive from it to replace one member.
class XRRecordingInterfaceStandIn : public XRRecordingInterface
{
public:
    void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool record)> answer) override;
    void startCountdown(std::uint32_t displayID, std::uint64_t* finishHostTime, std::function<void()> finished) override;
    bool isCountingDown() override { return false; }
    void stopCountdown() override {}
    void setIndicatorWaitingFor(std::int64_t) override {}
    void setIndicatorStartAt(const QDateTime&) override {}
    void showIndicator() override {}
    void hideIndicator() override {}
    void showPausedIndicator() override {}
    void showUnpausedIndicator() override {}
    void showBoundsWindow(const QRectF&, const QRectF&) override {}
    void setBoundsWindowRect(const QRectF&) override {}
    void hideBoundsWindow() override {}
    void showCameraSelection(std::function<void(std::int32_t mode, bool moveCursor)>) override {}
    bool isShowingKeyboardPermissionRequest() override { return false; }
};
