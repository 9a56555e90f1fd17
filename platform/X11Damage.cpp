#include "platform/X11Damage.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

std::unique_ptr<X11Damage> X11Damage::open(Error* error, const Watches& watches)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(error);
    if (!connection)
        return nullptr;
    const int firstEvent = connection->firstEvent(&xcb_damage_id);
    if (firstEvent < 0) {
        fail(error, X11Connection::makeError(kX11ErrorExtensionMissing,
                                             QStringLiteral("The X server has no DAMAGE extension.")));
        return nullptr;
    }
    xcb_connection_t* c = connection->handle();
    const XcbReply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!version) {
        fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                             QStringLiteral("The X server did not answer the DAMAGE version query.")));
        return nullptr;
    }
    std::unique_ptr<X11Damage> damage(new X11Damage);
    damage->m_damageFirstEvent = firstEvent;
    damage->m_damage = xcb_generate_id(c);
    // Raw rectangles: one event per drawing, with nothing to acknowledge, so the server never waits for us.
    const xcb_void_cookie_t cookie = xcb_damage_create_checked(c, damage->m_damage, connection->root(),
                                                               XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    if (const XcbReply<xcb_generic_error_t> failure{xcb_request_check(c, cookie)}) {
        fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                             QStringLiteral("The X server refused to report damage.")));
        return nullptr;
    }
    damage->m_watchesPointer = watches.pointer;
    if (watches.cursorImage) {
        damage->m_xfixesFirstEvent = connection->firstEvent(&xcb_xfixes_id);
        if (damage->m_xfixesFirstEvent >= 0) {
            XcbReply<xcb_xfixes_query_version_reply_t>(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            xcb_xfixes_select_cursor_input(c, connection->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        }
    }
    if (watches.screenLayout) {
        damage->m_randrFirstEvent = connection->firstEvent(&xcb_randr_id);
        if (damage->m_randrFirstEvent >= 0) {
            XcbReply<xcb_randr_query_version_reply_t>(
                xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
            xcb_randr_select_input(c, connection->root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
    }
    xcb_flush(c);
    damage->m_connection = std::move(connection);
    return damage;
}

X11Damage::~X11Damage()
{
    if (m_connection && m_damage) {
        xcb_damage_destroy(m_connection->handle(), m_damage);
        xcb_flush(m_connection->handle());
    }
}

bool X11Damage::isAvailable()
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(nullptr);
    return connection && connection->firstEvent(&xcb_damage_id) >= 0;
}

bool X11Damage::takeDamage(const QRect& x11Rect, std::vector<QRect>* changed)
{
    if (changed)
        changed->clear();
    xcb_connection_t* c = m_connection->handle();
    // A round trip: every event the server generated before answering is in our queue afterwards. Asking for
    // the pointer makes it one that a capture needs anyway.
    if (m_watchesPointer) {
        const XcbReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, m_connection->root()), nullptr));
        m_pointer.known = pointer != nullptr;
        if (pointer) {
            m_pointer.position = QPoint(pointer->root_x, pointer->root_y);
            m_pointer.onScreen = pointer->same_screen;
        }
    } else {
        XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    if (m_connection->hasError()) {
        m_cursorImageChanged = m_screenLayoutChanged = true;
        if (changed)
            changed->push_back(x11Rect);
        return true;
    }
    bool damaged = false;
    QRect bounds;
    // Only the reply's read touched the socket: what it brought is queued, and nothing came after the reply
    // that this call must see.
    while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(c)}) {
        const int type = event->response_type & 0x7f;
        if (m_xfixesFirstEvent >= 0 && type == m_xfixesFirstEvent + XCB_XFIXES_CURSOR_NOTIFY)
            m_cursorImageChanged = true;
        if (m_randrFirstEvent >= 0 && (type == m_randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY
                                       || type == m_randrFirstEvent + XCB_RANDR_NOTIFY))
            m_screenLayoutChanged = true;
        if (type != m_damageFirstEvent + XCB_DAMAGE_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
        const QRect area = QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height) & x11Rect;
        if (area.isEmpty())
            continue;
        damaged = true;
        bounds |= area;
        if (!changed || changed->size() > kMaxChangedRects)
            continue;
        // Drawings often repeat or nest (a glyph inside the line redrawn a moment later): keep the outer one.
        if (std::any_of(changed->begin(), changed->end(), [&](const QRect& kept) { return kept.contains(area); }))
            continue;
        std::erase_if(*changed, [&](const QRect& kept) { return area.contains(kept); });
        changed->push_back(area);
    }
    if (changed && changed->size() > kMaxChangedRects)
        *changed = {bounds};
    return damaged;
}

}  // namespace platform
