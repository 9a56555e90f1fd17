#include "app/shell/preferences/XRPrefsRecordingViewController.h"

#include "app/shell/preferences/XRPreferencesStrings.h"
#include "app/shell/progress/XRProgressPanel.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExportManager.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRFileWritability.h"
#include "foundation/MVByteFormatter.h"
#include "foundation/MVFileOperation.h"
#include "foundation/MVTimeFormatter.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kDiskSpaceMinimumKey = QStringLiteral("diskSpaceMinimumAvailableBytes");
const QString kOpenMovieAfterExportingKey = QStringLiteral("openMovieAfterExporting");
const QString kShowMovieAfterExportingKey = QStringLiteral("showMovieAfterExporting");
constexpr qint64 kBytesPerTag = 1000000;
constexpr int kFallbackDiskSpaceTag = 1000;

XRPrefsRecordingViewController::Hooks g_hooks;

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

XRCapturedMovieManager& library()
{
    if (g_hooks.library)
        if (XRCapturedMovieManager* manager = g_hooks.library())
            return *manager;
    return XRCapturedMovieManager::sharedInstance();
}

QString currentMoviesFolder()
{
    return XRCapturedMovieManager::moviesFolder(defaults());
}

QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

}  // namespace

// Hears the file operation for the pane, which the operation holds only weakly.
class XRPrefsRecordingViewController::MoveDelegate : public MVFileOperationDelegate
{
public:
    explicit MoveDelegate(XRPrefsRecordingViewController* pane) : m_pane(pane) {}
    void fileOperationStatusChanged(MVFileOperation& operation) override
    {
        if (m_pane)
            m_pane->fileOperationStatusChanged(operation);
    }
    void fileOperationDidFinish(MVFileOperation&, qint32 error) override
    {
        if (m_pane)
            m_pane->fileOperationDidFinish(error);
    }

private:
    QPointer<XRPrefsRecordingViewController> m_pane;
};

void XRPrefsRecordingViewController::setHooks(Hooks hooks)
{
    g_hooks = std::move(hooks);
}

const QList<int>& XRPrefsRecordingViewController::diskSpaceTags()
{
    static const QList<int> kTags{100, 250, 500, 1000, 2000, 5000, 10000, 20000};
    return kTags;
}

std::optional<int> XRPrefsRecordingViewController::diskSpaceTagForBytes(qint64 bytes)
{
    const qint64 quotient = bytes / kBytesPerTag;  // toward zero
    for (const int tag : diskSpaceTags()) {
        if (tag == quotient)
            return tag;
    }
    return std::nullopt;
}

int XRPrefsRecordingViewController::afterExportTag(bool openMovie, bool showMovie)
{
    if (openMovie)
        return 1;
    if (showMovie)
        return 2;
    return 0;
}

std::optional<std::pair<bool, bool>> XRPrefsRecordingViewController::afterExportValues(int tag)
{
    switch (tag) {
    case 0: return std::pair{false, false};
    case 1: return std::pair{true, false};
    case 2: return std::pair{false, true};
    default: return std::nullopt;
    }
}

QString XRPrefsRecordingViewController::progressStatus(quint64 bytesDone, quint64 totalBytes, quint64 bytesRemaining,
                                                       double throughput)
{
    if (!(throughput > 0))
        return tr("Estimating time remaining\u2026");
    const MVByteFormatter bytes;
    const MVTimeFormatter time;
    return tr("%1 of %2\nAbout %3 remaining")
        .arg(bytes.stringForObjectValue(QVariant::fromValue<quint64>(bytesDone)),
             bytes.stringForObjectValue(QVariant::fromValue<quint64>(totalBytes)),
             time.stringForObjectValue(double(bytesRemaining) / throughput));
}

XRPrefsRecordingViewController::XRPrefsRecordingViewController(QWidget* parent) : XRPreferencesModule(parent)
{
    setObjectName(identifier());
}

