#pragma once

// The application object: turns the global hot keys into recording commands, keeps Qt's own key handling
// away from a focused shortcut picker, and ends the process on an exception that reached the event loop,
// after logging it, so that the crash report is offered at the next start.
//
// Main thread only.

#include "app/shell/hotkeys/XRHotKeys.h"

#include <QApplication>

#include <functional>

// A widget with this property set to true takes every key at ShortcutOverride, before any menu shortcut.
inline constexpr char XRShortcutPickerProperty[] = "XRShortcutPicker";

class XRApplication : public QApplication
{
    Q_OBJECT
public:
    // What the hot keys act on; the defaults reach the recording controller, the main window and the bus.
    struct HotKeyServices
    {
        HotKeyServices();
        std::function<XRRecorderState()> state;
        std::function<void(XRHotKeyAction)> perform;
    };

    XRApplication(int& argc, char** argv);
    ~XRApplication() override;

    static XRApplication* instance();
    void setHotKeyServices(HotKeyServices services) { m_hotKeys = std::move(services); }

    // (Re)registers the five hot keys from the defaults; the preferences call it after a shortcut changed.
    void setupHotKeys();
    void activationHotKey();
    void pauseResumeHotKey();
    void changeCameraModeHotKey();
    void enterScreenMarkupHotKey();
    void exitScreenMarkupHotKey();

    // On X11 (or XWayland) the X server records the input for us; on native Wayland nothing does.
    static bool hasPermissionToMonitorEvents();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void hotKeyPressed(XRHotKeyID id);

    HotKeyServices m_hotKeys;
    bool m_toldAboutHeldHotKey = false;
};
