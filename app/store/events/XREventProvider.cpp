#include "app/store/events/XREventProvider.h"

#include <limits>

namespace {

// Whether a later event of type `later` (with its button) ends `event`.
bool endedBy(const XREvent& event, const XREvent& later)
{
    switch (event.type) {
    case XREventTypeLeftMouseDown:
        return later.type == XREventTypeLeftMouseUp || later.type == XREventTypeLeftMouseDragged;
    case XREventTypeRightMouseDown:
        return later.type == XREventTypeRightMouseUp || later.type == XREventTypeRightMouseDragged;
    case XREventTypeLeftMouseDragged:
        return later.type == XREventTypeLeftMouseUp;
    case XREventTypeRightMouseDragged:
        return later.type == XREventTypeRightMouseUp;
    case XREventTypeOtherMouseDown:
        return (later.type == XREventTypeOtherMouseUp || later.type == XREventTypeOtherMouseDragged) &&
               later.buttonNumber == event.buttonNumber;
    case XREventTypeOtherMouseDragged:
        return later.type == XREventTypeOtherMouseUp && later.buttonNumber == event.buttonNumber;
    default:
        return false;
    }
}

double endTime(const XREvent& event)
{
    switch (event.type) {
    case XREventTypeLeftMouseDown:
    case XREventTypeRightMouseDown:
    case XREventTypeLeftMouseDragged:
    case XREventTypeRightMouseDragged:
    case XREventTypeOtherMouseDown:
    case XREventTypeOtherMouseDragged:
        return double(std::numeric_limits<float>::max());
    case XREventTypeLeftMouseUp:
    case XREventTypeRightMouseUp:
    case XREventTypeOtherMouseUp:
        return event.timestamp + 2.0;
    case XREventTypeScrollWheel:
        return event.timestamp - 1.0;
    case XREventTypeMouseMoved:
    case XREventTypeKeyUp:
        return event.timestamp;
    case XREventTypeKeyDown:
        return event.timestamp + 5.0;
    default:
        return 0.0;
    }
}

bool isDrag(std::uint64_t type)
{
    return type == XREventTypeLeftMouseDragged || type == XREventTypeRightMouseDragged ||
           type == XREventTypeOtherMouseDragged;
}

}  // namespace

std::shared_ptr<XRMouseOptions> XREventProviderOptions::mouseOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_mouseOptions;
}

void XREventProviderOptions::setMouseOptions(std::shared_ptr<XRMouseOptions> options)
{
    std::lock_guard lock(m_mutex);
    m_mouseOptions = std::move(options);
}

std::shared_ptr<XRKeyboardOptions> XREventProviderOptions::keyboardOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_keyboardOptions;
}

void XREventProviderOptions::setKeyboardOptions(std::shared_ptr<XRKeyboardOptions> options)
{
    std::lock_guard lock(m_mutex);
    m_keyboardOptions = std::move(options);
}

XREventProvider::XREventProvider(const QString& eventsPath, const QString& eventsIndexPath,
                                 const XREventProviderOptions& options)
    : m_streamer(XREventStreamer::createForReading(eventsPath, eventsIndexPath, nullptr))
{
    if (const auto mouse = options.mouseOptions())
        m_mouseOptions = mouse->copy();
    if (const auto keyboard = options.keyboardOptions())
        m_keyboardOptions = keyboard->copy();
}

std::vector<XREvent> XREventProvider::eventsForFrameAtTime(double time)
{
    if (!m_streamer)
        return {};
    if (time < m_lastTime) {
        m_currentEvents.clear();
        m_streamer->goToRecordNumber(0);
        m_upcoming.reset();
    }
    for (;;) {
        if (m_upcoming && !(m_upcoming->timestamp < time))
            break;
        if (m_upcoming)
            m_currentEvents.push_back(std::move(*m_upcoming));
        m_upcoming = m_streamer->readEvent();
        if (!m_upcoming)
            break;
    }
    filterEvents(m_currentEvents, time);
    m_lastTime = time;
    return m_currentEvents;
}

void XREventProvider::filterEvents(std::vector<XREvent>& events, double time)
{
    // Presses and drags that a later event in the list ends.
    for (std::size_t i = 0; i < events.size();) {
        bool ended = false;
        for (std::size_t j = i + 1; j < events.size() && !ended; ++j)
            ended = endedBy(events[i], events[j]);
        if (ended)
            events.erase(events.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    // Events no longer showing.
    for (std::size_t i = events.size(); i-- > 0;) {
        if (endTime(events[i]) < time)
            events.erase(events.begin() + std::ptrdiff_t(i));
    }
    // Only the latest drag of each button.
    for (std::size_t i = 0; i < events.size();) {
        bool later = false;
        if (isDrag(events[i].type)) {
            for (std::size_t j = i + 1; j < events.size() && !later; ++j)
                later = events[j].type == events[i].type && events[j].buttonNumber == events[i].buttonNumber;
        }
        if (later)
            events.erase(events.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}
