#pragma once

#include "app/compositing/sources/XRUncompositedFrame.h"
#include "platform/PixelBuffer.h"

#include <atomic>
#include <cstdint>

// A finished frame: the picture in the compositor's output format and the times of the frame it came from.
// Immutable but for the frame number; exporters encode it and the preview shows it.
class XRCompositedFrame
{
public:
    XRCompositedFrame(platform::PixelBufferRef pixelBuffer, double timestampInUserEventTime, double exportTime,
                      double duration, XRTimeRange timeRange, double movieDuration)
        : m_pixelBuffer(std::move(pixelBuffer))
        , m_timestamp(timestampInUserEventTime)
        , m_exportTime(exportTime)
        , m_duration(duration)
        , m_timeRange(timeRange)
        , m_movieDuration(movieDuration)
    {
    }

    const platform::PixelBufferRef& pixelBuffer() const { return m_pixelBuffer; }
    double timestampInUserEventTime() const { return m_timestamp; }
    double exportTime() const { return m_exportTime; }
    double duration() const { return m_duration; }
    XRTimeRange timeRange() const { return m_timeRange; }
    double movieDuration() const { return m_movieDuration; }
    std::uint64_t frameNumber() const { return m_frameNumber.load(std::memory_order_relaxed); }
    void setFrameNumber(std::uint64_t number) { m_frameNumber.store(number, std::memory_order_relaxed); }

private:
    platform::PixelBufferRef m_pixelBuffer;
    double m_timestamp = 0.0;
    double m_exportTime = 0.0;
    double m_duration = 0.0;
    XRTimeRange m_timeRange;
    double m_movieDuration = 0.0;
    std::atomic<std::uint64_t> m_frameNumber{0};
};
