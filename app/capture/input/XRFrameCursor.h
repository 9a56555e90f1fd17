#pragma once

#include "app/store/model/XRCursor.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class XRCursorSource;

// The key under which a frame's capture carries its mouse-and-keyboard properties, and the entries read from it.
// The strings are the platform's attachment keys, kept as they are.
inline const QString MouseAndKeyboardPropertiesKey =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers");
// A QVariantMap {"image": QImage, "hotspot": QPointF}: the cursor on screen (see XRFrameCursor::cursorReference).
inline const QString MouseAndKeyboardPropertiesKeyCursorReference =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_reference");
inline const QString MouseAndKeyboardPropertiesKeyCursorVisible =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_visible");
// The hot spot in points from the top left of the main display, y down.
inline const QString MouseAndKeyboardPropertiesKeyCursorPositionX =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_position_x");
inline const QString MouseAndKeyboardPropertiesKeyCursorPositionY =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_position_y");
// Optional: 1.0 when absent.
inline const QString MouseAndKeyboardPropertiesKeyCursorScale =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_scale");
// Optional: false when absent.
inline const QString MouseAndKeyboardPropertiesKeyCursorIsInFrameBuffer =
    QStringLiteral("com.apple.cmio.buffer_attachment.mouse_and_keyboard_modifiers.cursor_is_drawn_in_frame_buffer");

// Where a frame's cursor comes from: the frame's own mouse-and-keyboard properties when they hold a usable
// cursor, else the cursor source's sample nearest to the frame's host time.
namespace XRFrameCursor {

// The value stored under MouseAndKeyboardPropertiesKeyCursorReference.
QVariant cursorReference(const QImage& image, QPoint hotspot);

// The frame's cursor relative to `globalCaptureRect`, or nothing when neither the properties nor the source
// have one. `mainDisplayHeight` is the main display's height in points, for the flip of the property position.
// Thread-safe as long as `source` is (it is).
std::optional<XRCursor> cursorForFrame(const QVariantMap& mouseAndKeyboardProperties, std::uint64_t hostTime,
                                       const QRectF& globalCaptureRect, XRCursorSource* source,
                                       double mainDisplayHeight);

}  // namespace XRFrameCursor
