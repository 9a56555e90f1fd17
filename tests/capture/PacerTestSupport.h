#pragma once

// Fakes for driving the frame pacer without a screen: a stream whose frames the test adds, fixed recording
// options, and a delegate that records what it hears.

#include "app/capture/pacer/XRFrameReader.h"
#include "app/capture/core/XRScreenRecordingContext.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace pacertest {

class FakeStream : public XRScreenFrameStream
{
public:
    void setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect) override
    {
        this->scaleFactor = scaleFactor;
        this->cropRect = cropRect;
    }
    void prepare(std::function<void(std::optional<platform::Error>)> completion) override { completion(std::nullopt); }
    void startIfNeeded() override { ++starts; }
    void stop() override
    {
        if (XRScreenFrameStreamDelegate* d = delegate())
            d->screenFrameStreamDidStop(this);
    }
    void screenDidChange(std::uint32_t) override {}

    double scaleFactor = 0.0;
    QRectF cropRect;
    int starts = 0;
};

class FixedContext : public XRScreenRecordingContext
{
public:
    XRScreen screen() const override { return screenValue; }
    double mainDisplayHeight() const override { return mainHeight; }
    XRCaptureRect captureRect() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return rect;
    }
    bool recordFullRetina() const override { return fullRetina; }
    std::int32_t initialCameraMode() const override { return cameraMode; }
    double captureScale() const override { return scale; }
    double numberOfFramesPerSecond() const override { return fps; }
    std::uint32_t videoCodec() const override { return codec; }
    QVariantMap videoCodecOptions() const override { return codecOptions; }
    std::shared_ptr<XRRecordingClock> recordingClock() const override { return clock; }

    XRScreen screenValue{1, QRectF(0, 0, 640, 480), 1.0};
    double mainHeight = 480.0;
    mutable std::mutex mutex;
    XRCaptureRect rect{QRectF(0, 0, 64, 48), QRectF(0, 0, 64, 48)};
    bool fullRetina = false;
    std::int32_t cameraMode = 0;
    double scale = 1.0;
    double fps = 30.0;
    std::uint32_t codec = 0x504C4A31;  // 'PLJ1'
    QVariantMap codecOptions;
    std::shared_ptr<XRRecordingClock> clock = std::make_shared<XRRecordingClock>();
};

struct GrabbedFrame {
    std::uint64_t hostTime;
    std::shared_ptr<XRRawVideoFrame> frame;
};

class RecordingReaderDelegate : public XRFrameReaderDelegate
{
public:
    std::uint64_t frameReaderShouldStall(XRFrameReader*) override { return stallAnswer; }
    void frameReaderWillGrabFrameForTime(XRFrameReader*, std::uint64_t hostTime) override
    {
        willGrab.push_back(hostTime);
    }
    void frameReaderDidGrabFrame(XRFrameReader*, const std::shared_ptr<XRRawVideoFrame>& frame) override
    {
        grabbed.push_back({frame->hostTimestamp(), frame});
    }
    void frameReaderDidPause(XRFrameReader*) override { ++pauses; }
    void frameReaderDidStop(XRFrameReader*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        changed.notify_all();
    }
    void frameReaderEncounteredError(XRFrameReader*, const platform::Error& error) override
    {
        errors.push_back(error);
    }
    bool frameReaderShouldForceKeyFrame(XRFrameReader*) override { return std::exchange(forceKeyFrame, false); }

    bool waitForStop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return stops > 0; });
    }

    std::uint64_t stallAnswer = 0;
    bool forceKeyFrame = false;
    std::vector<std::uint64_t> willGrab;
    std::vector<GrabbedFrame> grabbed;
    int pauses = 0;
    std::vector<platform::Error> errors;
    std::mutex mutex;
    std::condition_variable changed;
    int stops = 0;
};

}  // namespace pacertest
