#pragma once

// The application's side of the updater: the silent check a little after launch, the visible check of the
// "Check for Updates…" command, the weekly statistics sent with every check, which update is on offer, the update
// button of the recording view, the update panel, the warning when this copy cannot be updated where it runs, and
// the news window for the posts the feed recommends.
//
// The updater owns the schedule and the settings (registered with the other defaults; nothing here stores over
// the user's choice). After every result, whichever check it came from, the update button shows what
// bestUpdate() says: shown and not checking, or hidden. A scheduled check that got a feed removes exactly the
// weeks of statistics it sent; a failed one keeps them for the next, and a check the user asked for clears
// nothing.
//
// Main thread only.

#include "platform/Error.h"
#include "update/MVUpdater.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class MVUpdate;
class MVUpdateFeed;
class MVUpdatePost;
class MVUpdateTrack;
class QWidget;
class XRToolbarUpdateButton;

inline const QString XRApplicationErrorDomain = QStringLiteral("XRApplicationErrorDomain");

class XRUpdateController : public QObject, public MVUpdaterDelegate
{
    Q_OBJECT
public:
    // What the controller reaches; each member left empty takes the application's own.
    struct Services {
        std::function<MVUpdater&()> updater;
        std::function<bool()> isFirstLaunch;
        std::function<bool()> isRunningOnReadOnlyVolume;
        // The folder of the read-only volume the application runs from, or empty when unknown.
        std::function<QString()> volumePath;
        // The main window when it is visible (sheets go on it), else null.
        std::function<QWidget*()> visibleMainWindow;
        std::function<XRToolbarUpdateButton*()> updateButton;
        std::function<void(const platform::Error& error, QWidget* window)> presentError;
        // The up-to-date note.
        std::function<void(const QString& message, const QString& informative, QWidget* window)> showInformation;
        // The read-only warning; true when the user chose "Move to Applications Folder".
        std::function<bool(const QString& message, const QString& informative, QWidget* window)> askToMove;
        std::function<void()> moveToApplicationsFolder;
        std::function<void(const std::shared_ptr<MVUpdate>& update, std::uint64_t numberOfUpdates, QWidget* window)> showPanel;
        std::function<void(const std::vector<std::shared_ptr<MVUpdatePost>>& posts)> showPosts;
        int launchCheckDelayMs = 5000;
        // How long a visible check keeps animating the button after its answer, so that the user sees it.
        int visibleCheckAnswerDelayMs = 1000;
    };

    explicit XRUpdateController(Services services, QObject* parent = nullptr);
    ~XRUpdateController() override;

    static XRUpdateController* sharedInstance();

    void checkForUpdateAndShowChecking(bool showChecking, bool showUpdatePanel);

    void setFeed(const std::shared_ptr<MVUpdateFeed>& feed);
    void setBestUpdate(const std::shared_ptr<MVUpdate>& update);
    std::shared_ptr<MVUpdateFeed> feed() const { return m_feed; }
    std::shared_ptr<MVUpdate> bestUpdate() const { return m_bestUpdate; }
    std::shared_ptr<MVUpdateTrack> track() const { return m_track; }

    // True when this copy cannot be updated where it runs; the user has then been told.
    bool complainIfInReadOnlyVolume();
    void showBestUpdateInPanel();
    void showToolbarUpdateItemAndShowChecking(bool checking);
    void hideToolbarUpdateItem();
    void updateButtonAction();

    // The texts of the read-only warning, for a volume folder (empty: unknown).
    static QString readOnlyVolumeMessage();
    static QString readOnlyVolumeInformativeText(const QString& volumePath);
    // The error a visible check shows for a timed-out or unconnected check; others pass unchanged.
    static platform::Error errorForVisibleCheck(const platform::Error& error);
    // The maker's site offered when the check could not reach the feed.
    static QString websiteAddress();

    // MVUpdaterDelegate
    bool implementsFeedParameters() const override { return true; }
    QVariantMap feedParametersForUpdater(MVUpdater& updater) override;
    void updaterDidCheckForUpdate(MVUpdater& updater, const std::shared_ptr<MVUpdateFeed>& feed,
                                  const platform::Error& error) override;

private:
    MVUpdater& updater() const;
    QWidget* visibleMainWindow() const;
    void checkEnded(bool showChecking, bool showUpdatePanel, const std::shared_ptr<MVUpdateFeed>& feed,
                    const platform::Error& error);
    void showButtonForBestUpdate();
    void downloadInBackgroundIfWanted();

    Services m_services;
    std::shared_ptr<MVUpdateFeed> m_feed;
    std::shared_ptr<MVUpdate> m_bestUpdate;
    std::shared_ptr<MVUpdateTrack> m_track;
    // The week keys that went with the last check's parameters.
    QList<qint64> m_sentWeekKeys;
    QPointer<XRToolbarUpdateButton> m_connectedButton;
    QMetaObject::Connection m_buttonConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
