#pragma once

#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreen.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/core/XRScreenRecordingOptions.h"

#include <QRectF>
#include <QVariantMap>

#include <cstdint>
#include <memory>

// What the frame pacer and the screen recorder read from the recording session they belong to: the screen
// options of the recording and its clock. The session gives its own; tests give fixed values.
//
// Thread-safe: captureRect() is read on the pacer's queues while the session may move it on the main thread;
// the other values are fixed before the recorder is prepared.
class XRScreenRecordingContext
{
public:
    virtual ~XRScreenRecordingContext() = default;

    virtual XRScreen screen() const = 0;
    // The main display's height in points: cursor positions are counted from its top left.
    virtual double mainDisplayHeight() const = 0;
    virtual XRCaptureRect captureRect() const = 0;
    virtual bool recordFullRetina() const = 0;
    // 0 (fixed) records the capture rectangle; any other mode records the whole screen and crops per frame.
    virtual std::int32_t initialCameraMode() const = 0;
    virtual double captureScale() const = 0;
    virtual double numberOfFramesPerSecond() const = 0;
    virtual std::uint32_t videoCodec() const = 0;
    virtual QVariantMap videoCodecOptions() const = 0;
    virtual std::shared_ptr<XRRecordingClock> recordingClock() const = 0;
    // Which applications' windows the recording shows; the back end is chosen with it. Without one, all.
    virtual XRScreenContentFilterOptions screenContentFilterOptions() const { return {}; }
};
