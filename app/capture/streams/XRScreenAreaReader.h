#pragma once

#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QRect>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class PixelBufferPool;
class X11ScreenCapture;
class X11Screens;
struct X11Monitor;
}  // namespace platform

// Reads an area of one display from the X server into BGRA buffers at a scale, following the screen
// configuration: the part both screen frame streams share.
//
// Areas are screen-local points with the origin at the bottom left of the display (an empty area is the whole
// display); they are clipped to the display, so an area that leaves it gives images of another size.
//
// Not thread-safe: one thread, or one serial queue, uses an object.
class XRScreenAreaReader
{
public:
    // Null, with *error filled, without an X server.
    static std::unique_ptr<XRScreenAreaReader> open(platform::Error* error);
    ~XRScreenAreaReader();
    XRScreenAreaReader(const XRScreenAreaReader&) = delete;
    XRScreenAreaReader& operator=(const XRScreenAreaReader&) = delete;

    // Reads the server's pending screen events and re-reads the monitors after one, or always with `reread`
    // (monitors the server merely declares change without an event). True when the monitors changed.
    bool updateScreens(bool reread = false);
    // For a caller that hears of screen changes on a connection of its own: re-reads the monitors when it says
    // the layout changed (this reader's own pending screen events are let go then); with `lookAgain` asks for
    // them without waiting and compares them at a later call, once the server answered. True when the
    // monitors changed.
    bool updateScreensIf(bool layoutChanged, bool lookAgain);
    bool hasDisplay(std::uint32_t displayID) const;
    // The root-window rectangle of the area on the display, clipped to it; empty without such a display.
    QRect x11RectForArea(std::uint32_t displayID, const QRectF& area) const;
    // The pixels of `x11Rect` scaled by `scale` (the platform-like scaling of the size). Null, with *error
    // filled, when the rectangle is empty or the server refuses.
    platform::PixelBufferRef read(const QRect& x11Rect, double scale, platform::Error* error);
    // The same at scale 1, made from `previous` (the last image read of `x11Rect`) and the `changed` rectangles
    // read anew (root coordinates); everything else is known to be as it was.
    platform::PixelBufferRef readChanges(const QRect& x11Rect, const platform::PixelBuffer& previous,
                                         const std::vector<QRect>& changed, platform::Error* error);
    // Where the image of the last readChanges() differs from its `previous` (image coordinates), or null when it
    // may differ anywhere (it was read whole).
    const std::vector<QRect>* changesOfLastRead() const;

private:
    XRScreenAreaReader();
    // True when the monitors differ from the last reading.
    bool rereadMonitors();
    bool adoptMonitors(std::vector<platform::X11Monitor> monitors);

    std::unique_ptr<platform::X11ScreenCapture> m_capture;
    std::unique_ptr<platform::X11Screens> m_screens;
    std::vector<platform::X11Monitor> m_monitors;
    std::shared_ptr<platform::PixelBufferPool> m_scaledPool;
};
