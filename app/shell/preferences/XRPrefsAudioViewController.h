#pragma once

// The Audio pane: the loopback sink through which system audio is recorded. It installs, removes or repairs the
// block in the user's audio-server configuration that loads the sink, and re-reads the state once a second while
// it is shown, so a change made elsewhere shows without reopening the window.

#include "app/shell/preferences/XRPreferencesModule.h"

class QLabel;
class QPushButton;
class QTimer;

class XRPrefsAudioViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    static constexpr int kWatchIntervalMs = 1000;

    explicit XRPrefsAudioViewController(QWidget* parent = nullptr);

    QString identifier() const override { return QStringLiteral("AudioPreferencesModule"); }
    QString title() const override { return tr("Audio"); }
    QString imageName() const override { return QStringLiteral("Prefs_Audio"); }

    void willBeDisplayed() override;
    void willBeHidden() override;
    void setUsingWatchTimer(bool using_);
    bool isUsingWatchTimer() const { return m_watchTimer != nullptr; }
    // Reads the state now and shows it (after the pane's own buttons).
    void updateInterface();
    // Reads the state on a worker thread and shows it when it comes: the sound server's answer must never hold
    // up the window (the showing of the pane, the once-a-second poll).
    void updateInterfaceInBackground();
    bool isReadingState() const { return m_reading; }

    struct LoopbackState {
        int installState = 0;
        QString version;
        bool needsRestart = false;
        bool needsUpdate = false;
    };
    static LoopbackState readLoopbackState();

    QPushButton* installUninstallButton() const { return m_installUninstallButton; }
    QPushButton* updateButton() const { return m_updateButton; }
    QLabel* versionField() const { return m_versionField; }
    QLabel* restartLabel() const { return m_restartLabel; }
    // The last failure of an install or uninstall, shown under the buttons; empty after a success.
    QLabel* errorField() const { return m_errorField; }

protected:
    void viewDidLoad() override;

private:
    enum class MainAction { Install, Uninstall };
    void showState(const LoopbackState& state);
    void performMainAction();
    void updateAction();

    QPushButton* m_installUninstallButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QLabel* m_versionField = nullptr;
    QLabel* m_restartLabel = nullptr;
    QLabel* m_errorField = nullptr;
    QTimer* m_watchTimer = nullptr;
    MainAction m_mainAction = MainAction::Install;
    bool m_reading = false;
};
