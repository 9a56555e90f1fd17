#pragma once

// Mouse clicks and drags read straight from the kernel's input devices (/dev/input/event*), for sessions whose
// display server gives ordinary programs no global input (Wayland). Only a user who may read the devices (a member
// of the `input` group) gets any.
//
// Keys are never read here: nothing on such a session tells a reader when keys go to a password prompt or the
// lock screen, so none may be recorded. The devices know no screen position either (a mouse reports motion, a
// touchpad its own surface): each event is placed where a pointer-location source says the pointer was at the
// event's time, and an event it cannot place is dropped rather than stored somewhere wrong.
//
// The handler and the location source run on the monitor's thread, one event at a time, in each device's order.

#include "platform/Error.h"
#include "platform/InputEvent.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class EvdevInputMonitor
{
public:
    using Handler = std::function<void(const InputEvent& event)>;
    // Global position (origin bottom left, y up) of the pointer at a host time, when known.
    using PointerLocation = std::function<std::optional<QPointF>(std::uint64_t hostTime)>;

    // The input devices in `folder` (normally /dev/input) this user may read that have a left mouse button, opened
    // non-blocking, with their time stamps switched to the host clock. The caller owns the descriptors (closed by
    // start(), or by the caller when it does not start). Empty when there is none.
    static std::vector<int> openPointerDevices(const char* folder = "/dev/input");

    // Reads the devices (or anything that delivers `struct input_event` records with host-clock time stamps) on a
    // thread of its own; takes the descriptors. Null, with *error filled, when there is none to read.
    static std::unique_ptr<EvdevInputMonitor> start(std::vector<int> deviceFds, Handler handler,
                                                    PointerLocation location, Error* error);
    // Stops and joins the thread and closes the devices; no handler call is running or follows once this returns.
    ~EvdevInputMonitor();
    EvdevInputMonitor(const EvdevInputMonitor&) = delete;
    EvdevInputMonitor& operator=(const EvdevInputMonitor&) = delete;

    // The kernel's button code to the platform's button number counted from 1, or 0 for anything not a mouse
    // button.
    static std::uint8_t buttonNumberFromEvdevButton(std::uint16_t code);

private:
    EvdevInputMonitor() = default;
    void run();

    std::vector<int> m_fds;
    int m_stopPipe[2] = {-1, -1};
    Handler m_handler;
    PointerLocation m_location;
    std::thread m_thread;
};

}  // namespace platform
