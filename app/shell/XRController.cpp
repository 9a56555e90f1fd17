#include "app/shell/XRController.h"

#include "feedback/MVFeedbackReport.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/support/XRExportUserNotification.h"
#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/shell/XRApplication.h"
#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/status/XRAuxiliaryApplications.h"
#include "app/shell/status/XRStatusItem.h"
#include "app/shell/support/XRAppearance.h"
#include "app/shell/support/XRShellStrings.h"
#include "app/shell/support/XRX11Window.h"
#include "app/shell/url/XRURLParsing.h"
#include "app/shell/window/XRMainWindow.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/options/MVShortcut.h"
#include "appkit/MVResponderChainWindowController.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/NamedPasteboard.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

XRController* gShared = nullptr;

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

XRRecordingController& recorder()
{
    return XRRecordingController::sharedInstance();
}

QString desktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return folder.isEmpty() ? QDir(platform::homeFolder()).filePath(QStringLiteral("Desktop")) : folder;
}

QKeySequence sequenceOf(const QString& key)
{
    const auto shortcut = MVShortcut::shortcutFromDictionary(defaults().valueForKey(key).toMap());
    if (!shortcut)
        return QKeySequence();
    QString text;
    const quint64 m = shortcut->modifiers();
    if (m & 0x100000) text += QStringLiteral("Meta+");
    if (m & 0x40000) text += QStringLiteral("Ctrl+");
    if (m & 0x80000) text += QStringLiteral("Alt+");
    if (m & 0x20000) text += QStringLiteral("Shift+");
    return QKeySequence(text + shortcut->characters().toUpper());
}

}  // namespace

XRController::Hooks& XRController::hooks()
{
    static Hooks hooks;
    return hooks;
}

void XRController::setHooks(Hooks value)
{
    hooks() = std::move(value);
}

XRController* XRController::sharedInstance()
{
    return gShared;
}

