#include "app/capture/streams/XRScreenFrameQueue.h"

#include "platform/Log.h"

XRScreenFrameQueue::XRScreenFrameQueue(std::uint64_t capacity) : m_capacity(capacity) {}

void XRScreenFrameQueue::addFrame(XRScreenFrameRef frame)
{
    std::size_t count = 0;
    bool logCount = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_capacity > 0 && m_frames.size() >= m_capacity)
            m_frames.pop_front();
        m_frames.push_back(std::move(frame));
        count = m_frames.size();
        logCount = m_countLog.allow();
    }
    if (logCount)
        MVLog(kMVLogLevelDetail, "XRScreenFrameQueue count: %d", int(count));
}

XRScreenFrameRef XRScreenFrameQueue::frameForHostTimestamp(std::uint64_t hostTimestamp, bool streamEnded,
                                                           std::uint64_t notBefore)
{
    std::lock_guard lock(m_mutex);
    dropAllFramesBefore(notBefore);
    XRScreenFrameRef previous;
    bool hasNext = false;
    for (const XRScreenFrameRef& frame : m_frames) {
        if (frame->hostTimestamp() <= hostTimestamp) {
            previous = frame;
        } else {
            hasNext = true;
            break;
        }
    }
    if (previous) {
        dropAllFramesBefore(previous->hostTimestamp());
        return hasNext || streamEnded ? previous : nullptr;
    }
    return m_frames.empty() ? nullptr : m_frames.front();
}

void XRScreenFrameQueue::dropAllFramesBefore(std::uint64_t hostTimestamp)
{
    while (!m_frames.empty() && m_frames.front()->hostTimestamp() < hostTimestamp)
        m_frames.pop_front();
}

std::size_t XRScreenFrameQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}
