#include "platform/X11KeyboardLayout.h"

#include "platform/Bundle.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/X11Connection.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdarg>

namespace platform {

namespace {

Error layoutError(const QString& description)
{
    return Error(kApplicationErrorDomain, 0, {{NSLocalizedDescriptionKey, description}});
}

struct ContextFree
{
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree
{
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateFree
{
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct ConnectionFree
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

void logToOurLog(xkb_context*, xkb_log_level, const char* format, va_list arguments)
{
    // The failures that matter come back as errors; the library's own lines are detail.
    MVLogString(6, QStringLiteral("xkbcommon: ") + QString::vasprintf(format, arguments).trimmed());
}

std::unique_ptr<xkb_context, ContextFree> newContext(xkb_context_flags flags = XKB_CONTEXT_NO_FLAGS)
{
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(flags));
    if (context)
        xkb_context_set_log_fn(context.get(), logToOurLog);
    return context;
}

// A dead key shows the accent it would put on the next letter.
char32_t spacingAccentOfDeadKey(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_dead_grave: return U'\u0060';
    case XKB_KEY_dead_acute: return U'\u00B4';
    case XKB_KEY_dead_circumflex: return U'\u005E';
    case XKB_KEY_dead_tilde: return U'\u007E';
    case XKB_KEY_dead_macron: return U'\u00AF';
    case XKB_KEY_dead_breve: return U'\u02D8';
    case XKB_KEY_dead_abovedot: return U'\u02D9';
    case XKB_KEY_dead_diaeresis: return U'\u00A8';
    case XKB_KEY_dead_abovering: return U'\u02DA';
    case XKB_KEY_dead_doubleacute: return U'\u02DD';
    case XKB_KEY_dead_caron: return U'\u02C7';
    case XKB_KEY_dead_cedilla: return U'\u00B8';
    case XKB_KEY_dead_ogonek: return U'\u02DB';
    default: return 0;
    }
}

quint32 modMask(xkb_keymap* keymap, const char* name)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID || index >= 32 ? 0 : (1u << index);
}

}  // namespace

X11KeyboardLayout::X11KeyboardLayout(xkb_context* context, xkb_keymap* keymap, quint32 group)
    : m_context(context)
    , m_keymap(keymap)
    , m_group(group)
    , m_shiftMask(modMask(keymap, XKB_MOD_NAME_SHIFT))
    , m_lockMask(modMask(keymap, XKB_MOD_NAME_CAPS))
    , m_controlMask(modMask(keymap, XKB_MOD_NAME_CTRL))
    , m_mod1Mask(modMask(keymap, XKB_MOD_NAME_ALT))
    , m_mod2Mask(modMask(keymap, XKB_MOD_NAME_NUM))
    , m_mod4Mask(modMask(keymap, XKB_MOD_NAME_LOGO))
    , m_state(xkb_state_new(keymap))
{
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::shared_ptr<X11KeyboardLayout> X11KeyboardLayout::make(xkb_context* context, xkb_keymap* keymap, quint32 group,
                                                           Error* error)
{
    std::shared_ptr<X11KeyboardLayout> layout(new X11KeyboardLayout(context, keymap, group));
    if (!layout->m_state) {
        fail(error, layoutError(QStringLiteral("The keyboard library is out of memory.")));
        return nullptr;
    }
    return layout;
}

std::shared_ptr<X11KeyboardLayout> X11KeyboardLayout::fromServer(Error* error)
{
    int screen = 0;
    std::unique_ptr<xcb_connection_t, ConnectionFree> connection(connectToDisplay(nullptr, &screen));
    if (xcb_connection_has_error(connection.get())) {
        fail(error, layoutError(QStringLiteral("No X server answers on the display \"%1\".")
                                    .arg(qEnvironmentVariable("DISPLAY"))));
        return nullptr;
    }
    if (!xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, nullptr, nullptr)) {
        fail(error, layoutError(QStringLiteral("The X server has no keyboard extension.")));
        return nullptr;
    }
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
    auto context = newContext();
    if (device < 0 || !context) {
        fail(error, layoutError(QStringLiteral("The X server reports no core keyboard.")));
        return nullptr;
    }
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        fail(error, layoutError(QStringLiteral("The X server's keymap cannot be read.")));
        return nullptr;
    }
    // Of a keymap with several layouts (groups), the one in use now is the user's current layout.
    std::unique_ptr<xkb_state, StateFree> state(
        xkb_x11_state_new_from_device(keymap.get(), connection.get(), device));
    const quint32 group = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    return make(context.release(), keymap.release(), group, error);
}

