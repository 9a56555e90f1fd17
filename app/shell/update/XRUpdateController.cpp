#include "app/shell/update/XRUpdateController.h"

#include "app/shell/XRController.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/statistics/XRUsageStatistics.h"
#include "app/shell/support/XRShellStrings.h"
#include "app/shell/update/PLUpdatePostWindowController.h"
#include "app/shell/window/XRToolbarUpdateButton.h"
#include "app/shell/window/XRWindowController.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/URLTransfer.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateAppMover.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateTrack.h"
#include "update/ui/MVUpdatePanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

#ifndef TESSARO_WEBSITE_URL
#define TESSARO_WEBSITE_URL "https://tessaro.org/"
#endif

namespace {

XRUpdateController* gShared = nullptr;

bool isOffline(const platform::Error& error)
{
    if (error.domain() == platform::NSURLErrorDomain)
        return error.code() == platform::kURLErrorTimedOut || error.code() == platform::kURLErrorNotConnectedToInternet;
    const std::optional<platform::Error> underlying = error.underlyingError();
    return underlying && isOffline(*underlying);
}

QWidget* mainWindowIfVisible()
{
    QWidget* window = XRWindowController::sharedInstance().window();
    return window && window->isVisible() ? window : nullptr;
}

void showInformationSheet(const QString& message, const QString& informative, QWidget* window)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tessaro"), message, QMessageBox::Ok, window);
    box->setInformativeText(informative);
    box->setObjectName(QStringLiteral("upToDate"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

bool askToMoveModally(const QString& message, const QString& informative, QWidget* window)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tessaro"), message, QMessageBox::NoButton, window);
    box.setInformativeText(informative);
    box.setObjectName(QStringLiteral("cannotUpdateHere"));
    QPushButton* move = box.addButton(shellString(QStringLiteral("Move to Applications Folder")), QMessageBox::AcceptRole);
    box.addButton(shellString(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    return box.clickedButton() == move;
}

}  // namespace

XRUpdateController* XRUpdateController::sharedInstance()
{
    return gShared;
}

XRUpdateController::XRUpdateController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    Services& s = m_services;
    if (!s.updater)
        s.updater = []() -> MVUpdater& { return MVUpdater::sharedUpdater(); };
    if (!s.isFirstLaunch)
        s.isFirstLaunch = [] { return XRController::sharedInstance() && XRController::sharedInstance()->isFirstLaunch(); };
    if (!s.isRunningOnReadOnlyVolume)
        s.isRunningOnReadOnlyVolume = [] { return MVUpdateHost::host().isRunningOnReadOnlyVolume(); };
    if (!s.volumePath)
        s.volumePath = [] {
            const QString bundle = MVUpdateHost::host().hasBundle() ? MVUpdateHost::host().bundlePath()
                                                                    : QCoreApplication::applicationDirPath();
            const QStorageInfo storage(bundle);
            return storage.isValid() ? storage.rootPath() : QString();
        };
    if (!s.visibleMainWindow)
        s.visibleMainWindow = mainWindowIfVisible;
    if (!s.updateButton)
        s.updateButton = [] { return XRWindowController::sharedInstance().toolbarUpdateButton(); };
    if (!s.presentError)
        s.presentError = [](const platform::Error& error, QWidget* window) { XRErrorPresenter::presentError(error, window); };
    if (!s.showInformation)
        s.showInformation = showInformationSheet;
    if (!s.askToMove)
        s.askToMove = askToMoveModally;
    if (!s.moveToApplicationsFolder)
        s.moveToApplicationsFolder = [] { MVUpdateAppMover::moveToApplicationsFolderWithoutAsking(); };
    if (!s.showPanel)
        s.showPanel = [](const std::shared_ptr<MVUpdate>& update, std::uint64_t count, QWidget* window) {
            MVUpdatePanel* panel = MVUpdatePanel::panel();
            panel->setAllowsDownloadingInBackground(true);
            panel->setAppUpdate(update);
            panel->setNumberOfUpdatesAvailable(count);
            if (window)
                panel->beginSheetModalForWindow(window, [](int) {});
            else
                panel->showWindow([](int) {});
        };
    if (!s.showPosts)
        s.showPosts = [](const std::vector<std::shared_ptr<MVUpdatePost>>& posts) {
            auto* window = new PLUpdatePostWindowController;
            window->setPosts(posts);
            window->showWindow();
        };

    if (!gShared)
        gShared = this;
    updater().setDelegate(this);
    // Automatic checks, their interval and the system profile are the user's settings, registered with the
    // other defaults: nothing is stored over them here, and the check after launch is one of the automatic ones.
    if (s.isRunningOnReadOnlyVolume() || !updater().automaticallyChecksForUpdates())
        return;
    QTimer::singleShot(s.launchCheckDelayMs, this, [this] { checkForUpdateAndShowChecking(false, false); });
}

XRUpdateController::~XRUpdateController()
{
    *m_alive = false;
    if (updater().delegate() == this)
        updater().setDelegate(nullptr);
    if (gShared == this)
        gShared = nullptr;
}

MVUpdater& XRUpdateController::updater() const
{
    return m_services.updater();
}

QWidget* XRUpdateController::visibleMainWindow() const
{
    return m_services.visibleMainWindow();
}

QString XRUpdateController::websiteAddress()
{
    return QStringLiteral(TESSARO_WEBSITE_URL);
}

platform::Error XRUpdateController::errorForVisibleCheck(const platform::Error& error)
{
    if (!isOffline(error))
        return error;
    const QString suggestion = shellString(QStringLiteral("Check your connection and try again."))
                               + QStringLiteral("\n\n")
                               + shellString(QStringLiteral("You can also download the latest version of Tessaro from %1."))
                                     .arg(websiteAddress());
    return platform::Error(
        XRApplicationErrorDomain, 0,
        {{platform::NSLocalizedDescriptionKey,
          shellString(QStringLiteral("Tessaro cannot check for updates because you are not connected to the internet."))},
         {platform::NSLocalizedRecoverySuggestionErrorKey, suggestion},
         {platform::NSUnderlyingErrorKey, QVariant::fromValue(error)}});
}

void XRUpdateController::checkForUpdateAndShowChecking(bool showChecking, bool showUpdatePanel)
{
    if (m_services.isRunningOnReadOnlyVolume()) {
        complainIfInReadOnlyVolume();
        return;
    }
    if (showChecking)
        showToolbarUpdateItemAndShowChecking(true);
    std::weak_ptr<bool> alive = m_alive;
    const int answerDelayMs = showChecking ? m_services.visibleCheckAnswerDelayMs : 0;
    // The handler runs on the thread of the feed's request; everything after it runs on the main thread, and
    // the pause that lets the animation be seen is a timer, not a sleep on a pool thread.
    updater().checkForUpdate([this, alive, showChecking, showUpdatePanel, answerDelayMs](
                                 const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error) {
        platform::DispatchQueue::main().async([this, alive, showChecking, showUpdatePanel, answerDelayMs, feed, error] {
            const auto living = alive.lock();
            if (!living || !*living)
                return;
            QTimer::singleShot(answerDelayMs, this, [this, showChecking, showUpdatePanel, feed, error] {
                checkEnded(showChecking, showUpdatePanel, feed, error);
            });
        });
    });
}

void XRUpdateController::checkEnded(bool showChecking, bool showUpdatePanel, const std::shared_ptr<MVUpdateFeed>& feed,
                                    const platform::Error& error)
{
    if (!error.isNull()) {
        m_services.presentError(showChecking ? errorForVisibleCheck(error) : error, visibleMainWindow());
        showButtonForBestUpdate();
        return;
    }
    if (!feed) {
        showButtonForBestUpdate();
        return;
    }
    setFeed(feed);
    // The running check may have been another one's (a visible check joins a scheduled one): the button follows
    // what is on offer now, whatever changed.
    showButtonForBestUpdate();
    if (!showUpdatePanel)
        return;
    if (m_bestUpdate)
        showBestUpdateInPanel();
    else
        m_services.showInformation(shellString(QStringLiteral("Tessaro is up to date.")),
                                   shellString(QStringLiteral("You are running the latest version of Tessaro.")),
                                   visibleMainWindow());
}

QVariantMap XRUpdateController::feedParametersForUpdater(MVUpdater&)
{
    QVariantMap parameters;
    m_sentWeekKeys.clear();
    if (const std::optional<QString> json = XRUsageStatistics::pastWeeklyStatsJSON()) {
        parameters.insert(XRUsageStatistics::kWeeklyStatsKey, *json);
        m_sentWeekKeys = XRUsageStatistics::weekKeysOfJSON(*json);
    }
    return parameters;
}

void XRUpdateController::updaterDidCheckForUpdate(MVUpdater&, const std::shared_ptr<MVUpdateFeed>& feed,
                                                  const platform::Error& error)
{
    // Only weeks the feed received go; weeks that became past since, or that a failed check never delivered,
    // wait for the next scheduled check.
    if (error.isNull() && feed) {
        XRUsageStatistics::removeWeeks(m_sentWeekKeys);
        m_sentWeekKeys.clear();
    }
    std::weak_ptr<bool> alive = m_alive;
    platform::DispatchQueue::main().async([this, alive, feed, error] {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        setFeed(error.isNull() ? feed : nullptr);
        showButtonForBestUpdate();
    });
}

void XRUpdateController::setFeed(const std::shared_ptr<MVUpdateFeed>& feed)
{
    m_feed = feed;
    m_track = feed ? feed->releaseTracks().value(QStringLiteral("release")) : nullptr;
    const std::shared_ptr<MVUpdate> recommended = m_track ? m_track->recommendedUpdate() : nullptr;
    const bool same = recommended == m_bestUpdate || (recommended && m_bestUpdate && *recommended == *m_bestUpdate);
    if (!same)
        setBestUpdate(recommended);
    if (!m_track || m_services.isFirstLaunch())
        return;
    const std::vector<std::shared_ptr<MVUpdatePost>> posts = m_track->recommendedPosts();
    if (posts.empty())
        return;
    m_services.showPosts(posts);
    m_track->updatePostsCheckInfoToHandlePosts(posts);
}

void XRUpdateController::setBestUpdate(const std::shared_ptr<MVUpdate>& update)
{
    m_bestUpdate = update;
    showButtonForBestUpdate();
    downloadInBackgroundIfWanted();
}

void XRUpdateController::downloadInBackgroundIfWanted()
{
    const std::shared_ptr<MVUpdate> update = m_bestUpdate;
    if (!update || !updater().automaticallyDownloadsUpdates() || update->isDownloaded() || update->isDownloading()
        || !update->canBeDownloaded())
        return;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive, update] {
        update->downloadWithProgress({}, [this, alive](const platform::Error& error) {
            const auto living = alive.lock();
            if (!living || !*living || error.isNull())
                return;
            platform::Error withMail = error;
            withMail.setUserInfoValue(QStringLiteral("email"), true);
            m_services.presentError(withMail, visibleMainWindow());
        });
    });
}

