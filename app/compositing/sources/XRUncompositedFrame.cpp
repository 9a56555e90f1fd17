#include "app/compositing/sources/XRUncompositedFrame.h"

#include "app/store/video/PLRawPartialFrame.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/Assert.h"

XRUncompositedFrame::XRUncompositedFrame(platform::PixelBufferRef pixelBuffer, double recordingTimestamp,
                                         std::uint32_t flags, QRectF globalCaptureRect, XRCursor cursor,
                                         bool cursorIsInBuffer, double exportTime, double duration,
                                         XRTimeRange timeRange, std::vector<XREvent> events,
                                         platform::PixelBufferRef cameraFrame, double movieDuration)
    : m_pixelBuffer(std::move(pixelBuffer))
    , m_timestamp(recordingTimestamp)
    , m_flags(flags)
    , m_globalCaptureRect(globalCaptureRect)
    , m_cursor(std::move(cursor))
    , m_cursorIsInBuffer(cursorIsInBuffer)
    , m_exportTime(exportTime)
    , m_duration(duration)
    , m_timeRange(timeRange)
    , m_events(std::move(events))
    , m_cameraFrame(std::move(cameraFrame))
    , m_movieDuration(movieDuration)
{
}

std::shared_ptr<XRUncompositedFrame> XRUncompositedFrame::fromRawVideoFrame(
    const XRRawVideoFrame& frame, double exportTime, double duration, XRTimeRange timeRange,
    std::vector<XREvent> events, platform::PixelBufferRef cameraFrame, double movieDuration)
{
    return std::make_shared<XRUncompositedFrame>(frame.pixelBuffer(), frame.timestamp(), frame.flags(),
                                                 frame.globalCaptureRect(), frame.cursor().value_or(XRCursor()),
                                                 frame.cursorIsInBuffer(), exportTime, duration, timeRange,
                                                 std::move(events), std::move(cameraFrame), movieDuration);
}

std::shared_ptr<XRUncompositedFrame> XRUncompositedFrame::fromPartialFrame(const PLRawPartialFrame& frame,
                                                                           platform::PixelBufferRef pixelBuffer,
                                                                           double exportTime, double duration,
                                                                           XRTimeRange timeRange,
                                                                           double movieDuration)
{
    std::vector<XREvent> events;
    events.reserve(frame.events().size());
    for (const auto& event : frame.events())
        events.push_back(*event);
    return std::make_shared<XRUncompositedFrame>(std::move(pixelBuffer), frame.timestamp(), frame.flags(),
                                                 frame.globalCaptureRect(), frame.cursor(),
                                                 frame.cursorIsInBuffer(), exportTime, duration, timeRange,
                                                 std::move(events), frame.cameraFrame(), movieDuration);
}

double XRUncompositedFrame::backingScaleFactor() const
{
    MV_ASSERT(m_pixelBuffer);
    if (m_globalCaptureRect.width() <= 0.0)
        return 1.0;
    return m_pixelBuffer->width() / m_globalCaptureRect.width();
}

QPointF XRUncompositedFrame::convertPointToBacking(QPointF point) const
{
    const double scale = backingScaleFactor();
    return {point.x() * scale, point.y() * scale};
}

std::shared_ptr<const XRKeyboardFrameState> XRUncompositedFrame::keyboardState() const
{
    return std::atomic_load(&m_keyboardState);
}

void XRUncompositedFrame::setKeyboardState(std::shared_ptr<const XRKeyboardFrameState> state)
{
    std::atomic_store(&m_keyboardState, std::move(state));
}