XRPrefsRecordingViewController::~XRPrefsRecordingViewController()
{
    if (m_observation.isValid())
        defaults().removeObserver(m_observation);
    // The operation's destructor stops the work and waits for it; nothing reaches this pane afterwards.
    m_operation.reset();
}

bool XRPrefsRecordingViewController::moviesFolderIsSetToDefaultLocation() const
{
    return standardized(currentMoviesFolder()) == standardized(XRCapturedMovieManager::defaultMoviesFolder());
}

void XRPrefsRecordingViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);

    auto* folderRow = new QHBoxLayout;
    m_pathField = new QLineEdit(this);
    m_pathField->setObjectName(QStringLiteral("advMoviesFolderPathControl"));
    m_pathField->setReadOnly(true);
    m_pathField->setMinimumWidth(280);
    auto* choose = new QPushButton(tr("Choose\u2026"), this);
    choose->setObjectName(QStringLiteral("chooseMoviesFolderButton"));
    m_resetButton = new QPushButton(tr("Use Default"), this);
    m_resetButton->setObjectName(QStringLiteral("resetMoviesFolderButton"));
    connect(choose, &QPushButton::clicked, this, &XRPrefsRecordingViewController::chooseMoviesFolder);
    connect(m_resetButton, &QPushButton::clicked, this, &XRPrefsRecordingViewController::resetMoviesFolder);
    folderRow->addWidget(m_pathField, 1);
    folderRow->addWidget(choose);
    folderRow->addWidget(m_resetButton);
    form->addRow(tr("Movies folder:"), folderRow);

    m_diskSpacePopup = new QComboBox(this);
    m_diskSpacePopup->setObjectName(QStringLiteral("diskSpacePopup"));
    for (const int tag : diskSpaceTags()) {
        const QString title = tag >= 1000 ? tr("%1 GB").arg(tag / 1000.0) : tr("%1 MB").arg(tag);
        m_diskSpacePopup->addItem(title, tag);
    }
    form->addRow(tr("Keep free on the disk:"), m_diskSpacePopup);

    m_afterExportPopup = new QComboBox(this);
    m_afterExportPopup->setObjectName(QStringLiteral("afterExportPopup"));
    m_afterExportPopup->addItem(tr("Do nothing"), 0);
    m_afterExportPopup->addItem(tr("Open the movie"), 1);
    m_afterExportPopup->addItem(tr("Show the movie in its folder"), 2);
    form->addRow(tr("After exporting a movie:"), m_afterExportPopup);
    layout->addLayout(form);
    layout->addStretch();
    setMinimumWidth(680);

    m_pathField->setText(currentMoviesFolder());
    m_resetButton->setEnabled(!moviesFolderIsSetToDefaultLocation());
    const qint64 stored = defaults().integerForKey(kDiskSpaceMinimumKey);
    const std::optional<int> tag = diskSpaceTagForBytes(stored);
    if (!tag)
        defaults().setValue(kDiskSpaceMinimumKey, qint64(kFallbackDiskSpaceTag) * kBytesPerTag);
    m_diskSpacePopup->setCurrentIndex(m_diskSpacePopup->findData(tag.value_or(kFallbackDiskSpaceTag)));
    connect(m_diskSpacePopup, &QComboBox::activated, this, [this](int index) {
        defaults().setValue(kDiskSpaceMinimumKey, qint64(m_diskSpacePopup->itemData(index).toInt()) * kBytesPerTag);
    });
    updateAfterExportUI();
    connect(m_afterExportPopup, &QComboBox::activated, this, [this](int index) {
        if (const auto values = afterExportValues(m_afterExportPopup->itemData(index).toInt())) {
            defaults().setValue(kOpenMovieAfterExportingKey, values->first);
            defaults().setValue(kShowMovieAfterExportingKey, values->second);
        }
        updateAfterExportUI();
    });

    QPointer<XRPrefsRecordingViewController> self(this);
    m_observation = defaults().addObserverForKey(XRCapturedMovieManager::kMoviesFolderPathKey,
                                                 [self](const QString&, const QVariant&) {
        QMetaObject::invokeMethod(qApp, [self] {
            if (!self)
                return;
            self->m_pathField->setText(currentMoviesFolder());
            self->m_resetButton->setEnabled(!self->moviesFolderIsSetToDefaultLocation());
            emit self->moviesFolderChanged();
        }, Qt::QueuedConnection);
    });
}