void XRUpdateController::showButtonForBestUpdate()
{
    if (m_bestUpdate)
        showToolbarUpdateItemAndShowChecking(false);
    else
        hideToolbarUpdateItem();
}

void XRUpdateController::showToolbarUpdateItemAndShowChecking(bool checking)
{
    XRToolbarUpdateButton* button = m_services.updateButton();
    if (!button)
        return;
    if (m_connectedButton != button || !m_buttonConnection) {
        QObject::disconnect(m_buttonConnection);
        m_connectedButton = button;
        m_buttonConnection = connect(button, &QAbstractButton::clicked, this, [this] {
            // While checking the button has no action.
            if (m_connectedButton && !m_connectedButton->isChecking())
                updateButtonAction();
        });
    }
    button->setVisible(true);
    button->setChecking(checking);
}

void XRUpdateController::hideToolbarUpdateItem()
{
    XRToolbarUpdateButton* button = m_services.updateButton();
    if (!button)
        return;
    button->setChecking(false);
    button->setVisible(false);
}

void XRUpdateController::updateButtonAction()
{
    if (complainIfInReadOnlyVolume() || !m_bestUpdate)
        return;
    m_services.showPanel(m_bestUpdate, m_feed ? m_feed->updates().size() : 0, visibleMainWindow());
}

