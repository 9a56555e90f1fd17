#pragma once

#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/capture/core/XRSessionOptions.h"

#include <memory>

// The recording session's options over the application's screen-recording options record: what the controller
// and the session set and read goes into the one record the screen recorder and the capture back ends read from
// their own queues.
//
// Main thread, except globalCaptureRect() (the record keeps every field behind its lock).
class XRSessionScreenOptions final : public XRSessionOptions
{
public:
    XRSessionScreenOptions();
    explicit XRSessionScreenOptions(std::shared_ptr<XRScreenRecordingOptions> options);

    const std::shared_ptr<XRScreenRecordingOptions>& recordingOptions() const { return m_options; }

    void setRecordingSettings(std::int32_t cameraMode, double framesPerSecond, bool displayMovieBounds) override;
    std::int32_t initialCameraMode() const override { return m_options->initialCameraMode(); }
    std::int32_t cameraMode() const override { return m_options->cameraMode(); }
    void setCameraMode(std::int32_t mode) override { m_options->setCameraMode(mode); }
    double numberOfFramesPerSecond() const override { return m_options->numberOfFramesPerSecond(); }
    bool displayMovieBounds() const override { return m_options->displayMovieBounds(); }

    QDateTime startRecordingAt() const override { return m_options->startRecordingAt(); }
    double stopRecordingAfter() const override { return m_options->stopRecordingAfter(); }
    std::int64_t recordingDelayOption() const override { return m_options->recordingDelayOption(); }
    std::uint32_t recordingDelayDisplayID() const override { return m_options->recordingDelayDisplayID(); }

    // The screen's backing scale comes from the monitor of that id when the X server still has it.
    void setScreen(std::uint32_t displayID, const QRectF& screenFrame, const QRectF& globalCaptureRect,
                   bool recordFullRetina, double captureScalePref) override;
    std::uint32_t displayID() const override;
    QRectF screenFrame() const override;
    QRectF initialScreenFrame() const override { return m_options->initialScreenFrame(); }
    bool recordFullRetina() const override { return m_options->recordFullRetina(); }
    double captureScalePref() const override { return m_options->captureScalePref(); }
    QRectF globalCaptureRect() const override { return m_options->captureRect().globalCaptureRect; }
    QSize captureSizeInScreenBacking() const override;
    void updateGlobalCaptureRectTo(const QRectF& globalCaptureRect) override;

    void setContentFilter(bool hideTessaroWindows, std::int64_t recordApplicationsMode,
                          const QStringList& recordApplicationsList) override;

    QStringList descriptionLines() const override;

private:
    const std::shared_ptr<XRScreenRecordingOptions> m_options;
};
