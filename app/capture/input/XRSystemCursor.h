#pragma once

#include "app/store/model/XRCursor.h"
#include "platform/Error.h"

#include <QPoint>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {
class X11Cursor;
struct X11CursorState;
class X11Screens;
}  // namespace platform

// The system cursor as an XRCursor (image, hot spot, global rectangle, visible), read through XFixes and the
// pointer query; the stand-in for asking the platform for its current cursor. Also answers the same reading as
// a mouse-and-keyboard property dictionary (XRFrameCursor's keys), for streams that attach it to frames.
//
// Not thread-safe: one thread uses an object (it owns its own X connections).
class XRSystemCursor
{
public:
    // Null, with *error filled, without an X server or XFixes.
    static std::unique_ptr<XRSystemCursor> open(platform::Error* error);
    ~XRSystemCursor();

    // The cursor now, its rectangle in global coordinates; nothing when the server cannot be read.
    std::optional<XRCursor> currentSystemCursor();
    // The cursor at a pointer a capture read on its own connection (root coordinates), where it also heard
    // whether the server shows another cursor or changed its screens: no round trip of its own unless one did.
    std::optional<XRCursor> systemCursorAt(const QPoint& position, bool onScreen, bool imageChanged,
                                           bool screensChanged);
    // The cursor now as mouse-and-keyboard properties (positions from the primary monitor's top left, y down);
    // empty when the server cannot be read.
    QVariantMap currentMouseAndKeyboardProperties();
    // The primary monitor's height in points, as of the last reading.
    double mainDisplayHeight() const;

private:
    XRSystemCursor() = default;
    void refreshScreens();
    XRCursor cursorFromState(const platform::X11CursorState& state);

    std::unique_ptr<platform::X11Cursor> m_cursor;
    std::unique_ptr<platform::X11Screens> m_screens;
    QRect m_primaryGeometry;
    // The image of the cursor shown, made once for every reading until another cursor is shown: a frame's
    // cursor costs no copy, and the cursor files know it by the same object.
    std::shared_ptr<const platform::Image> m_image;
    qint64 m_imageKey = 0;  // the QImage's cache key the image was made from
};
