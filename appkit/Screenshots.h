#pragma once

#include "platform/Image.h"

#include <QList>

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
// The numbers of the windows on screen that belong to another process than `pid`, front to back: the window
// manager's stacking list where there is one, else the root window's mapped children.
QList<std::uint32_t> CGWindowListExcludingPID(std::int64_t pid);
// The screen composed from those windows alone, from their own pictures (XComposite), back to front, on black.
platform::Image screenshotExcludingPID(const QScreen* screen, std::int64_t pid);

}  // namespace appkit
