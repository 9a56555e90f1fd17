#pragma once

#include "platform/Error.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class X11Screens;
}

// A screen as the capture side sees it: its display id, its frame in global points (origin at the bottom left of
// the primary screen, y up) and how many backing pixels make one point. A plain value, so the recording options
// can hand it to the capture threads without sharing an object that the main thread may replace.
//
// X11 has no per-monitor backing scale: screens read from the server have a factor of 1. Tests make 2× screens by
// hand.
struct XRScreen {
    std::uint32_t displayID = 0;
    QRectF frame;
    double backingScaleFactor = 1.0;

    // Every coordinate multiplied by the backing scale factor.
    QRectF convertRectToBacking(const QRectF& rect) const;

    // The monitors of the X server now, primary first. Empty, with *error filled, without an X server.
    static std::vector<XRScreen> screens(platform::Error* error);
    static std::vector<XRScreen> screens(const platform::X11Screens& x11Screens);
    // The monitor with that display id now, or nothing (no such monitor, or no X server).
    static std::optional<XRScreen> screenWithDisplayID(std::uint32_t displayID);

    friend bool operator==(const XRScreen&, const XRScreen&) = default;
};