void XRPrefsRecordingViewController::updateAfterExportUI()
{
    const int tag = afterExportTag(defaults().boolForKey(kOpenMovieAfterExportingKey),
                                   defaults().boolForKey(kShowMovieAfterExportingKey));
    m_afterExportPopup->setCurrentIndex(m_afterExportPopup->findData(tag));
}

void XRPrefsRecordingViewController::chooseMoviesFolder()
{
    displayChooseMoviesFolderPanel(currentMoviesFolder());
}

void XRPrefsRecordingViewController::resetMoviesFolder()
{
    const QString folder = XRCapturedMovieManager::defaultMoviesFolder();
    QDir().mkpath(folder);
    displayChooseMoviesFolderPanel(folder);
}

void XRPrefsRecordingViewController::displayChooseMoviesFolderPanel(const QString& startFolder)
{
    const int exporting = g_hooks.numberOfMoviesBeingExported
                              ? g_hooks.numberOfMoviesBeingExported()
                              : XRExportManager::sharedInstance()->numberOfMoviesBeingExported();
    const bool recording = g_hooks.isRecordingOrPreparing
                               ? g_hooks.isRecordingOrPreparing()
                               : (XRRecordingController::sharedInstance().isRecording()
                                  || XRRecordingController::sharedInstance().isPreparingToRecord());
    if (exporting > 0 || recording || isMoving()) {
        const QString title = preferencesString(QStringLiteral("XRCannotChangeMoviesFolderDuringCompressionTitle"));
        const QString message = preferencesString(QStringLiteral("XRCannotChangeMoviesFolderDuringCompressionMessage"));
        if (g_hooks.runAlert)
            g_hooks.runAlert(title, message);
        else
            QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window()).exec();
        return;
    }
    std::optional<std::pair<QString, int>> chosen;
    if (g_hooks.chooseFolder) {
        chosen = g_hooks.chooseFolder(startFolder);
    } else {
        QFileDialog panel(window(), tr("Choose the Movies Folder"), startFolder);
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly, true);
        panel.setLabelText(QFileDialog::Accept, tr("Choose"));
        auto* box = new QGroupBox(tr("Existing recordings"), &panel);
        auto* options = new QButtonGroup(box);
        auto* boxLayout = new QVBoxLayout(box);
        const char* titles[] = {"Leave them where they are", "Copy them to the new folder", "Move them to the new folder"};
        for (int option = 0; option < 3; ++option) {
            auto* radio = new QRadioButton(tr(titles[option]), box);
            options->addButton(radio, option);
            boxLayout->addWidget(radio);
        }
        options->button(LeaveRecordings)->setChecked(true);
        if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            chosen = std::pair{panel.selectedFiles().constFirst(), options->checkedId()};
    }
    if (chosen)
        folderChosen(chosen->first, chosen->second);
}

void XRPrefsRecordingViewController::folderChosen(const QString& path, int option)
{
    if (const std::optional<platform::Error> failure = XRTestWritabilityOfFolder(QUrl::fromLocalFile(path), true)) {
        QVariantMap info;
        info.insert(platform::NSLocalizedDescriptionKey,
                    tr("The chosen location cannot be used as the Movies folder location because it cannot be "
                       "written to."));
        const QString suggestion = failure->localizedRecoverySuggestion();
        if (!suggestion.isEmpty())
            info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, suggestion);
        info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(*failure));
        const platform::Error error(failure->domain(), failure->code(), info);
        if (g_hooks.presentError)
            g_hooks.presentError(error);
        else
            QMessageBox(QMessageBox::Warning, error.localizedDescription(), suggestion, QMessageBox::Ok, window()).exec();
        return;
    }
    changeMoviesFolderToPath(path, option);
}

