#pragma once

#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

// The screen-recording options as the recording session and the controller use them: the camera mode, the frame
// rate, the recorded screen and area, and the start, delay and stop-after choices of the area selection.
// Implemented over the application's screen-recording options record; tests implement it themselves.
//
// Main thread, except globalCaptureRect(), which the capture side may read from other threads.
class XRSessionOptions
{
public:
    // Camera mode 0: the recorded area does not move. Any other mode follows the mouse.
    static constexpr std::int32_t XRCameraModeFixed = 0;

    virtual ~XRSessionOptions() = default;

    // From the user's settings at the set-up of a recording: the camera mode (initial and current), the frame
    // rate and whether the frame around the recorded area is drawn.
    virtual void setRecordingSettings(std::int32_t cameraMode, double framesPerSecond, bool displayMovieBounds) = 0;
    virtual std::int32_t initialCameraMode() const = 0;
    virtual std::int32_t cameraMode() const = 0;
    virtual void setCameraMode(std::int32_t mode) = 0;
    virtual double numberOfFramesPerSecond() const = 0;
    virtual bool displayMovieBounds() const = 0;

    // Set by the area selection: a scheduled start (invalid for none), the automatic stop in seconds of
    // recording time (0 for none), the delay option (0 none, 15 or 30 seconds, -1 a change of the screen
    // configuration, 1000 the phone) and the display recorded in full after a delay (0 for none).
    virtual QDateTime startRecordingAt() const = 0;
    virtual double stopRecordingAfter() const = 0;
    virtual std::int64_t recordingDelayOption() const = 0;
    virtual std::uint32_t recordingDelayDisplayID() const = 0;

    // Chooses the screen and the area. `screenFrame` and `globalCaptureRect` are in global screen coordinates
    // (origin at the bottom left of the primary screen, y up).
    virtual void setScreen(std::uint32_t displayID, const QRectF& screenFrame, const QRectF& globalCaptureRect,
                           bool recordFullRetina, double captureScalePref) = 0;
    virtual std::uint32_t displayID() const = 0;
    virtual QRectF screenFrame() const = 0;
    // The frame of the screen chosen first; a later setScreen for the same display does not change it.
    virtual QRectF initialScreenFrame() const = 0;
    virtual bool recordFullRetina() const = 0;
    virtual double captureScalePref() const = 0;
    virtual QRectF globalCaptureRect() const = 0;
    // The capture rectangle's size in the screen's backing pixels.
    virtual QSize captureSizeInScreenBacking() const = 0;
    // The follow-the-mouse camera moved the area.
    virtual void updateGlobalCaptureRectTo(const QRectF& globalCaptureRect) = 0;

    // What the content filter keeps out of the capture.
    virtual void setContentFilter(bool hideTessaroWindows, std::int64_t recordApplicationsMode,
                                  const QStringList& recordApplicationsList) = 0;

    // The options, one per line, for the session's log.
    virtual QStringList descriptionLines() const = 0;
};
