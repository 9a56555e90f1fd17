#include "app/store/model/XRRawVideoFrame.h"

#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/Assert.h"

XRRawVideoFrame::XRRawVideoFrame(platform::PixelBufferRef pixelBuffer)
    : m_pixelBuffer(std::move(pixelBuffer))
    , m_cursor(XRCursor())
{
}

std::uint64_t XRRawVideoFrame::numberOfDirtyRects() const
{
    MV_ASSERT(m_usesDirtyRects);
    return m_numberOfDirtyRects;
}

void XRRawVideoFrame::setNumberOfDirtyRects(std::uint64_t count)
{
    MV_ASSERT(m_usesDirtyRects);
    m_numberOfDirtyRects = count;
}

const std::vector<QRectF>& XRRawVideoFrame::dirtyRectsWithinFrame() const
{
    MV_ASSERT(m_usesDirtyRects);
    return m_dirtyRectsWithinFrame;
}

void XRRawVideoFrame::setDirtyRectsWithinFrame(std::vector<QRectF> rects)
{
    MV_ASSERT(m_usesDirtyRects);
    m_dirtyRectsWithinFrame = std::move(rects);
}

const std::vector<QRectF>& XRRawVideoFrame::dirtyRectsWithinBuffer() const
{
    MV_ASSERT(m_usesDirtyRects);
    return m_dirtyRectsWithinBuffer;
}

void XRRawVideoFrame::setDirtyRectsWithinBuffer(std::vector<QRectF> rects)
{
    MV_ASSERT(m_usesDirtyRects);
    m_dirtyRectsWithinBuffer = std::move(rects);
}

platform::Image XRRawVideoFrame::image() const
{
    return NSImageFromCVPixelBuffer(m_pixelBuffer, true);
}

platform::Image XRRawVideoFrame::imageNoCopy() const
{
    return NSImageFromCVPixelBuffer(m_pixelBuffer, false);
}