void XRPrefsRecordingViewController::changeMoviesFolderToPath(const QString& path, int option)
{
    const QString newFolder = standardized(path);
    const QString oldFolder = standardized(currentMoviesFolder());
    if (option == LeaveRecordings || newFolder == oldFolder) {
        didChangeMoviesFolder(newFolder);
        return;
    }
    QStringList sources, destinations, names;
    bool conflict = false;
    const QStringList entries = QDir(oldFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& name : entries) {
        const QString source = QDir(oldFolder).filePath(name);
        if (!XRCapturedMovieManager::isCapturedMovieAtPath(source))
            continue;
        const QString destination = QDir(newFolder).filePath(name);
        conflict |= QFileInfo::exists(destination) || QFileInfo(destination).isSymLink();
        sources << source;
        destinations << destination;
        names << name;
    }
    if (conflict) {
        const QString title = preferencesString(QStringLiteral("XRConfirmReplaceNewMovieFolderFilesTitle"));
        const QString message = preferencesString(QStringLiteral("XRConfirmReplaceNewMovieFolderFilesMessage"));
        bool replace = false;
        if (g_hooks.confirmReplace) {
            replace = g_hooks.confirmReplace(title, message);
        } else {
            QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, window());
            box.addButton(tr("Cancel"), QMessageBox::RejectRole);
            QPushButton* replaceButton = box.addButton(tr("Replace"), QMessageBox::DestructiveRole);
            box.exec();
            replace = box.clickedButton() == replaceButton;
        }
        if (!replace)
            return;
    }
    if (sources.isEmpty()) {
        didChangeMoviesFolder(newFolder);
        return;
    }
    m_newMoviesFolderLocation = newFolder;
    m_oldMoviesFolderLocation = oldFolder;
    m_movedNames = names;
    m_moveOption = option;
    m_progressClock.invalidate();
    m_operation = std::make_unique<MVFileOperation>();
    m_delegate = std::make_shared<MoveDelegate>(this);
    m_operation->setDelegate(m_delegate);

    m_progressPanel = XRProgressPanel::progressPanelWithTitle(tr("Moving movies folder\u2026"));
    m_progressPanel->setStatus(QString());
    QPointer<XRPrefsRecordingViewController> self(this);
    m_progressPanel->beginSheetModalForWindow(window(), [self](XRProgressPanel*, int returnCode) {
        if (self && returnCode == XRProgressPanel::kCancelReturnCode)
            self->cancelMove();
    });

    platform::Error error;
    const bool started = option == CopyRecordings
                             ? m_operation->beginCopyItemsAtPaths(sources, destinations, foundation::kFSFileOperationOverwrite, &error)
                             : m_operation->beginMoveItemsAtPaths(sources, destinations, foundation::kFSFileOperationOverwrite, &error);
    if (!started) {
        if (m_progressPanel)
            m_progressPanel->endSheet(XRProgressPanel::kOKReturnCode);
        endMove();
        error.setUserInfoValue(XRCapturedMovieManager::kEmailErrorKey, true);
        if (g_hooks.presentError)
            g_hooks.presentError(error);
        else
            QMessageBox(QMessageBox::Warning, tr("The recordings could not be moved."), error.localizedDescription(),
                        QMessageBox::Ok, window()).exec();
    }
}

void XRPrefsRecordingViewController::fileOperationStatusChanged(MVFileOperation& operation)
{
    if (!m_progressPanel)
        return;
    // The sheet changes at most ten times a second, however often the operation reports.
    if (m_progressClock.isValid() && m_progressClock.elapsed() < kProgressIntervalMs)
        return;
    m_progressClock.start();
    m_progressPanel->setMaxValue(double(operation.totalBytes()));
    m_progressPanel->setDoubleValue(double(operation.bytesComplete()));
    m_progressPanel->setStatus(progressStatus(operation.bytesComplete(), operation.totalBytes(),
                                              operation.bytesRemaining(), operation.throughput()));
}