std::shared_ptr<X11KeyboardLayout> X11KeyboardLayout::fromNames(const QString& layout, const QString& variant,
                                                                 Error* error)
{
    // Named layouts mean exactly what they say; only the default layout heeds the XKB_DEFAULT_* variables.
    auto context = newContext(layout.isEmpty() ? XKB_CONTEXT_NO_FLAGS : XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) {
        fail(error, layoutError(QStringLiteral("The keyboard library cannot start.")));
        return nullptr;
    }
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names{};
    names.layout = layout.isEmpty() ? nullptr : layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        fail(error, layoutError(QStringLiteral("The keyboard layout \"%1\" (variant \"%2\") cannot be compiled.")
                                    .arg(layout, variant)));
        return nullptr;
    }
    return make(context.release(), keymap.release(), 0, error);
}

std::shared_ptr<X11KeyboardLayout> X11KeyboardLayout::captureCurrent(Error* error)
{
    Error serverError;
    if (auto layout = fromServer(&serverError))
        return layout;
    MVLog(5, "Keyboard layout: %s; using the default layout", qUtf8Printable(serverError.localizedDescription()));
    return fromNames(QString(), QString(), error);
}

QString X11KeyboardLayout::name() const
{
    const char* name = xkb_keymap_layout_get_name(m_keymap, m_group);
    return name ? QString::fromUtf8(name) : QString();
}

std::optional<QString> X11KeyboardLayout::translate(quint64 virtualKeyCode, quint32 keyTranslationState) const
{
    const std::optional<quint8> keycode = keycodes::x11KeycodeFromVirtualKeyCode(virtualKeyCode);
    if (!keycode)
        return std::nullopt;

    // Held modifiers are "depressed"; caps lock and Num Lock are locks. Num Lock stays on so that keypad keys
    // give digits, as the platform's keypads always do.
    quint32 depressed = 0;
    if (keyTranslationState & kKeyTranslationShift)
        depressed |= m_shiftMask;
    if (keyTranslationState & kKeyTranslationControl)
        depressed |= m_controlMask;
    if (keyTranslationState & kKeyTranslationOption)
        depressed |= m_mod1Mask;
    if (keyTranslationState & kKeyTranslationCommand)
        depressed |= m_mod4Mask;
    quint32 locked = m_mod2Mask;
    if (keyTranslationState & kKeyTranslationCapsLock)
        locked |= m_lockMask;

    std::u32string units;
    {
        std::lock_guard lock(m_translateLock);
        xkb_state_update_mask(m_state, depressed, 0, locked, 0, 0, m_group);
        const xkb_keysym_t* keysyms = nullptr;
        // The keysyms without the control transformation that xkb_state_key_get_utf8() would apply.
        const int count = xkb_state_key_get_syms(m_state, *keycode, &keysyms);
        for (int i = 0; i < count; ++i) {
            char32_t unit = xkb_keysym_to_utf32(keysyms[i]);
            if (unit == 0)
                unit = spacingAccentOfDeadKey(keysyms[i]);
            if (unit != 0)
                units.push_back(unit);
        }
    }
    return QString::fromUcs4(units.data(), static_cast<qsizetype>(units.size()));
}

}  // namespace platform
