#pragma once

// The application delegate: the launch steps in their order, the first activation, the quit rules (held while
// exports or a recording run), the menus and their actions, recording packages and links handed to the
// application, and the consent question for links.
//
// Main thread only.

#include "app/shell/url/XRURLScheme.h"
#include "appkit/ActionRouter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMenu;
class QMenuBar;
class QMessageBox;

class XRController : public QObject, public appkit::ActionValidator
{
    Q_OBJECT
public:
    // The windows and services of other parts that the delegate opens; each does nothing until it lands.
    struct Hooks
    {
        std::function<void()> showAbout;
        std::function<void()> showPreferences;
        std::function<void(bool tour)> showWelcome;  // the welcome pages, or the tour
        std::function<bool()> welcomeTourIsSupported;
        std::function<bool()> welcomeNeedsToShowAtLaunch;
        std::function<bool()> welcomeIsShowing;
        std::function<void()> checkForUpdate;
        std::function<void()> showExports;
        std::function<void()> moveToApplicationsFolderIfNecessary;
        // Crash reports of the application and of the export process, offered at the first activation.
        std::function<void()> offerCrashReports;
        // Puts away an area selection on screen as its Cancel button would; nothing when none is shown.
        std::function<void()> cancelAreaSelection;
    };
    static void setHooks(Hooks hooks);
    static Hooks& hooks();

    static XRController* sharedInstance();
    XRController();
    ~XRController() override;

    // The application's support folder name: its bundle identifier.
    static QString applicationSupportFolderName();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    bool isFirstLaunch() const { return m_isFirstLaunch; }

    // Quits now, or later once exports were confirmed and a recording has ended. Replies once.
    void requestQuit();
    // A quit nobody can be asked about (a termination signal): the area selection is put away, a recording is
    // stopped and finished first, exports are not waited for.
    void quitWithoutAsking();

    // What a second launch, a browser or the file manager handed over.
    void openURIs(const QStringList& uris);
    void activateDesktopAction(const QString& action);
    bool openFile(const QString& path);
    // The automation programs' command; the reply also goes to the pasteboard named by the bundle identifier.
    void handleAutomationURL(const QString& url, std::function<void(bool ok, const QString& text)> reply);

    bool validateAction(const QByteArray& action, QAction* item) override;
    QMenuBar* buildMenuBar(QMenuBar* bar);

    // Moves the log of the last run aside and starts this run's ("Tessaro Log.log" in the logs folder).
    static void rotateApplicationLog();
    static QString applicationLogPath();
    static QString previousApplicationLogPath();

public slots:
    void showWindow(QObject* sender = nullptr);
    void showMovies(QObject* sender = nullptr);
    void showRecord(QObject* sender = nullptr);
    void showAbout(QObject* sender = nullptr);
    void showPreferences(QObject* sender = nullptr);
    void showExports(QObject* sender = nullptr);
    void checkForUpdate(QObject* sender = nullptr);
    void showWelcome(QObject* sender = nullptr);
    void showTour(QObject* sender = nullptr);
    void askAQuestion(QObject* sender = nullptr);
    void sendFeedback(QObject* sender = nullptr);
    void recordMovie(QObject* sender = nullptr);
    void startRecording(QObject* sender = nullptr);
    void stopRecording(QObject* sender = nullptr);
    void pauseResumeRecording(QObject* sender = nullptr);
    void debugResponderChain(QObject* sender = nullptr);
    void terminate(QObject* sender = nullptr);

private:
    void replyToQuit(bool quit);
    void stopRecordingThenQuit();
    void askLinkConsent(const QString& what, std::function<void(XRLinkConsent)> answer);
    void writeReplyToPasteboard(const QVariantMap& reply, std::function<void(bool ok, const QString& text)> done);
    void applySettings();
    void checkMoviesFolder();

    bool m_isFirstActivation = true;
    bool m_isFirstLaunch = false;
    bool m_quitPending = false;
    bool m_quitWithoutAsking = false;  // a signal's quit: no window may hold it back
    QPointer<QMenu> m_debugMenu;
    QPointer<QAction> m_tourItem;
    QPointer<QAction> m_recordItem;
    QString m_desktopLogPath;
};
