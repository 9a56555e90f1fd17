#include "platform/X11HotKeyGrabber.h"

#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <set>

namespace platform {

namespace {

constexpr quint16 kHeldModifiers = kX11ShiftMask | kX11ControlMask | kX11Mod1Mask | kX11Mod4Mask;

Error grabError(const QString& description)
{
    return Error(kApplicationErrorDomain, 0, {{NSLocalizedDescriptionKey, description}});
}

void assertMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    MV_METHOD_ASSERT(application && QThread::currentThread() == application->thread(),
                     QStringLiteral("Hot keys are used on the main thread, with a QCoreApplication"));
}

}  // namespace

X11HotKeyGrabber& X11HotKeyGrabber::shared()
{
    assertMainThread();
    // Never destroyed: the X connection closes with the process, after the event loop is gone.
    static X11HotKeyGrabber* grabber = new X11HotKeyGrabber();
    return *grabber;
}

X11HotKeyGrabber::X11HotKeyGrabber()
{
    int screenNumber = 0;
    m_connection = connectToDisplay(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        MVLog(2, "Hot keys: no X server answers on the display \"%s\"", qgetenv("DISPLAY").constData());
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data ? screens.data->root : 0;

    findLockMasks();
    requestDetectableAutoRepeat();

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

// Num Lock and Scroll Lock are whichever modifiers the server's modifier map puts their keys on.
void X11HotKeyGrabber::findLockMasks()
{
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    if (!mapping || !symbols) {
        xcb_key_symbols_free(symbols);
        return;
    }
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    auto maskOf = [&](xcb_keysym_t keysym) -> quint16 {
        XcbReply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(symbols, keysym));
        if (!keycodes)
            return 0;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t key = modifierKeys[modifier * perModifier + i];
                for (const xcb_keycode_t* k = keycodes.get(); key != 0 && *k != XCB_NO_SYMBOL; ++k) {
                    if (*k == key)
                        return static_cast<quint16>(1u << modifier);
                }
            }
        }
        return 0;
    };
    m_numLockMask = maskOf(XKB_KEY_Num_Lock);
    m_scrollLockMask = maskOf(XKB_KEY_Scroll_Lock);
    xcb_key_symbols_free(symbols);
}

// Without it, a held key sends a release before every repeated press, and a hot key would fire repeatedly.
void X11HotKeyGrabber::requestDetectableAutoRepeat()
{
    XcbReply<xcb_xkb_use_extension_reply_t> use(
        xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
    if (use && use->supported) {
        XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
        if (flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT))
            return;
    }
    MVLog(2, "Hot keys: the X server offers no detectable auto-repeat; a held hot key fires repeatedly");
}

std::vector<quint16> X11HotKeyGrabber::lockCombinations() const
{
    std::set<quint16> combinations;
    for (const quint16 caps : {quint16(0), kX11LockMask}) {
        for (const quint16 num : {quint16(0), m_numLockMask}) {
            for (const quint16 scroll : {quint16(0), m_scrollLockMask})
                combinations.insert(caps | num | scroll);
        }
    }
    return {combinations.begin(), combinations.end()};
}

bool X11HotKeyGrabber::grab(const Grab& grab, quint32 hotKeyID, Error* error)
{
    assertMainThread();
    if (!m_root || xcb_connection_has_error(m_connection))
        return fail(error, grabError(QStringLiteral("There is no X server to grab hot keys on.")));
    if (isGrabbed(grab))
        return fail(error, grabError(QStringLiteral("The hot key is already registered.")));
    if (grab.keycode < kX11KeycodeOffset || (grab.modifiers & ~kHeldModifiers))
        return fail(error, grabError(QStringLiteral("The hot key cannot be grabbed.")));

    std::vector<xcb_void_cookie_t> cookies;
    for (const quint16 locks : lockCombinations()) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | locks, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (XcbReply<xcb_generic_error_t>(xcb_request_check(m_connection, cookie)))
            refused = true;
    }
    // Checking the grabs read from the socket; events that came with the replies wait in the connection's
    // queue, where the socket notifier cannot see them.
    readEventsLater();
    if (refused) {
        // Another client holds at least one combination; give back the ones that succeeded.
        ungrabCombinations(grab);
        return fail(error, grabError(QStringLiteral("Another program holds this hot key.")));
    }
    m_grabs[{grab.keycode, grab.modifiers}] = hotKeyID;
    return true;
}

void X11HotKeyGrabber::ungrab(const Grab& grab)
{
    assertMainThread();
    const auto found = m_grabs.find({grab.keycode, grab.modifiers});
    if (found == m_grabs.end())
        return;
    const quint32 hotKeyID = found->second;
    m_grabs.erase(found);
    const auto pressed = m_pressed.find(grab.keycode);
    if (pressed != m_pressed.end() && pressed->second == hotKeyID)
        m_pressed.erase(pressed);
    ungrabCombinations(grab);
}

void X11HotKeyGrabber::ungrabCombinations(const Grab& grab)
{
    if (xcb_connection_has_error(m_connection))
        return;
    for (const quint16 locks : lockCombinations())
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | locks);
    xcb_flush(m_connection);
}

bool X11HotKeyGrabber::isGrabbed(const Grab& grab) const
{
    return m_grabs.count({grab.keycode, grab.modifiers}) != 0;
}

void X11HotKeyGrabber::setReleaseHandler(ReleaseHandler handler)
{
    assertMainThread();
    m_releaseHandler = std::move(handler);
}

void X11HotKeyGrabber::setPressHandler(ReleaseHandler handler)
{
    m_pressHandler = std::move(handler);
}

void X11HotKeyGrabber::readEventsLater()
{
    if (m_notifier)
        QMetaObject::invokeMethod(m_notifier.get(), [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11HotKeyGrabber::readEvents()
{
    while (const XcbReply<xcb_generic_event_t> owner{xcb_poll_for_event(m_connection)}) {
        const xcb_generic_event_t* event = owner.get();
        switch (event->response_type & 0x7F) {
        case XCB_KEY_PRESS: {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            handleKeyPress(press->detail, press->state);
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            handleKeyRelease(release->detail, release->state);
            break;
        }
        case 0: {
            const auto* failure = reinterpret_cast<const xcb_generic_error_t*>(event);
            MVLog(6, "Hot keys: X error %d for request %d", failure->error_code, failure->major_code);
            break;
        }
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection) && m_notifier && m_notifier->isEnabled()) {
        MVLog(1, "Hot keys: the connection to the X server broke; hot keys no longer fire");
        m_notifier->setEnabled(false);
        m_grabs.clear();
        m_pressed.clear();
    }
}

void X11HotKeyGrabber::handleKeyPress(quint8 keycode, quint16 state)
{
    const auto found = m_grabs.find({keycode, static_cast<quint16>(state & kHeldModifiers)});
    if (found == m_grabs.end())
        return;
    // With detectable auto-repeat a held key sends presses without releases: only the first one counts.
    const bool repeated = m_pressed.count(keycode) != 0;
    m_pressed[keycode] = found->second;
    if (repeated)
        return;
    if (ReleaseHandler handler = m_pressHandler)
        handler(Release{found->second, keycode, state});
}

void X11HotKeyGrabber::handleKeyRelease(quint8 keycode, quint16 state)
{
    const auto pressed = m_pressed.find(keycode);
    if (pressed == m_pressed.end())
        return;
    const Release fired{pressed->second, keycode, state};
    m_pressed.erase(pressed);
    // A copy: the handler may replace itself, or register and unregister hot keys.
    if (ReleaseHandler handler = m_releaseHandler)
        handler(fired);
}

}  // namespace platform
