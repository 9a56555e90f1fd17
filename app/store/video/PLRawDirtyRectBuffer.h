#pragma once

#include "app/store/pools/PLBuffer.h"

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One compressed rectangle of a version-3 frame read back for compositing: the entry's data exactly as the
// record stores it (u32 JPEG length, then the JPEG) in pooled memory, and where it lies in the frame.
//
// Filled by the reader's thread, then read by the decoding tasks of its frame; not changed once decoding has
// started.
class PLRawDirtyRectBuffer
{
public:
    PLRawDirtyRectBuffer(QRectF rect, std::shared_ptr<PLBuffer> buffer, std::size_t dataLength, bool isUpsideDown)
        : m_buffer(std::move(buffer)), m_dataLength(dataLength), m_rect(rect), m_isUpsideDown(isUpsideDown)
    {
    }

    // The pooled memory goes back to the reader's pool when the last holder lets the rectangle go.
    const std::shared_ptr<PLBuffer>& buffer() const { return m_buffer; }
    void setBuffer(std::shared_ptr<PLBuffer> buffer) { m_buffer = std::move(buffer); }
    // The entry's bytes at the start of buffer(); the pooled block is rounded up to whole pages.
    std::size_t dataLength() const { return m_dataLength; }
    void setDataLength(std::size_t length) { m_dataLength = length; }
    std::uint64_t bytesPerRow() const { return m_bytesPerRow; }
    void setBytesPerRow(std::uint64_t bytesPerRow) { m_bytesPerRow = bytesPerRow; }
    // Within the frame, y counted from the buffer's first row.
    QRectF rect() const { return m_rect; }
    void setRect(QRectF rect) { m_rect = rect; }
    bool isUpsideDown() const { return m_isUpsideDown; }
    void setIsUpsideDown(bool upsideDown) { m_isUpsideDown = upsideDown; }
    // The consumer's needed rectangles that lie inside this one.
    const std::vector<QRectF>& neededRects() const { return m_neededRects; }
    void setNeededRects(std::vector<QRectF> rects) { m_neededRects = std::move(rects); }

private:
    std::shared_ptr<PLBuffer> m_buffer;
    std::size_t m_dataLength = 0;
    std::uint64_t m_bytesPerRow = 0;
    QRectF m_rect;
    bool m_isUpsideDown = false;
    std::vector<QRectF> m_neededRects;
};

using PLRawDirtyRectBufferRef = std::shared_ptr<PLRawDirtyRectBuffer>;
