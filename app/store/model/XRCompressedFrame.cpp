#include "app/store/model/XRCompressedFrame.h"

XRCompressedFrame::XRCompressedFrame(double timestamp, std::uint32_t flags, std::optional<XRCursor> cursor,
                                     std::shared_ptr<XRBuffer> buffer)
    : m_timestamp(timestamp), m_flags(flags), m_cursor(std::move(cursor)), m_buffer(std::move(buffer))
{
}
