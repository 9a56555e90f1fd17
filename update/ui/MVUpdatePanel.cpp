#include "update/ui/MVUpdatePanel.h"

#include "appkit/WorkspaceAdditions.h"
#include "foundation/AppearanceAdditions.h"
#include "platform/DispatchQueue.h"
#include "platform/URLTransfer.h"
#include "update/MVUpdateHost.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QString text(const char* english)
{
    return QCoreApplication::translate("MVUpdatePanel", english);
}

// A text browser that fetches nothing by itself: no images, style sheets or frames from anywhere.
class ReleaseNotesBrowser : public QTextBrowser
{
public:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

MVUpdatePanel::Status MVUpdatePanel::statusFor(const UpdateState& state, bool allowsBackground)
{
    Status status;
    if (!state.canBeDownloaded) {
        status.installTitle = text("Show Update");
        status.cancelTitle = text("Not Now");
    } else if (state.isInstalling) {
        status.text = text("Installing");
        status.installTitle = text("Install & Relaunch");
        status.installEnabled = false;
        status.cancelTitle = text("Not Now");
        status.cancelEnabled = false;
        status.progressShown = true;
    } else if (state.isInstalled) {
        status.text = text("Installed");
        status.installTitle = text("Restart");
        status.cancelTitle = text("Not Now");
        status.cancelEnabled = false;
    } else if (state.isDownloaded) {
        status.text = text("Downloaded");
        status.installTitle = text("Install & Relaunch");
        status.cancelTitle = text("Not Now");
    } else if (state.isDownloading) {
        status.text = QStringLiteral("%1% %2…").arg(state.downloadProgress * 100.0, 0, 'f', 1).arg(text("downloaded"));
        status.alignment = Qt::AlignRight;
        status.installEnabled = allowsBackground;
        status.installTitle = allowsBackground ? text("Install Later") : text("Download Update");
        status.cancelTitle = text("Cancel");
        status.progressShown = true;
    } else {
        status.installTitle = text("Download Update");
        status.cancelTitle = text("Not Now");
    }
    return status;
}

MVUpdatePanel::UpdateState MVUpdatePanel::stateOf(const MVUpdate& update)
{
    return {update.canBeDownloaded(), update.isInstalling(), update.isInstalled(), update.isDownloaded(),
            update.isDownloading(), update.downloadProgress()};
}

MVUpdatePanel* MVUpdatePanel::panel()
{
    return new MVUpdatePanel();
}

MVUpdatePanel::MVUpdatePanel() : mAlive(std::make_shared<bool>(true))
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    mTitleField = new QLabel;
    QFont titleFont = mTitleField->font();
    titleFont.setBold(true);
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * 1.35));
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    mTitleField->setFont(titleFont);
    layout->addWidget(mTitleField);
    mSecondaryField = new QLabel;
    mSecondaryField->setWordWrap(true);
    mSecondaryField->setTextFormat(Qt::RichText);
    layout->addWidget(mSecondaryField);
    auto* browser = new ReleaseNotesBrowser;
    mNotes = browser;
    mNotes->setOpenLinks(false);
    mNotes->setOpenExternalLinks(false);
    mNotes->setMinimumSize(460, 240);
    layout->addWidget(mNotes, 1);
    auto* statusRow = new QHBoxLayout;
    mProgressIndicator = new QProgressBar;
    mProgressIndicator->setRange(0, 1000);
    mProgressIndicator->setTextVisible(false);
    mProgressIndicator->setMaximumHeight(10);
    mStatusField = new QLabel;
    statusRow->addWidget(mProgressIndicator, 1);
    statusRow->addWidget(mStatusField, 1);
    layout->addLayout(statusRow);
    auto* buttons = new QHBoxLayout;
    mSkipButton = new QPushButton(text("Skip This Version"));
    mSkipButton->hide();
    mCancelButton = new QPushButton;
    mInstallButton = new QPushButton;
    mInstallButton->setDefault(true);
    buttons->addWidget(mSkipButton);
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mInstallButton);
    layout->addLayout(buttons);
    connect(mInstallButton, &QPushButton::clicked, this, [this] { install(); });
    connect(mCancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(mSkipButton, &QPushButton::clicked, this, [this] { skip(); });
    connect(mNotes, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.isValid() && !url.isEmpty())
            openURL(url);
    });
    showAlert = [this](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
        box.setInformativeText(informative);
        box.exec();
    };
    openURL = [](const QUrl& url) { appkit::openURLInBackground(url); };
    presentError = [this](const platform::Error& error) {
        QMessageBox box(QMessageBox::Warning, error.localizedDescription(), error.localizedDescription(), QMessageBox::Ok, this);
        box.setInformativeText(error.localizedRecoverySuggestion());
        box.exec();
    };
}

