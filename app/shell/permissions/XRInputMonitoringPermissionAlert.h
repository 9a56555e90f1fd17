#pragma once

// The alert that asks for the permission to watch keyboard events, which showing key presses in a recording
// needs. Trust comes from the input monitor: an X server records its input for us, so in X11 and XWayland
// sessions the alert never runs. A native Wayland session lets no program watch the keyboard and has no setting
// that grants it, so the alert only explains that and offers to stop asking; should trust arrive while it is
// shown (polled every 0.5 s), it turns into a confirmation. Main thread.

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>


class XRInputMonitoringPermissionAlert
{
public:
    static inline const QString kWarnKey = QStringLiteral("warnIfKeyboardEventsWontBeRecorded");
    static constexpr int kPollIntervalMs = 500;

    enum class Phase { Question, Finished };

    // Where trust comes from; empty: the input monitor.
    static void setTrustSource(std::function<bool()> source);
    static bool isTrusted();
    static bool shouldDisplayAlert();
    // The alerts the callers show: both allow the check box that stops the warning. The recording controller
    // shows fullAlert() before a recording when shouldDisplayAlert() answers true and goes on when runModal()
    // returns true; the recording view's permission button shows one without the check box.
    static std::unique_ptr<XRInputMonitoringPermissionAlert> fullAlert();
    static std::unique_ptr<XRInputMonitoringPermissionAlert> briefAlert();

    XRInputMonitoringPermissionAlert();
    ~XRInputMonitoringPermissionAlert();

    bool allowSuppression() const { return m_allowSuppression; }
    void setAllowSuppression(bool allow) { m_allowSuppression = allow; }

    // Runs until the button ends it; true (the only button ends it). `whileShown` runs once the alert is up, for
    // callers that drive it.
    bool runModal(std::function<void(XRInputMonitoringPermissionAlert&)> whileShown = {});

    Phase phase() const { return m_phase; }
    QMessageBox* alert() const { return m_alert; }
    QCheckBox* suppressionCheckbox() const { return m_suppression; }
    QPushButton* firstButton() const { return m_firstButton; }
    // The poll's step, public so tests can take it without waiting.
    void timerCheckIfStillNeeded();

private:
    void setupPhaseOneAlert();
    void setupFinishedAlert();

    QPointer<QMessageBox> m_alert;
    QPointer<QCheckBox> m_suppression;
    QPointer<QPushButton> m_firstButton;
    bool m_lastShouldDisplay = true;
    bool m_brief = false;
    bool m_allowSuppression = false;
    Phase m_phase = Phase::Question;
};
