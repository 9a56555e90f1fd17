#pragma once

#include "update/MVUpdate.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

// The panel that presents one available update: title, which version runs and which is available, the release
// notes, a status line with download progress, and two buttons whose meaning follows the update's state.
//
// Release notes are fetched over https (capped in size) and shown in a QTextBrowser that runs no scripts and
// loads nothing by itself; a clicked link goes to the opener (appkit::openURLInBackground) and the panel keeps
// showing the notes.
//
// Return codes: 1 the user went ahead (download in the background, install, web page, relaunch), 0 declined.
// Main thread. Each panel is shown once; shown floating or as a sheet, it deletes itself when closed.
class MVUpdatePanel : public QDialog
{
    Q_OBJECT
public:
    // What the status line and the buttons show for an update's state; the first matching row wins.
    struct UpdateState {
        bool canBeDownloaded = false;
        bool isInstalling = false;
        bool isInstalled = false;
        bool isDownloaded = false;
        bool isDownloading = false;
        double downloadProgress = 0;
    };
    struct Status {
        QString text;
        Qt::Alignment alignment = Qt::AlignLeft;
        QString installTitle;
        bool installEnabled = true;
        QString cancelTitle;
        bool cancelEnabled = true;
        bool progressShown = false;
    };
    static Status statusFor(const UpdateState& state, bool allowsDownloadingInBackground);
    static UpdateState stateOf(const MVUpdate& update);

    // A new panel (each call makes one).
    static MVUpdatePanel* panel();

    void setAppUpdate(std::shared_ptr<MVUpdate> update);
    std::shared_ptr<MVUpdate> appUpdate() const { return mUpdate; }
    void setNumberOfUpdatesAvailable(std::uint64_t count) { mNumberOfUpdatesAvailable = count; }
    std::uint64_t numberOfUpdatesAvailable() const { return mNumberOfUpdatesAvailable; }
    void setAllowsDownloadingInBackground(bool allows) { mAllowsDownloadingInBackground = allows; }
    bool allowsDownloadingInBackground() const { return mAllowsDownloadingInBackground; }

    int runModal();
    void showWindow(std::function<void(int code)> completion);
    // Window-modal on `window`; the handler hears the code when the sheet ends.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int code)> completion);
    void closeWithCode(int code);

    // Button actions.
    void install();
    void cancel();
    void skip();

    // Stand-ins for tests: the alert before "Not Now" (message, informative text), the opener of links and pages,
    // and the presentation of errors. Each defaults to the application's own.
    std::function<void(const QString& message, const QString& informative)> showAlert;
    std::function<void(const QUrl& url)> openURL;
    std::function<void(const platform::Error& error)> presentError;

    // The widgets, for tests and the application's styling.
    QLabel* titleField() const { return mTitleField; }
    QLabel* secondaryField() const { return mSecondaryField; }
    QLabel* statusField() const { return mStatusField; }
    QPushButton* installButton() const { return mInstallButton; }
    QPushButton* cancelButton() const { return mCancelButton; }
    QPushButton* skipButton() const { return mSkipButton; }
    QProgressBar* progressIndicator() const { return mProgressIndicator; }
    QTextBrowser* releaseNotesView() const { return mNotes; }

    // Release notes larger than this are not shown.
    static constexpr qint64 kMaximumReleaseNotesBytes = 2 << 20;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MVUpdatePanel();
    ~MVUpdatePanel() override;
    void willDisplay();
    void updateStatusField();
    void loadReleaseNotes(const QUrl& url);

    enum class Presentation { Modal, Floating, Sheet };
    Presentation mPresentation = Presentation::Modal;
    std::shared_ptr<MVUpdate> mUpdate;
    MVUpdate::ObserverToken mObserverToken = 0;
    std::function<void(int)> mCompletionHandler;
    std::uint64_t mNumberOfUpdatesAvailable = 0;
    bool mAllowsDownloadingInBackground = false;
    bool mClosed = false;
    std::shared_ptr<bool> mAlive;

    QLabel* mTitleField = nullptr;
    QLabel* mSecondaryField = nullptr;
    QTextBrowser* mNotes = nullptr;
    QLabel* mStatusField = nullptr;
    QProgressBar* mProgressIndicator = nullptr;
    QPushButton* mInstallButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mSkipButton = nullptr;
};
