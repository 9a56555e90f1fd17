#include "app/capture/input/XRSystemCursor.h"

#include "app/capture/input/XRFrameCursor.h"
#include "platform/X11Cursor.h"
#include "platform/X11Screens.h"

std::unique_ptr<XRSystemCursor> XRSystemCursor::open(platform::Error* error)
{
    std::unique_ptr<XRSystemCursor> result(new XRSystemCursor);
    result->m_cursor = platform::X11Cursor::open(error);
    if (!result->m_cursor)
        return nullptr;
    result->m_screens = platform::X11Screens::open(error);
    if (!result->m_screens)
        return nullptr;
    result->m_primaryGeometry = result->m_screens->primaryGeometry();
    return result;
}

XRSystemCursor::~XRSystemCursor() = default;

void XRSystemCursor::refreshScreens()
{
    if (m_screens->takeConfigurationChanged())
        m_primaryGeometry = m_screens->primaryGeometry();
}

double XRSystemCursor::mainDisplayHeight() const
{
    return m_primaryGeometry.height();
}

XRCursor XRSystemCursor::cursorFromState(const platform::X11CursorState& state)
{
    if (state.image.cacheKey() != m_imageKey) {
        m_image = state.image.isNull()
                      ? nullptr
                      : std::make_shared<const platform::Image>(platform::Image::withRepresentation(state.image));
        m_imageKey = state.image.cacheKey();
    }
    const QRectF x11Rect(state.position - state.hotspot, state.image.size());
    XRCursor cursor;
    cursor.setImage(m_image);
    cursor.setHotspot(QPointF(state.hotspot));
    cursor.setRect(platform::X11Screens::globalRectFromX11(x11Rect, m_primaryGeometry));
    cursor.setVisible(state.onScreen && !state.image.isNull());
    return cursor;
}

std::optional<XRCursor> XRSystemCursor::currentSystemCursor()
{
    refreshScreens();
    platform::X11CursorState state;
    if (!m_cursor->current(&state, nullptr))
        return std::nullopt;
    return cursorFromState(state);
}

std::optional<XRCursor> XRSystemCursor::systemCursorAt(const QPoint& position, bool onScreen, bool imageChanged,
                                                       bool screensChanged)
{
    if (screensChanged) {
        // This connection's own notices of the change are let go; the geometry is read again once.
        m_screens->takeConfigurationChanged();
        m_primaryGeometry = m_screens->primaryGeometry();
    }
    platform::X11CursorState state;
    if (!m_cursor->currentAt(position, onScreen, imageChanged, &state, nullptr))
        return std::nullopt;
    return cursorFromState(state);
}

QVariantMap XRSystemCursor::currentMouseAndKeyboardProperties()
{
    refreshScreens();
    platform::X11CursorState state;
    if (!m_cursor->current(&state, nullptr))
        return {};
    const QPointF position = platform::X11Screens::displayPointFromX11(QPointF(state.position), m_primaryGeometry);
    return {
        {MouseAndKeyboardPropertiesKeyCursorReference, XRFrameCursor::cursorReference(state.image, state.hotspot)},
        {MouseAndKeyboardPropertiesKeyCursorVisible, state.onScreen && !state.image.isNull()},
        {MouseAndKeyboardPropertiesKeyCursorPositionX, position.x()},
        {MouseAndKeyboardPropertiesKeyCursorPositionY, position.y()},
    };
}
