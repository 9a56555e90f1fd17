#pragma once

// Lays out RandR monitors on a test X server, as a desktop with several screens would.

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QRect>

#include <gtest/gtest.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// Adds a monitor named "MAIN", made primary, at `rect` in root coordinates, beside the server's own whole-screen
// one. The server announces no change for a monitor defined by hand.
inline testing::AssertionResult addPrimaryRandRMonitor(xcb_connection_t* c, xcb_window_t root, const QRect& rect)
{
    auto name = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "MAIN"), nullptr), &std::free);
    if (!name)
        return testing::AssertionFailure() << "the monitor's name could not be made";
    // Monitors are a RandR 1.5 request, which the client must ask for first.
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // Sent by hand: libxcb's xcb_randr_set_monitor() miscounts the request's length and the connection dies.
    struct {
        std::uint8_t major = 0, minor = 0;
        std::uint16_t length = 0;
        std::uint32_t window = 0;
        xcb_randr_monitor_info_t info{};
    } request;
    request.window = root;
    request.info.name = name->atom;
    request.info.primary = 1;
    request.info.x = std::int16_t(rect.x()), request.info.y = std::int16_t(rect.y());
    request.info.width = std::uint16_t(rect.width()), request.info.height = std::uint16_t(rect.height());
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, {sequence}), &std::free);
    if (error)
        return testing::AssertionFailure() << "the server refused the monitor, error " << int(error->error_code);
    return testing::AssertionSuccess();
}
