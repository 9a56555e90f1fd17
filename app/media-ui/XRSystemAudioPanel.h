#pragma once

// The panel in which the user installs, updates, repairs or removes the loopback sink's configuration. It
// refreshes itself once a second while shown, so changes made elsewhere show without notice. Main thread.

#include <QDialog>

#include <functional>

namespace appkit {
class MVSimpleColoredView;
}
class QLabel;
class QPushButton;
class QTimer;

class XRSystemAudioPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kOK = 1;
    static constexpr int kRestart = 1001;
    // -1 uninstall, 0 install, 1 update, 2 fix.
    enum ExtensionAction : qint64 { kUninstall = -1, kInstall = 0, kUpdate = 1, kFix = 2 };

    static XRSystemAudioPanel* systemAudioPanel(QWidget* parent = nullptr);

    int runModal();
    // Shows the panel window-modal on the parent's window, filled and refreshing; it deletes itself when it ends
    // and hands its code (kOK or kRestart) to the handler, which may be empty.
    void beginSheetModalForWindow(std::function<void(int code)> handler);
    void updateInterface();
    void setUsingWatchTimer(bool on);
    void extensionAction();
    void ok();
    void restart();

    qint64 currentExtensionAction() const { return m_extensionAction; }
    QLabel* extensionInstalledField() const { return m_extensionInstalledField; }
    QLabel* extensionVersionField() const { return m_extensionVersionField; }
    QPushButton* extensionButton() const { return m_extensionButton; }
    appkit::MVSimpleColoredView* boxView() const { return m_boxView; }

private:
    explicit XRSystemAudioPanel(QWidget* parent);
    void finish(int code);

    appkit::MVSimpleColoredView* m_boxView = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_restartButton = nullptr;
    QLabel* m_extensionInstalledField = nullptr;
    QLabel* m_extensionVersionField = nullptr;
    QPushButton* m_extensionButton = nullptr;
    QTimer* m_watchTimer = nullptr;
    qint64 m_extensionAction = kInstall;
};
