#include "foundation/MVHotKey.h"

#include "platform/KeyCodes.h"

#include <QStringList>

namespace {

// The id the next successful registration takes. Main thread only, like registration itself.
quint32 MVHotKeyNextHotKeyID = 1;

}  // namespace

MVHotKey::MVHotKey(quint64 keyCode, quint64 modifierFlags, Handler handler)
    : m_handler(std::move(handler))
    , m_keyCode(keyCode)
    , m_modifierFlags(modifierFlags)
{
}

MVHotKey::~MVHotKey()
{
    if (m_hotKeyRef)
        unregisterHotKey();
}

bool MVHotKey::registerHotKey()
{
    const std::optional<quint8> keycode = platform::keycodes::x11KeycodeFromVirtualKeyCode(m_keyCode);
    if (!keycode)
        return false;
    const platform::X11HotKeyGrabber::Grab grab{*keycode,
                                                platform::keycodes::x11ModifiersFromModifierFlags(m_modifierFlags)};
    if (!platform::X11HotKeyGrabber::shared().grab(grab, MVHotKeyNextHotKeyID, nullptr))
        return false;
    m_hotKeyRef = grab;
    m_hotKeyID = MVHotKeyNextHotKeyID++;
    return true;
}

void MVHotKey::unregisterHotKey()
{
    if (!m_hotKeyRef)
        return;
    platform::X11HotKeyGrabber::shared().ungrab(*m_hotKeyRef);
    m_hotKeyRef.reset();
}

void MVHotKey::invokeWithEvent(const KeyEvent& event)
{
    if (m_handler)
        m_handler(*this, event);
}

bool MVHotKey::operator==(const MVHotKey& other) const
{
    return m_keyCode == other.m_keyCode && m_modifierFlags == other.m_modifierFlags;
}

QString MVHotKey::description() const
{
    static constexpr std::pair<quint64, const char*> kFlagNames[] = {
        {platform::kModifierFlagControl, "NSEventModifierFlagControl"},
        {platform::kModifierFlagCommand, "NSEventModifierFlagCommand"},
        {platform::kModifierFlagShift, "NSEventModifierFlagShift"},
        {platform::kModifierFlagOption, "NSEventModifierFlagOption"},
    };
    QStringList names;
    for (const auto& [flag, name] : kFlagNames) {
        if (m_modifierFlags & flag)
            names.append(QLatin1String(name));
    }
    const QString flags = names.isEmpty() ? QStringLiteral("ERROR: No valid flags")
                                          : QStringLiteral("(%1)").arg(names.join(QStringLiteral(" | ")));
    const QString object = QStringLiteral("<MVHotKey: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    return QStringLiteral("%1\n\t(key: %2\n\tflags: %3)").arg(object).arg(m_keyCode).arg(flags);
}