void XRUpdateController::showBestUpdateInPanel()
{
    if (!m_bestUpdate)
        return;
    m_services.showPanel(m_bestUpdate, m_feed ? m_feed->updates().size() : 0, visibleMainWindow());
}

QString XRUpdateController::readOnlyVolumeMessage()
{
    return shellString(QStringLiteral("Tessaro is in a read-only volume and cannot be updated."));
}

QString XRUpdateController::readOnlyVolumeInformativeText(const QString& volumePath)
{
    const QString name = QFileInfo(QDir::cleanPath(volumePath)).fileName();
    const QString volume = name.isEmpty() ? QString() : QStringLiteral(" named \"%1\"").arg(name);
    return shellString(QStringLiteral("This copy of Tessaro is in a read-only volume%1. Copy Tessaro out of the read-only "
                                      "volume into your Applications folder, and then relaunch Tessaro from there."))
        .arg(volume);
}

bool XRUpdateController::complainIfInReadOnlyVolume()
{
    // A translocated copy does not exist here: only the read-only volume is told.
    if (!m_services.isRunningOnReadOnlyVolume())
        return false;
    if (m_services.askToMove(readOnlyVolumeMessage(), readOnlyVolumeInformativeText(m_services.volumePath()),
                             visibleMainWindow()))
        m_services.moveToApplicationsFolder();
    return true;
}
