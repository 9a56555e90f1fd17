#pragma once

// The five global hot keys of the application: which defaults key holds each, what each does in each state of
// the recording controller, and their registration as X11 grabs (every lock-key variant). A hot key acts on
// its press, once per press. A shortcut another program already holds is reported, never counted as
// registered.
//
// Main thread only.

#include "platform/Error.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

enum class XRHotKeyID : quint32 {
    Activation = 1,
    PauseResume = 2,
    ChangeCameraMode = 3,
    EnterScreenMarkup = 4,
    ExitScreenMarkup = 5,
};

// The defaults key of a hot key.
QString hotKeyDefaultsKey(XRHotKeyID id);

struct XRRecorderState
{
    bool awaitingDelayedStart = false;
    bool preparing = false;
    bool recording = false;
    bool paused = false;
};

enum class XRHotKeyAction {
    StopRecording,
    ShowMainWindow,
    ActivateApplication,
    PauseRecording,
    ResumeRecording,
    ChangeCameraMode,
    PostEnterScreenMarkup,
    PostExitScreenMarkup,
};

// What a press does, in order. A wait for a delayed start is told apart before preparing, which also holds
// while a start waits.
QList<XRHotKeyAction> hotKeyActions(XRHotKeyID id, const XRRecorderState& state);

class XRHotKeys
{
public:
    struct Registration
    {
        XRHotKeyID id;
        bool wanted = false;      // the defaults hold a shortcut
        bool registered = false;  // the grab holds
        platform::Error error;    // why a wanted one is not registered
    };

    // Called for each press of a registered hot key.
    using PressHandler = std::function<void(XRHotKeyID)>;

    static XRHotKeys& shared();

    void setPressHandler(PressHandler handler) { m_pressHandler = std::move(handler); }
    // Reads the five shortcuts from the defaults, releases the current grabs and grabs them again. A shortcut
    // that cannot be grabbed beeps and logs "Could not register hotkey %d"; the others are still grabbed.
    void setupHotKeys();
    const std::array<Registration, 5>& registrations() const { return m_registrations; }
    bool isRegistered(XRHotKeyID id) const;

    // Called once per hot key whose grab failed at a setupHotKeys(), with the error.
    void setFailureHandler(std::function<void(XRHotKeyID, const platform::Error&)> handler)
    {
        m_failureHandler = std::move(handler);
    }

private:
    XRHotKeys();

    PressHandler m_pressHandler;
    std::function<void(XRHotKeyID, const platform::Error&)> m_failureHandler;
    std::array<Registration, 5> m_registrations;
    std::array<std::pair<quint8, quint16>, 5> m_grabs{};
};
