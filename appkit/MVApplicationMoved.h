#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Watches the running application's install folder: when it is moved or renamed while the application runs, an
// alert offers to quit (or to quit and relaunch from the new place through the relauncher "MVAppRelaunch"), or
// to continue. The folder is followed through an O_PATH descriptor, so its current path is known wherever it
// went; inotify reports the move. The watch lasts as long as the object. Main thread only.

namespace appkit {

struct ApplicationMovedAlert
{
    QString messageText;
    QString informativeText;
    QStringList buttons;  // the first quits or relaunches; a second continues
};

class MVApplicationMoved : public QObject
{
    Q_OBJECT
public:
    using TerminationHandler = std::function<void()>;
    // Shows the alert and answers the index of the button chosen.
    using AlertPresenter = std::function<int(const ApplicationMovedAlert&)>;

    // Null when the folder cannot be opened or watched. `installFolder` empty means the application's own folder;
    // the relauncher is "MVAppRelaunch" in it.
    static std::unique_ptr<MVApplicationMoved> watchForApplicationMoving(TerminationHandler handler,
                                                                         const QString& installFolder = QString());
    ~MVApplicationMoved() override;

    bool allowRelaunch() const { return m_allowRelaunch; }
    void setAllowRelaunch(bool allow) { m_allowRelaunch = allow; }
    bool allowContinue() const { return m_allowContinue; }
    void setAllowContinue(bool allow) { m_allowContinue = allow; }
    QString localizedMessageText() const;
    void setLocalizedMessageText(const QString& text) { m_messageText = text; }
    QString localizedInformativeText() const;
    void setLocalizedInformativeText(const QString& text) { m_informativeText = text; }
    void setAlertPresenter(AlertPresenter presenter) { m_presenter = std::move(presenter); }

    QString launchPath() const { return m_launchPath; }
    // Where the folder is now; empty when it was deleted.
    QString currentPath() const;
    ApplicationMovedAlert alertContent() const;
    void checkForApplicationBeingMoved();
    // Starts the relauncher as a direct child with this process's id and the folder's new path, without waiting
    // for it.
    bool relaunchAfterTermination();

private:
    MVApplicationMoved(TerminationHandler handler, QString folder, int folderFd, int notifyFd);
    void readEvents();
    void watchParent();

    TerminationHandler m_handler;
    AlertPresenter m_presenter;
    QString m_launchPath;
    int m_folderFd = -1;
    int m_notifyFd = -1;
    int m_parentWatch = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_allowRelaunch = false;
    bool m_allowContinue = true;
    QString m_messageText;
    QString m_informativeText;
};

}  // namespace appkit