MVUpdatePanel::~MVUpdatePanel()
{
    *mAlive = false;
    setAppUpdate(nullptr);
}

void MVUpdatePanel::setAppUpdate(std::shared_ptr<MVUpdate> update)
{
    if (mUpdate && mObserverToken)
        mUpdate->removeObserver(mObserverToken);
    mObserverToken = 0;
    mUpdate = std::move(update);
    if (mUpdate) {
        mObserverToken = mUpdate->addObserver([this] {
            if (mUpdate && mUpdate->isDownloading())
                mProgressIndicator->setValue(int(mUpdate->downloadProgress() * 1000));
            updateStatusField();
        });
    }
}

void MVUpdatePanel::willDisplay()
{
    const MVUpdateHost& host = MVUpdateHost::host();
    setWindowTitle(text("%1 Update").arg(host.name()));
    mTitleField->setText(text("%1 Update").arg(host.name()));
    QString running = host.displayVersion();
    QString available = mUpdate ? mUpdate->displayVersion() : QString();
    if (mUpdate && running == available) {
        running = host.version();
        available = mUpdate->version();
    }
    const QString line = text("You are running %1 %2, version %3 is now available.")
                             .arg(host.name().toHtmlEscaped(), running.toHtmlEscaped(), available.toHtmlEscaped());
    if (mNumberOfUpdatesAvailable >= 2) {
        mSecondaryField->setAlignment(Qt::AlignCenter);
        mSecondaryField->setText(QStringLiteral("<b style=\"font-size:15pt\">%1</b><br>%2")
                                     .arg(text("You are %1 updates behind!").arg(mNumberOfUpdatesAvailable), line));
    } else {
        mSecondaryField->setAlignment(Qt::AlignLeft);
        mSecondaryField->setText(line);
    }
    updateStatusField();
    // Links in the notes keep their contrast on a dark window.
    mNotes->document()->setDefaultStyleSheet(appkit::mv_isDark(palette()) ? QStringLiteral("a { color: #7ab8ff; }")
                                                                  : QStringLiteral("a { color: #1a5fb4; }"));
    if (mUpdate)
        loadReleaseNotes(mUpdate->releaseNotesURL());
    adjustSize();
}

void MVUpdatePanel::loadReleaseNotes(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty() || !platform::URLTransfer::isAllowedURL(url))
        return;
    std::weak_ptr<bool> alive = mAlive;
    platform::DispatchQueue::global().async([this, alive, url] {
        platform::URLTransferRequest request;
        request.url = url;
        request.maximumBytes = kMaximumReleaseNotesBytes;
        platform::URLTransferResponse response;
        QByteArray body;
        const bool ok = platform::URLTransfer::fetch(request, &response, &body, nullptr) && response.statusCode == 200;
        platform::DispatchQueue::main().async([this, alive, ok, body] {
            const auto living = alive.lock();
            if (!living || !*living || !ok)
                return;
            mNotes->setHtml(QString::fromUtf8(body));
        });
    });
}

