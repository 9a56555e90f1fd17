#pragma once

#include "platform/Image.h"

#include <QList>
#include <QRectF>

#include <cstdint>

class QScreen;

// Screenshots of a screen, with or without the windows of one process. On a Wayland session the screen comes as
// one picture of the ScreenCast portal (its dialog may ask once which screen); as the compositor sends pictures
// only when the screen changes, a screen that stays still for the 10 s the call waits gives a null image. And
// screenshotExcludingPID()
// answers a null image with a log line, as no protocol there lets a client picture other clients' windows one
// by one. Main thread only.

namespace appkit {

// The whole screen as the X server (or the portal) shows it, sized in points as the screen's frame.
platform::Image screenshot(const QScreen* screen);
// One on-screen window as the window server describes it. `bounds` are the frame's (title bar and borders
// included) in display coordinates (origin at the top left of the menu-bar screen, y down, points). Layer 0 is an
// ordinary window: a normal or dialog window that is not kept above the others; desktop elements answer below 0,
// docks, panels, pop-ups and kept-above windows above it.
struct WindowDescription {
    std::uint32_t number = 0;
    int layer = 0;
    QRectF bounds;
    std::int64_t ownerPID = 0;  // 0 when the window does not say
};
inline constexpr int kDesktopWindowLayer = -2147483623;
// The windows on screen, front to back; desktop elements left out when asked. Empty on Wayland or without an X
// server.
QList<WindowDescription> CGWindowListCopyWindowInfo(bool excludeDesktopElements);
// The numbers of the windows on screen that belong to another process than `pid`, front to back: the window
// manager's stacking list where there is one, else the root window's mapped children.
QList<std::uint32_t> CGWindowListExcludingPID(std::int64_t pid);
// The screen composed from those windows alone, from their own pictures (XComposite), back to front, on black.
platform::Image screenshotExcludingPID(const QScreen* screen, std::int64_t pid);

}  // namespace appkit
