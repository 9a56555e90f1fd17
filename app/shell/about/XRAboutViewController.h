#pragma once

// The content of the About window: the application's icon, version and rights notice, buttons for the release
// notes, the licence, the acknowledgements and the tour, and the debug-logging choice, which shows only when the
// window is opened with Alt held or "debugLogging" is 3 or more.

#include "app/shell/window/XRViewController.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

class XRAboutViewController : public XRViewController
{
    Q_OBJECT

public:
    static inline const QString kDebugLoggingKey = QStringLiteral("debugLogging");
    static inline const QString kLicenceAddress = QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html");

    // The keys held as the window is shown; empty: the keyboard's state.
    static void setModifierSource(std::function<Qt::KeyboardModifiers()> source);
    // "Version 1.0 (1.0)".
    static QString versionText();
    static bool showsDebugLogging(Qt::KeyboardModifiers held, qint64 debugLogging);

    explicit XRAboutViewController(QObject* parent = nullptr);

    void willBeDisplayedInWindow(QWidget* window, double fullSizeContentToolbarHeight) override;
    void showReleaseNotes();
    void showEULA();
    void showAcknowledgements();
    void showTour();

    QLabel* versionField() const { return m_versionField; }
    QLabel* copyrightField() const { return m_copyrightField; }
    QLabel* debugLoggingLabel() const { return m_debugLoggingLabel; }
    QComboBox* debugLoggingPopup() const { return m_debugLoggingPopup; }
    QPushButton* tourButton() const { return m_tourButton; }

protected:
    QWidget* makeView() override;

private:
    QLabel* m_versionField = nullptr;
    QLabel* m_copyrightField = nullptr;
    QLabel* m_debugLoggingLabel = nullptr;
    QComboBox* m_debugLoggingPopup = nullptr;
    QPushButton* m_releaseNotesButton = nullptr;
    QPushButton* m_eulaButton = nullptr;
    QPushButton* m_acknowledgementsButton = nullptr;
    QPushButton* m_tourButton = nullptr;
};