void MVUpdatePanel::updateStatusField()
{
    const Status status = mUpdate ? statusFor(stateOf(*mUpdate), mAllowsDownloadingInBackground) : Status{};
    mStatusField->show();
    mStatusField->setText(status.text);
    mStatusField->setAlignment(status.alignment | Qt::AlignVCenter);
    mInstallButton->setText(status.installTitle);
    mInstallButton->setEnabled(status.installEnabled);
    mCancelButton->setText(status.cancelTitle);
    mCancelButton->setEnabled(status.cancelEnabled);
    mProgressIndicator->setVisible(status.progressShown);
    if (mUpdate && mUpdate->isDownloading())
        mProgressIndicator->setValue(int(mUpdate->downloadProgress() * 1000));
    if (mUpdate && mUpdate->isInstalling())
        mProgressIndicator->setRange(0, 0);
    else
        mProgressIndicator->setRange(0, 1000);
}

int MVUpdatePanel::runModal()
{
    mPresentation = Presentation::Modal;
    setWindowModality(Qt::ApplicationModal);
    willDisplay();
    return exec();
}

void MVUpdatePanel::showWindow(std::function<void(int)> completion)
{
    mPresentation = Presentation::Floating;
    mCompletionHandler = std::move(completion);
    setAttribute(Qt::WA_DeleteOnClose);
    willDisplay();
    show();
    raise();
    activateWindow();
}

void MVUpdatePanel::beginSheetModalForWindow(QWidget* window, std::function<void(int)> completion)
{
    mPresentation = Presentation::Sheet;
    mCompletionHandler = std::move(completion);
    if (window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    willDisplay();
    show();
}

void MVUpdatePanel::closeWithCode(int code)
{
    if (mClosed)
        return;
    mClosed = true;
    std::function<void(int)> completion = std::move(mCompletionHandler);
    mCompletionHandler = nullptr;
    setAppUpdate(nullptr);
    done(code);
    if (completion)
        completion(code);
}

void MVUpdatePanel::closeEvent(QCloseEvent* event)
{
    // Closing through the window manager declines, like "Not Now".
    if (!mClosed) {
        event->ignore();
        closeWithCode(0);
        return;
    }
    QDialog::closeEvent(event);
}

void MVUpdatePanel::install()
{
    const std::shared_ptr<MVUpdate> update = mUpdate;
    if (!update)
        return;
    if (!update->canBeDownloaded()) {
        openURL(update->linkURL());
        closeWithCode(1);
    } else if (update->isInstalled()) {
        closeWithCode(1);
        update->launch();
    } else if (update->isDownloaded()) {
        std::weak_ptr<bool> alive = mAlive;
        update->installWithErrorHandler([this, alive](const platform::Error& error) {
            const auto living = alive.lock();
            if (!living || !*living)
                return;
            updateStatusField();
            if (!error.isNull())
                presentError(error);
            closeWithCode(0);
        });
        updateStatusField();
    } else if (!update->isDownloading()) {
        std::weak_ptr<bool> alive = mAlive;
        update->downloadWithProgress({}, [this, alive](const platform::Error& error) {
            const auto living = alive.lock();
            if (living && *living && !error.isNull())
                presentError(error);
        });
    } else if (mAllowsDownloadingInBackground) {
        closeWithCode(1);
    }
}

void MVUpdatePanel::cancel()
{
    if (mUpdate && mUpdate->isDownloading()) {
        mUpdate->cancelDownload();
        return;
    }
    if (mUpdate && mUpdate->canBeDownloaded() && mNumberOfUpdatesAvailable > 4) {
        const QString name = MVUpdateHost::host().name();
        showAlert(text("Consider updating soon."),
                  text("The version of %1 you have is %2 versions behind. The latest version is recommended because it "
                       "often contains new useful features and important fixes for problems you could be experiencing "
                       "or may experience.")
                      .arg(name)
                      .arg(mNumberOfUpdatesAvailable));
    }
    closeWithCode(0);
}

void MVUpdatePanel::skip()
{
    if (mUpdate) {
        if (mUpdate->isDownloading())
            mUpdate->cancelDownload();
        mUpdate->ignore();
    }
    closeWithCode(0);
}