XRController::XRController()
{
    gShared = this;
    appkit::ActionRouter::setApplicationDelegate(this);
    // A click on an export's notice opens the exported file.
    XRExportUserNotification::setActivationHandler([](const QVariantMap& userInfo) {
        const QString path = userInfo.value(QStringLiteral("movieFilePath")).toString();
        if (!path.isEmpty() && QFileInfo::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    XRURLScheme::shared().setConsentQuestion(
        [this](const QString& what, std::function<void(XRLinkConsent)> answer) { askLinkConsent(what, std::move(answer)); });
}

XRController::~XRController()
{
    if (gShared == this)
        gShared = nullptr;
}

QString XRController::applicationSupportFolderName()
{
    return platform::mainBundleIdentifier();
}

QString XRController::applicationLogPath()
{
    return QDir(platform::userLogsFolder()).filePath(QStringLiteral("Tessaro Log.log"));
}

QString XRController::previousApplicationLogPath()
{
    return QDir(platform::userLogsFolder()).filePath(QStringLiteral("Previous Tessaro Log.log"));
}

void XRController::rotateApplicationLog()
{
    QDir().mkpath(platform::userLogsFolder());
    // The log of a run that crashed stays the previous log until its crash report was sent or declined: a later
    // run's log, younger than the waiting crash log, is dropped instead of pushing it out.
    const QString waitingCrash = MVFeedbackReport::latestCrashLogFileForApplicationNamed(
        MVFeedbackReport::executableName(platform::mainBundleInfo()));
    const bool crashWaits = !waitingCrash.isEmpty() && QFileInfo::exists(previousApplicationLogPath())
                            && QFileInfo(applicationLogPath()).lastModified() > QFileInfo(waitingCrash).lastModified();
    if (crashWaits) {
        QFile::remove(applicationLogPath());
    } else if (QFileInfo::exists(applicationLogPath())) {
        QFile::remove(previousApplicationLogPath());
        QFile::rename(applicationLogPath(), previousApplicationLogPath());
    }
    MVLogStartWritingToFile(applicationLogPath(), 5, kMVLogFileDurable);
}

void XRController::applySettings()
{
    auto apply = [this] {
        applyApplicationAppearance(defaults().integerForKey(QStringLiteral("appearance")));
        platform::NotificationCenter::defaultCenter().post(NSApplicationEffectiveAppearanceDidChangeNotificationName);
        const qint64 debugLogging = defaults().integerForKey(QStringLiteral("debugLogging"));
        QString wanted = m_desktopLogPath;
        if (debugLogging == 0) {
            MVLogSetLevel(kMVLogLevelWarning);
            wanted.clear();
        } else if (debugLogging == 1 || debugLogging == 2) {
            MVLogSetLevel(debugLogging == 1 ? kMVLogLevelInfo : kMVLogLevelDetail);
            wanted = QDir(desktopFolder()).filePath(QStringLiteral("Tessaro Log.txt"));
        }
        if (wanted != m_desktopLogPath) {
            if (!m_desktopLogPath.isEmpty())
                MVLogStopWritingToFile(m_desktopLogPath);
            m_desktopLogPath = wanted;
            if (!wanted.isEmpty()) {
                MVLogStartWritingToFile(wanted, -2, 0);
                MVLog(kMVLogLevelInfo, "Tessaro %s",
                      qUtf8Printable(platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")).toString()));
            }
        }
    };
    apply();
    for (const char* key : {"appearance", "debugLogging"})
        defaults().addObserverForKey(QLatin1String(key), [this, apply](const QString&, const QVariant&) {
            QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
        });
}

void XRController::applicationWillFinishLaunching()
{
    rotateApplicationLog();
    platform::DistributedNotificationCenter::defaultCenter().post(
        platform::kApplicationBundleIdentifier + QStringLiteral(".launched"),
        {{QStringLiteral("pid"), QCoreApplication::applicationPid()}});
    applySettings();

    // The support folder of an old version moves to the new name once.
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString oldFolder = QDir(support).filePath(QStringLiteral("Tessaro 2.0"));
    const QString newFolder = QDir(support).filePath(applicationSupportFolderName());
    if (QFileInfo::exists(oldFolder) && !QFileInfo::exists(newFolder) && !QDir().rename(oldFolder, newFolder))
        MVLog(kMVLogLevelError, "Error when renaming preview's app support folder: %s", qUtf8Printable(oldFolder));
    if (QDir::cleanPath(defaults().stringForKey(QStringLiteral("moviesFolderPath")))
        == QDir::cleanPath(QDir(oldFolder).filePath(QStringLiteral("Movies"))))
        defaults().setValue(QStringLiteral("moviesFolderPath"), XRCapturedMovieManager::defaultMoviesFolder());

    XRStatusItem::sharedStatusItem();
    // No dock here: "accessory" keeps the window out of the task bar, and the windows float above others.
    const bool showInDock = defaults().boolForKey(QStringLiteral("showInDock"));
    QWidget* window = XRWindowController::sharedInstance().window();
    x11window::setSkipTaskbar(window, !showInDock);
    if (!showInDock) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    platform::NotificationCenter::defaultCenter().addObserver(XRRecordingDidEndNotification, nullptr, [this](const platform::Notification&) {
        if (m_quitPending)
            QMetaObject::invokeMethod(this, [this] { replyToQuit(true); }, Qt::QueuedConnection);
    });
    MVLog(kMVLogLevelInfo, "XRApplication.hasPermissionToMonitorEvents at launch: %s",
          XRApplication::hasPermissionToMonitorEvents() ? "yes" : "no");

    // The audio-output restorer, if this build carries it.
    const QString buddy = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plaudiobuddy"));
    if (QFileInfo(buddy).isExecutable() && !QProcess::startDetached(buddy, {QString::number(QCoreApplication::applicationPid())}))
        MVLog(kMVLogLevelError, "Exception launching plaudiobuddy: %s", "it did not start");
}

void XRController::applicationDidFinishLaunching()
{
    if (hooks().moveToApplicationsFolderIfNecessary)
        hooks().moveToApplicationsFolderIfNecessary();
    if (m_debugMenu)
        m_debugMenu->menuAction()->setVisible(defaults().boolForKey(QStringLiteral("SHOW_DEBUG_MENU")));

    const bool launchedBefore = !defaults().valueForKey(QStringLiteral("applicationVersionAtLastLaunch")).isNull()
                                || !defaults().valueForKey(MVUpdatePrefLastUpdateCheckDateKey).isNull();
    m_isFirstLaunch = !launchedBefore;
    defaults().setValue(QStringLiteral("applicationVersionAtLastLaunch"),
                        platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")));

    const bool tourSupported = hooks().welcomeTourIsSupported && hooks().welcomeTourIsSupported();
    if (!tourSupported && m_tourItem)
        m_tourItem->setVisible(false);
    if (tourSupported && (!launchedBefore || (hooks().welcomeNeedsToShowAtLaunch && hooks().welcomeNeedsToShowAtLaunch())))
        showWelcome();
    else if (defaults().boolForKey(QStringLiteral("showMainWindowWhenLaunched"))
             && !XRWindowController::sharedInstance().window()->isVisible())
        XRWindowController::sharedInstance().showWindow();

    checkMoviesFolder();
    // Phones on a cable are offered as cameras only while their hub is watched, for the life of the process.
    RemoteCameraDeviceManager::shared().startListeningForDevices();
    XRCapturedMovieManager::sharedInstance();
}

void XRController::checkMoviesFolder()
{
    const QString folder = XRCapturedMovieManager::moviesFolder(defaults());
    if (folder == XRCapturedMovieManager::defaultMoviesFolder() || QFileInfo::exists(folder))
        return;
    // A disk that is not mounted yet must not lose the user's choice: this run uses the default folder, the
    // stored path stays.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments += {QStringLiteral("-moviesFolderPath"), XRCapturedMovieManager::defaultMoviesFolder()};
    defaults().setArguments(arguments);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessaro"), shellString(QStringLiteral("XRMoviesFolderDoesNotExistTitle")),
                    QMessageBox::Ok);
    box.setInformativeText(shellString(QStringLiteral("XRMoviesFolderDoesNotExistMessage")).arg(folder));
    QTimer::singleShot(0, &box, [&box] { box.raise(); });
    box.exec();
}

void XRController::applicationDidBecomeActive()
{
    const bool first = m_isFirstActivation;
    m_isFirstActivation = false;
    bool mayShow = !(hooks().welcomeIsShowing && hooks().welcomeIsShowing());
    if (first)
        mayShow = mayShow && defaults().boolForKey(QStringLiteral("showMainWindowWhenLaunched"));
    if (QApplication::activeModalWidget())
        mayShow = false;
    if (mayShow && !recorder().isPreparingToRecord() && !recorder().isRecording()
        && !XRWindowController::sharedInstance().window()->isVisible())
        XRWindowController::sharedInstance().showWindow();
    if (first && hooks().offerCrashReports)
        hooks().offerCrashReports();
}

// ---------------------------------------------------------------------------------------------------------------
// Quit

void XRController::requestQuit()
{
    if (m_quitPending)
        return;
    if (XRExportManager::sharedInstance()->numberOfMoviesBeingExported() != 0) {
        m_quitPending = true;
        QWidget* window = XRWindowController::sharedInstance().window();
        auto* box = new QMessageBox(window->isVisible() ? window : nullptr);
        box->setIcon(QMessageBox::Warning);
        box->setText(shellString(QStringLiteral("XRConfirmToQuitDuringCompressionTitle")));
        box->setInformativeText(shellString(QStringLiteral("XRConfirmToQuitDuringCompressionMessage")));
        QPushButton* dontQuit = box->addButton(shellString(QStringLiteral("XRDontQuit")), QMessageBox::RejectRole);
        box->addButton(shellString(QStringLiteral("XRQuit")), QMessageBox::AcceptRole);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this, box, dontQuit] {
            const bool quit = box->clickedButton() != dontQuit;
            box->deleteLater();
            m_quitPending = false;
            if (!quit)
                return;
            if (recorder().isRecording())
                stopRecordingThenQuit();
            else
                replyToQuit(true);
        });
        box->open();
        return;
    }
    if (recorder().isRecording()) {
        stopRecordingThenQuit();
        return;
    }
    replyToQuit(true);
}

void XRController::quitWithoutAsking()
{
    m_quitWithoutAsking = true;
    if (hooks().cancelAreaSelection)
        hooks().cancelAreaSelection();
    if (recorder().isRecording()) {
        stopRecordingThenQuit();
        return;
    }
    // Set up but not started (a selection about to show, a delayed start): nothing to keep.
    recorder().abandonPreparation();
    replyToQuit(true);
}

void XRController::stopRecordingThenQuit()
{
    m_quitPending = true;
    recorder().stopRecording();
    // Every ending is announced; should none come, the quit still happens.
    QTimer::singleShot(30000, this, [this] {
        if (m_quitPending)
            replyToQuit(true);
    });
}

void XRController::replyToQuit(bool quit)
{
    m_quitPending = false;
    if (!quit)
        return;
    // The quit goes ahead exactly once.
    static bool quitting = false;
    if (quitting)
        return;
    quitting = true;
    XRAuxiliaryApplications::shared().terminateAll();
    QFile::remove(applicationLogPath());
    QFile::remove(previousApplicationLogPath());
    // Qt's quit asks every window to close first and gives up when one refuses (a panel that only hides); a signal
    // leaves no one to answer such a window, so its quit ends the event loop itself.
    if (m_quitWithoutAsking)
        QCoreApplication::exit(0);
    else
        QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------------------------
// Links, packages, desktop actions

void XRController::writeReplyToPasteboard(const QVariantMap& reply, std::function<void(bool, const QString&)> done)
{
    const QString text = replyText(reply);
    platform::Error error;
    const bool written = platform::NamedPasteboard(platform::kApplicationBundleIdentifier).setString(text, &error);
    if (!written)
        MVLog(kMVLogLevelError, "Could not write the reply: %s", qUtf8Printable(error.description()));
    if (done)
        done(written, written ? text : error.localizedDescription());
}

void XRController::handleAutomationURL(const QString& url, std::function<void(bool ok, const QString& text)> reply)
{
    if (!parseTessaroURL(url) || !isKnownCommand(parseTessaroURL(url)->command)) {
        reply(false, QStringLiteral("Tessaro does not know this command."));
        return;
    }
    XRURLScheme::shared().handleURL(url, XRURLOrigin::Automation, [this, reply](const QVariantMap& value) {
        writeReplyToPasteboard(value, reply);
    });
}

void XRController::askLinkConsent(const QString& what, std::function<void(XRLinkConsent)> answer)
{
    QWidget* window = XRWindowController::sharedInstance().window();
    auto* box = new QMessageBox(window->isVisible() ? window : nullptr);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Allow Link?"));
    box->setText(what);
    box->setInformativeText(QStringLiteral("Allow links from other programs to do this?"));
    // Each answer has its key (Alt and the underlined letter), as buttons of this desktop do.
    QPushButton* dont = box->addButton(QStringLiteral("&Don\u2019t Allow"), QMessageBox::RejectRole);
    QPushButton* once = box->addButton(QStringLiteral("Allow &Once"), QMessageBox::AcceptRole);
    QPushButton* always = box->addButton(QStringLiteral("&Always Allow"), QMessageBox::AcceptRole);
    box->setDefaultButton(dont);
    box->setEscapeButton(dont);
    box->setObjectName(QStringLiteral("linkConsent"));
    connect(box, &QMessageBox::finished, this, [box, once, always, answer] {
        QAbstractButton* clicked = box->clickedButton();
        box->deleteLater();
        answer(clicked == always ? XRLinkConsent::AlwaysAllow : clicked == once ? XRLinkConsent::AllowOnce : XRLinkConsent::DontAllow);
    });
    box->show();
    box->raise();
    box->activateWindow();
    x11window::activate(box);
}

void XRController::openURIs(const QStringList& uris)
{
    for (const QString& uri : uris) {
        if (isTessaroURLString(uri)) {
            XRURLScheme::shared().handleURL(uri, XRURLOrigin::Link,
                                            [this](const QVariantMap& reply) { writeReplyToPasteboard(reply, nullptr); });
            continue;
        }
        const QUrl url(uri);
        const QString path = url.isLocalFile() ? url.toLocalFile() : (QDir::isAbsolutePath(uri) ? uri : QString());
        if (!path.isEmpty())
            openFile(path);
    }
}

bool XRController::openFile(const QString& path)
{
    XRWindowController::sharedInstance().displayMovies();
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovieManager::sharedInstance().trackCapturedMovieAtPath(path);
    if (!movie) {
        QApplication::beep();
        return false;
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("XRDidOpenCapturedMovie"), nullptr,
                                                       {{QStringLiteral("movie"), QVariant::fromValue(movie)}});
    return true;
}

void XRController::activateDesktopAction(const QString& action)
{
    if (action == QLatin1String("record")) {
        if (recorder().isRecording() || recorder().isAwaitingDelayedRecordingStart())
            recorder().stopRecording();
        else
            recorder().startRecording();
    } else if (action == QLatin1String("pause")) {
        pauseResumeRecording();
    } else if (action == QLatin1String("quit")) {
        requestQuit();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Menus and actions

QMenuBar* XRController::buildMenuBar(QMenuBar* bar)
{
    auto add = [](QMenu* menu, const QString& title, const QByteArray& action, const QKeySequence& key = {}) {
        QAction* item = menu->addAction(title);
        if (!key.isEmpty())
            item->setShortcut(key);
        appkit::ActionRouter::bindAction(item, action);
        return item;
    };
    QMenu* app = bar->addMenu(QStringLiteral("&Tessaro"));
    add(app, shellString(QStringLiteral("XRAboutMenuItemTitle")), "showAbout");
    add(app, QStringLiteral("Check for Updates\u2026"), "checkForUpdate");
    app->addSeparator();
    add(app, shellString(QStringLiteral("XRPreferencesMenuItemTitle")), "showPreferences", QKeySequence(QStringLiteral("Ctrl+,")));
    app->addSeparator();
    add(app, shellString(QStringLiteral("XRQuitTessaroMenuItemTitle")), "terminate", QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* recording = bar->addMenu(QStringLiteral("&Recording"));
    m_recordItem = add(recording, shellString(QStringLiteral("XRStartRecordingMenuItemTitle")), "recordMovie",
                       QKeySequence(QStringLiteral("Ctrl+R")));
    add(recording, QStringLiteral("Pause or Resume Recording"), "pauseResumeRecording");
    connect(recording, &QMenu::aboutToShow, recording, [recording] { appkit::ActionRouter::validateMenu(recording); });

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    add(window, QStringLiteral("Record"), "showRecord", QKeySequence(QStringLiteral("Ctrl+1")));
    add(window, QStringLiteral("Movies"), "showMovies", QKeySequence(QStringLiteral("Ctrl+2")));
    add(window, QStringLiteral("Exports"), "showExports");

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Welcome to Tessaro"), "showWelcome");
    m_tourItem = add(help, QStringLiteral("Tessaro Tour"), "showTour");
    help->addSeparator();
    add(help, QStringLiteral("Ask a Question\u2026"), "askAQuestion");
    add(help, QStringLiteral("Send Feedback\u2026"), "sendFeedback");

    m_debugMenu = bar->addMenu(QStringLiteral("Debug"));
    add(m_debugMenu, QStringLiteral("Responder Chain"), "debugResponderChain");
    m_debugMenu->menuAction()->setVisible(defaults().boolForKey(QStringLiteral("SHOW_DEBUG_MENU")));
    return bar;
}

bool XRController::validateAction(const QByteArray& action, QAction* item)
{
    if (action == "recordMovie" && item)
        item->setText(shellString(recorder().isRecording() ? QStringLiteral("XRStopRecordingMenuItemTitle")
                                                           : QStringLiteral("XRStartRecordingMenuItemTitle")));
    return true;
}

void XRController::showWindow(QObject*) { XRWindowController::sharedInstance().showWindow(); }
void XRController::showMovies(QObject*) { XRWindowController::sharedInstance().displayMovies(); }
void XRController::showRecord(QObject*) { XRWindowController::sharedInstance().displayRecord(); }
void XRController::showAbout(QObject*) { if (hooks().showAbout) hooks().showAbout(); }
void XRController::showPreferences(QObject*) { if (hooks().showPreferences) hooks().showPreferences(); }
void XRController::showExports(QObject*) { if (hooks().showExports) hooks().showExports(); }
void XRController::checkForUpdate(QObject*) { if (hooks().checkForUpdate) hooks().checkForUpdate(); }
void XRController::showWelcome(QObject*) { if (hooks().showWelcome) hooks().showWelcome(false); }
void XRController::showTour(QObject*) { if (hooks().showWelcome) hooks().showWelcome(true); }
void XRController::askAQuestion(QObject*) { XRErrorPresenter::composeMail(QStringLiteral("Tessaro Question"), QString()); }
void XRController::sendFeedback(QObject*) { XRErrorPresenter::composeMail(QStringLiteral("Tessaro Feedback"), QString()); }
void XRController::startRecording(QObject*) { recorder().startRecording(); }
void XRController::stopRecording(QObject*) { recorder().stopRecording(); }
void XRController::terminate(QObject*) { requestQuit(); }

void XRController::pauseResumeRecording(QObject*)
{
    if (recorder().isPaused())
        recorder().resumeRecording();
    else
        recorder().pauseRecording();
}

void XRController::debugResponderChain(QObject*)
{
    appkit::MVResponderChainWindowController::sharedInstance()->showWindow();
}

void XRController::recordMovie(QObject*)
{
    if (recorder().isRecording()) {
        recorder().stopRecording();
        return;
    }
    const bool camera = defaults().boolForKey(QStringLiteral("recordCameraInput"));
    const bool microphone = defaults().boolForKey(QStringLiteral("recordMicrophoneInput"));
    const QString cameraID = defaults().stringForKey(QStringLiteral("chosenCameraDevice"));
    QString name;
    if (camera && !cameraID.isEmpty() && !XRRecordingController::doesCameraExistWithDeviceUID(cameraID, &name)) {
        XRRecordingController::showErrorForDisconnectedCameraNamed(defaults().stringForKey(QStringLiteral("chosenCameraDeviceName")), cameraID);
        return;
    }
    const QString micID = defaults().stringForKey(QStringLiteral("chosenMicrophoneDevice"));
    if (microphone && !micID.isEmpty() && !XRRecordingController::doesMicrophoneExistWithDeviceUID(micID, &name)) {
        XRRecordingController::showErrorForDisconnectedMicrophoneNamed(defaults().stringForKey(QStringLiteral("chosenMicrophoneDeviceName")), micID);
        return;
    }
    if (camera && !microphone && defaults().boolForKey(QStringLiteral("warnIfNoMicRecordedWhenCameraRecorded"))) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessaro"),
                        QStringLiteral("Are you sure you don't want to record a microphone?"), QMessageBox::NoButton);
        box.setInformativeText(QStringLiteral("You've chosen to record video from a camera, but have not chosen a "
                                              "microphone to record audio from."));
        auto* suppress = new QCheckBox(QStringLiteral("Do not show this message again"));
        box.setCheckBox(suppress);
        box.addButton(QStringLiteral("Continue Anyway"), QMessageBox::AcceptRole);
        QPushButton* back = box.addButton(QStringLiteral("Go Back"), QMessageBox::RejectRole);
        box.exec();
        defaults().setValue(QStringLiteral("warnIfNoMicRecordedWhenCameraRecorded"), !suppress->isChecked());
        if (box.clickedButton() == back)
            return;
    }
    recorder().startRecording();
}
