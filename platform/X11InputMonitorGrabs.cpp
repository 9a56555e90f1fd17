#include "platform/X11InputMonitorGrabs.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Recorded protocol is in our byte order unless the reply says the client's order is the other one.
std::uint16_t read16(const std::uint8_t* p, bool swapped)
{
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap16(value) : value;
}

std::uint32_t read32(const std::uint8_t* p, bool swapped)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap32(value) : value;
}

// Status bytes of the three grab replies.
constexpr std::size_t kCoreGrabStatusOffset = offsetof(xcb_grab_keyboard_reply_t, status);
constexpr std::size_t kXInput1GrabStatusOffset = offsetof(xcb_input_grab_device_reply_t, status);
constexpr std::size_t kXInput2GrabStatusOffset = offsetof(xcb_input_xi_grab_device_reply_t, status);

}  // namespace

X11KeyboardGrabWatch::X11KeyboardGrabWatch(Setup setup) : m_setup(std::move(setup)) {}

bool X11KeyboardGrabWatch::isPointer(std::uint16_t device) const
{
    return std::find(m_setup.pointerDevices.begin(), m_setup.pointerDevices.end(), device) !=
           m_setup.pointerDevices.end();
}

void X11KeyboardGrabWatch::setPending(std::uint32_t client, GrabKind kind, std::uint16_t device)
{
    for (Pending& pending : m_pending)
        if (pending.client == client) {
            pending.kind = kind;
            pending.device = device;
            return;
        }
    m_pending.push_back({client, kind, device});
}

void X11KeyboardGrabWatch::request(std::uint32_t client, bool swapped, const std::uint8_t* data, std::size_t length)
{
    if (length < 4)
        return;
    const std::uint8_t major = data[0];
    if (major == XCB_GRAB_KEYBOARD) {
        setPending(client, client == m_setup.probeClient ? GrabKind::Probe : GrabKind::Core, 0);
        return;
    }
    if (major == XCB_UNGRAB_KEYBOARD) {
        if (length >= sizeof(xcb_ungrab_keyboard_request_t))
            ungrab(client, GrabKind::Core, 0, read32(data + offsetof(xcb_ungrab_keyboard_request_t, time), swapped));
        return;
    }
    if (m_setup.xinputOpcode < 0 || major != m_setup.xinputOpcode)
        return;
    switch (data[1]) {
    case XCB_INPUT_GRAB_DEVICE:
        if (length >= sizeof(xcb_input_grab_device_request_t)) {
            const std::uint16_t device = data[offsetof(xcb_input_grab_device_request_t, device_id)];
            setPending(client, isPointer(device) ? GrabKind::None : GrabKind::XInput1, device);
        }
        return;
    case XCB_INPUT_UNGRAB_DEVICE:
        if (length >= sizeof(xcb_input_ungrab_device_request_t))
            ungrab(client, GrabKind::XInput1, data[offsetof(xcb_input_ungrab_device_request_t, device_id)],
                   read32(data + offsetof(xcb_input_ungrab_device_request_t, time), swapped));
        return;
    case XCB_INPUT_XI_GRAB_DEVICE:
        if (length >= sizeof(xcb_input_xi_grab_device_request_t)) {
            const std::uint16_t device = read16(data + offsetof(xcb_input_xi_grab_device_request_t, deviceid), swapped);
            setPending(client, isPointer(device) ? GrabKind::None : GrabKind::XInput2, device);
        }
        return;
    case XCB_INPUT_XI_UNGRAB_DEVICE:
        if (length >= sizeof(xcb_input_xi_ungrab_device_request_t))
            ungrab(client, GrabKind::XInput2,
                   read16(data + offsetof(xcb_input_xi_ungrab_device_request_t, deviceid), swapped),
                   read32(data + offsetof(xcb_input_xi_ungrab_device_request_t, time), swapped));
        return;
    default:
        return;
    }
}

void X11KeyboardGrabWatch::ungrab(std::uint32_t client, GrabKind kind, std::uint16_t device, std::uint32_t time)
{
    const auto held = std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& grab) {
        return grab.client == client && grab.kind == kind && grab.device == device;
    });
    if (held == m_grabs.end())
        return;  // the server ignores an ungrab of a grab the client does not hold
    if (time == XCB_CURRENT_TIME) {
        m_grabs.erase(held);
        return;
    }
    // With a time the server ends the grab only when that time lies between the grab's and its own clock: ask it.
    m_askNeeded = true;
}

void X11KeyboardGrabWatch::reply(std::uint32_t client, bool swapped, const std::uint8_t* data, std::size_t length)
{
    (void)swapped;  // the status is one byte
    const auto pending =
        std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.client == client; });
    if (pending == m_pending.end())
        return;
    const Pending asked = *pending;
    m_pending.erase(pending);
    std::size_t statusOffset = kCoreGrabStatusOffset;
    if (asked.kind == GrabKind::XInput1)
        statusOffset = kXInput1GrabStatusOffset;
    else if (asked.kind == GrabKind::XInput2)
        statusOffset = kXInput2GrabStatusOffset;
    if (asked.kind == GrabKind::None || length <= statusOffset)
        return;
    const std::uint8_t status = data[statusOffset];

    if (asked.kind == GrabKind::Probe) {
        m_probeOutstanding = false;
        switch (status) {
        case XCB_GRAB_STATUS_SUCCESS:
            m_probeGotKeyboard = true;
            [[fallthrough]];
        case XCB_GRAB_STATUS_INVALID_TIME:
            // Nobody else holds the keyboard at this point of the stream.
            m_grabs.clear();
            m_doubt = false;
            return;
        case XCB_GRAB_STATUS_ALREADY_GRABBED:
        case XCB_GRAB_STATUS_FROZEN:
            // Held: by a grab we know of, or else by one the stream did not show (taken before we listened).
            if (m_grabs.empty())
                m_doubt = true;
            return;
        default:
            return;
        }
    }
    if (status != XCB_GRAB_STATUS_SUCCESS)
        return;
    // A client that grabs again changes its grab; it still holds one.
    const auto held = std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& grab) {
        return grab.client == client && grab.kind == asked.kind && grab.device == asked.device;
    });
    if (held == m_grabs.end())
        m_grabs.push_back({client, asked.kind, asked.device});
}

void X11KeyboardGrabWatch::clientDied(std::uint32_t client)
{
    m_grabs.erase(std::remove_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.client == client; }),
                  m_grabs.end());
    m_pending.erase(
        std::remove_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.client == client; }),
        m_pending.end());
    if (client == m_setup.probeClient)
        m_probeOutstanding = false;
}

bool X11KeyboardGrabWatch::takeProbeGotKeyboard()
{
    const bool got = m_probeGotKeyboard;
    m_probeGotKeyboard = false;
    return got;
}

}  // namespace platform