void XRPrefsRecordingViewController::cancelMove()
{
    if (!m_operation)
        return;
    // The operation sends no finish after a cancel: the pane ends the move itself, once the work has stopped.
    m_operation->cancel();
    m_operation.reset();
    fileOperationDidFinish(foundation::userCanceledErr);
}

void XRPrefsRecordingViewController::fileOperationDidFinish(qint32 status)
{
    if (m_progressPanel && m_progressPanel->isSheetShown())
        m_progressPanel->endSheet(XRProgressPanel::kOKReturnCode);
    const QString newFolder = m_newMoviesFolderLocation;
    const QString oldFolder = m_oldMoviesFolderLocation;
    const QStringList names = m_movedNames;
    const int option = m_moveOption;
    // The delegate call comes from inside the operation; let it go only from the event loop.
    if (m_operation) {
        MVFileOperation* finished = m_operation.release();
        QMetaObject::invokeMethod(qApp, [finished] { delete finished; }, Qt::QueuedConnection);
    }
    endMove();

    if (status == foundation::noErr || status == foundation::userCanceledErr) {
        didChangeMoviesFolder(newFolder);
        if (status == foundation::userCanceledErr && option == MoveRecordings)
            trackPackagesLeftIn(oldFolder, names);
        return;
    }
    if (g_hooks.beep)
        g_hooks.beep();
    else
        QApplication::beep();
    MVLog(kMVLogLevelError, "Error when moving movies folder: %ld", long(status));
    if (option == MoveRecordings)
        trackPackagesLeftIn(newFolder, names);
    QVariantMap underlyingInfo;
    underlyingInfo.insert(platform::NSLocalizedDescriptionKey, foundation::fileOperationStatusComment(status));
    QVariantMap info;
    info.insert(platform::NSLocalizedDescriptionKey,
                tr("The recordings could not be %1 from \u201c%2\u201d to \u201c%3\u201d.")
                    .arg(option == CopyRecordings ? tr("copied") : tr("moved"), oldFolder, newFolder));
    info.insert(platform::NSLocalizedRecoverySuggestionErrorKey,
                option == CopyRecordings
                    ? tr("The movies folder is still \u201c%1\u201d. (%2)").arg(oldFolder, foundation::fileOperationStatusComment(status))
                    : tr("The movies folder is still \u201c%1\u201d; recordings already moved are in \u201c%2\u201d "
                         "and stay in the library. (%3)")
                          .arg(oldFolder, newFolder, foundation::fileOperationStatusComment(status)));
    info.insert(platform::NSUnderlyingErrorKey,
                QVariant::fromValue(platform::Error(platform::NSOSStatusErrorDomain, status, underlyingInfo)));
    const platform::Error error(platform::NSOSStatusErrorDomain, status, info);
    if (g_hooks.presentError)
        g_hooks.presentError(error);
    else
        QMessageBox(QMessageBox::Warning, error.localizedDescription(), error.localizedRecoverySuggestion(),
                    QMessageBox::Ok, window()).exec();
}

void XRPrefsRecordingViewController::endMove()
{
    m_delegate.reset();
    m_operation.reset();
    m_newMoviesFolderLocation.clear();
    m_oldMoviesFolderLocation.clear();
    m_movedNames.clear();
}

void XRPrefsRecordingViewController::trackPackagesLeftIn(const QString& folder, const QStringList& names)
{
    XRCapturedMovieManager& movies = library();
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        if (XRCapturedMovieManager::isCapturedMovieAtPath(path))
            movies.trackCapturedMovieAtPath(path);
    }
}

void XRPrefsRecordingViewController::didChangeMoviesFolder(const QString& path)
{
    defaults().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, path);
    if (m_pathField) {
        m_pathField->setText(currentMoviesFolder());
        m_resetButton->setEnabled(!moviesFolderIsSetToDefaultLocation());
    }
    library().reloadCapturedMovies();
}
