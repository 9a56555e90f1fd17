#pragma once

#include "app/capture/core/XRScreenRecordingContext.h"
#include "app/capture/core/XRScreenRecordingOptions.h"

#include <memory>

// The recording's screen options and clock as the frame pacer and the screen recorder read them.
// Thread-safe as far as the options are (they keep every field behind one lock).
class XRScreenRecordingOptionsContext final : public XRScreenRecordingContext
{
public:
    XRScreenRecordingOptionsContext(std::shared_ptr<XRScreenRecordingOptions> options,
                                    std::shared_ptr<XRRecordingClock> clock, double mainDisplayHeight);

    XRScreen screen() const override;
    double mainDisplayHeight() const override { return m_mainDisplayHeight; }
    XRCaptureRect captureRect() const override { return m_options->captureRect(); }
    bool recordFullRetina() const override { return m_options->recordFullRetina(); }
    std::int32_t initialCameraMode() const override { return m_options->initialCameraMode(); }
    double captureScale() const override { return m_options->captureScale(); }
    double numberOfFramesPerSecond() const override { return m_options->numberOfFramesPerSecond(); }
    std::uint32_t videoCodec() const override { return m_options->videoCodec(); }
    QVariantMap videoCodecOptions() const override { return m_options->videoCodecOptions(); }
    std::shared_ptr<XRRecordingClock> recordingClock() const override { return m_clock; }
    XRScreenContentFilterOptions screenContentFilterOptions() const override
    {
        return m_options->screenContentFilterOptions().value_or(XRScreenContentFilterOptions());
    }

private:
    const std::shared_ptr<XRScreenRecordingOptions> m_options;
    const std::shared_ptr<XRRecordingClock> m_clock;
    const double m_mainDisplayHeight;
};
