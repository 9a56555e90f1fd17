#pragma once

#include "platform/Error.h"
#include "platform/X11InputMonitor.h"

#include <memory>

// The application's watch over the user's mouse and keyboard while a recording runs: the input feed of the event
// recorder (XREventRecorder). Events come from platform::X11InputMonitor on its thread and are handed to the
// active recorder on the main thread; nothing is sent while no recorder is active.
//
// Keystrokes stay private: key characters reach the recorder only while setRecordsKeyCharacters(true) is in
// force (the recording session turns it on when the recording shows keyboard events), and no key event at all
// while another program holds the keyboard (password prompts, screen lockers).
//
// Main thread only.
class XRInputMonitor
{
public:
    static XRInputMonitor& shared();

    // Whether this session lets us watch input: an X server with XInput 2.2 (an X11 or XWayland session).
    static bool hasPermissionToMonitorEvents();

    // Starts the feed; already installed is success. False, with *error filled, when the X server offers no raw
    // input events.
    bool installMonitorHandler(platform::Error* error);
    // Stops the feed; nothing when it is not installed. No event is read from the server afterwards.
    void uninstallMonitorHandler();
    bool isInstalled() const { return m_monitor != nullptr; }

    // Off until the session turns it on; kept across installs.
    void setRecordsKeyCharacters(bool record);
    bool recordsKeyCharacters() const { return m_recordsKeyCharacters; }

    // Puts this feed behind the event recorder's monitor hooks (permission, install, uninstall), keeping the
    // clock hooks the recording session installed.
    static void installEventRecorderServices();

    // Hands one event to the active recorder, if any. Main thread.
    static void deliverToActiveRecorder(const platform::InputEvent& event);

private:
    XRInputMonitor() = default;

    std::unique_ptr<platform::X11InputMonitor> m_monitor;
    bool m_recordsKeyCharacters = false;
};
