#include "app/shell/hotkeys/XRHotKeys.h"

#include "app/store/options/MVShortcut.h"
#include "platform/Bundle.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11HotKeyGrabber.h"

#include <QApplication>

QString hotKeyDefaultsKey(XRHotKeyID id)
{
    switch (id) {
    case XRHotKeyID::Activation: return QStringLiteral("activationShortcut");
    case XRHotKeyID::PauseResume: return QStringLiteral("pauseResumeShortcut");
    case XRHotKeyID::ChangeCameraMode: return QStringLiteral("changeCameraModeShortcut");
    case XRHotKeyID::EnterScreenMarkup: return QStringLiteral("enterScreenMarkupShortcut");
    case XRHotKeyID::ExitScreenMarkup: return QStringLiteral("exitScreenMarkupShortcut");
    }
    return QString();
}

QList<XRHotKeyAction> hotKeyActions(XRHotKeyID id, const XRRecorderState& state)
{
    using A = XRHotKeyAction;
    switch (id) {
    case XRHotKeyID::Activation:
        if (state.awaitingDelayedStart)
            return {A::StopRecording, A::ShowMainWindow, A::ActivateApplication};
        if (state.preparing)
            return {};
        if (state.recording)
            return {A::StopRecording, A::ActivateApplication};
        return {A::ShowMainWindow, A::ActivateApplication};
    case XRHotKeyID::PauseResume:
        if (state.awaitingDelayedStart || state.preparing || !state.recording)
            return {};
        return {state.paused ? A::ResumeRecording : A::PauseRecording};
    case XRHotKeyID::ChangeCameraMode: return {A::ChangeCameraMode};
    case XRHotKeyID::EnterScreenMarkup: return {A::PostEnterScreenMarkup};
    case XRHotKeyID::ExitScreenMarkup: return {A::PostExitScreenMarkup};
    }
    return {};
}

XRHotKeys& XRHotKeys::shared()
{
    static XRHotKeys* keys = new XRHotKeys;
    return *keys;
}

XRHotKeys::XRHotKeys()
{
    for (quint32 i = 0; i < 5; ++i)
        m_registrations[i].id = static_cast<XRHotKeyID>(i + 1);
}

bool XRHotKeys::isRegistered(XRHotKeyID id) const
{
    return m_registrations[static_cast<quint32>(id) - 1].registered;
}

void XRHotKeys::setupHotKeys()
{
    platform::X11HotKeyGrabber& grabber = platform::X11HotKeyGrabber::shared();
    grabber.setPressHandler([this](const platform::X11HotKeyGrabber::Release& press) {
        if (press.hotKeyID >= 1 && press.hotKeyID <= 5 && m_pressHandler)
            m_pressHandler(static_cast<XRHotKeyID>(press.hotKeyID));
    });
    for (std::size_t i = 0; i < 5; ++i) {
        if (m_registrations[i].registered)
            grabber.ungrab({m_grabs[i].first, m_grabs[i].second});
        m_registrations[i].registered = false;
        m_registrations[i].wanted = false;
        m_registrations[i].error = platform::Error();
    }
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    for (std::size_t i = 0; i < 5; ++i) {
        Registration& registration = m_registrations[i];
        const auto shortcut =
            MVShortcut::shortcutFromDictionary(defaults.valueForKey(hotKeyDefaultsKey(registration.id)).toMap());
        if (!shortcut)
            continue;
        registration.wanted = true;
        const std::optional<quint8> keycode = platform::keycodes::x11KeycodeFromVirtualKeyCode(shortcut->keyCode());
        platform::Error error;
        bool ok = false;
        if (!keycode) {
            error = platform::Error(platform::kApplicationErrorDomain, -1,
                                    {{platform::NSLocalizedDescriptionKey,
                                      QStringLiteral("This keyboard has no key for the shortcut.")}});
        } else {
            m_grabs[i] = {*keycode, platform::keycodes::x11ModifiersFromModifierFlags(shortcut->modifiers())};
            ok = grabber.grab({m_grabs[i].first, m_grabs[i].second}, static_cast<quint32>(registration.id), &error);
        }
        registration.registered = ok;
        if (!ok) {
            registration.error = error;
            QApplication::beep();
            MVLog(kMVLogLevelError, "Could not register hotkey %u: %s", static_cast<quint32>(registration.id),
                  qUtf8Printable(error.localizedDescription()));
            if (m_failureHandler)
                m_failureHandler(registration.id, error);
        }
    }
}
