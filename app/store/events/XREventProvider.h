#pragma once

#include "app/store/model/XREvent.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The visualizer options a provider is made with. Thread-safe: each property is read and written whole.
class XREventProviderOptions
{
public:
    std::shared_ptr<XRMouseOptions> mouseOptions() const;
    void setMouseOptions(std::shared_ptr<XRMouseOptions> options);
    std::shared_ptr<XRKeyboardOptions> keyboardOptions() const;
    void setKeyboardOptions(std::shared_ptr<XRKeyboardOptions> options);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<XRMouseOptions> m_mouseOptions;
    std::shared_ptr<XRKeyboardOptions> m_keyboardOptions;
};

// For each frame time of a composited recording, the input events still showing then: buttons held down, clicks
// released less than 2 s ago, keys pressed less than 5 s ago, the latest drag of each button. Reads the
// recording's event files forward in time, so rising times read each event once; an earlier time starts over.
//
// Not thread-safe: one composited movie, whose frame producer calls it from one thread at a time.
class XREventProvider
{
public:
    // Opens `Events` and `Events.index` for reading; files that cannot be opened (an old or damaged recording)
    // give a provider that answers no events.
    XREventProvider(const QString& eventsPath, const QString& eventsIndexPath, const XREventProviderOptions& options);

    // The events showing at `time` (recording seconds), oldest first.
    std::vector<XREvent> eventsForFrameAtTime(double time);

    const std::shared_ptr<XRMouseOptions>& mouseOptions() const { return m_mouseOptions; }
    const std::shared_ptr<XRKeyboardOptions>& keyboardOptions() const { return m_keyboardOptions; }

    // The three filtering passes over a list of events earlier than `time`.
    static void filterEvents(std::vector<XREvent>& events, double time);

private:
    std::unique_ptr<XREventStreamer> m_streamer;
    std::vector<XREvent> m_currentEvents;
    double m_lastTime = 0.0;
    std::optional<XREvent> m_upcoming;
    std::shared_ptr<XRMouseOptions> m_mouseOptions;
    std::shared_ptr<XRKeyboardOptions> m_keyboardOptions;
};
