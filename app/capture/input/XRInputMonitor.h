#pragma once

#include "platform/Error.h"
#include "platform/InputEvent.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class EvdevInputMonitor;
class X11InputMonitor;
}  // namespace platform

// The application's watch over the user's mouse and keyboard while a recording runs: the input feed of the event
// recorder (XREventRecorder). Events come from a monitor's thread and are handed to the active recorder on the
// main thread; nothing is sent while no recorder is active.
//
// Two ways in, tried in turn: the X server's record of its input (platform::X11InputMonitor: an X11 session, or
// what XWayland sees), else the kernel's input devices where this user may read them (platform::EvdevInputMonitor:
// mouse clicks and drags only, placed by the pointer-location source). With neither, the install fails with an
// error that says why, and the recording session records the screen without mouse and keyboard events.
//
// Keystrokes stay private: key characters reach the recorder only while setRecordsKeyCharacters(true) is in
// force (the recording session turns it on when the recording shows keyboard events), and no key event at all
// while another program holds the keyboard (password prompts, screen lockers) or where that cannot be told.
//
// Main thread only.
class XRInputMonitor
{
public:
    static XRInputMonitor& shared();

    // Whether this session lets us record keystrokes: an X server that records its input for us (an X11 or
    // XWayland session). The input devices never give keys, so they do not count.
    static bool hasPermissionToMonitorEvents();

    // Starts the feed; already installed is success. False, with *error filled, when neither the X server nor
    // the input devices can be read.
    bool installMonitorHandler(platform::Error* error);
    // Stops the feed; nothing when it is not installed. No event is read afterwards, and none read before that is
    // still on its way reaches a recorder.
    void uninstallMonitorHandler();
    bool isInstalled() const { return m_x11 != nullptr || m_evdev != nullptr; }

    // Off until the session turns it on; kept across installs.
    void setRecordsKeyCharacters(bool record);
    bool recordsKeyCharacters() const { return m_recordsKeyCharacters; }

    // Where the pointer was at a host time, in global coordinates, for events from the input devices, which know
    // no screen position (on Wayland the screen stream's pointer knows it). Any thread may call the source. Unset,
    // the input devices are not used. Takes effect at the next install.
    using PointerLocationSource = std::function<std::optional<QPointF>(std::uint64_t hostTime)>;
    static void setPointerLocationSource(PointerLocationSource source);

    // Where the input devices are looked for; /dev/input unless a test says otherwise.
    static void setInputDeviceFolder(const QString& folder);

    // Puts this feed behind the event recorder's monitor hooks (permission, install, uninstall), keeping the
    // clock hooks the recording session installed.
    static void installEventRecorderServices();

    // Hands one event to the active recorder, if any. Main thread.
    static void deliverToActiveRecorder(const platform::InputEvent& event);

private:
    XRInputMonitor();
    ~XRInputMonitor();

    std::unique_ptr<platform::X11InputMonitor> m_x11;
    std::unique_ptr<platform::EvdevInputMonitor> m_evdev;
    bool m_recordsKeyCharacters = false;
};
