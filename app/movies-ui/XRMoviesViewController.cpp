#include "app/movies-ui/XRMoviesViewController.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportManagerObserver.h"
#include "app/export/manager/XRExportState.h"
#include "app/movies-ui/XRCapturedMovieOptionsCopying.h"
#include "app/movies-ui/XRCropOptionsViewController.h"
#include "app/movies-ui/XRExportListWindowController.h"
#include "app/movies-ui/XRMovieExportPanel.h"
#include "app/movies-ui/XRCroppingView.h"
#include "app/movies-ui/XRMovieOptionPanes.h"
#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMovieOptionsViewController.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRMoviesViewLayout.h"
#include "app/movies-ui/XRPresetsListEditor.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/options/XRCapturedMovieOptionsPreset.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "app/store/options/XRPresets.h"
#include "appkit/ActionRouter.h"
#include "appkit/MVNSSegmentedControl.h"
#include "appkit/WindowAdditions.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVRollingSampler.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFileInfo>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

XRMoviesViewController::ExportPresetOptions& exportPresetOptionsHook()
{
    static XRMoviesViewController::ExportPresetOptions hook;
    return hook;
}

constexpr int kSaveCoalescingMs = 250;

platform::Error exportCouldNotStart(const QString& reason)
{
    QVariantMap info{{platform::NSLocalizedDescriptionKey, QStringLiteral("The export could not start.")}};
    if (!reason.isEmpty())
        info.insert(platform::NSLocalizedFailureReasonErrorKey, reason);
    return platform::Error(platform::kApplicationErrorDomain, 0, info);
}

// The one-pixel dividers between list, preview and options are black. Painted here rather than by a style sheet:
// a style sheet on the splitter would stop the dark palette reaching the fields and buttons inside it.
class BlackDividerHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

constexpr int kOptionsAreaWidth = 300;

class BlackDividerSplitter : public QSplitter
{
public:
    BlackDividerSplitter() : QSplitter(Qt::Horizontal) {}
    // Called with the new width before the columns are laid out for it.
    std::function<void(int)> widthWillChange;

protected:
    QSplitterHandle* createHandle() override { return new BlackDividerHandle(orientation(), this); }
    void resizeEvent(QResizeEvent* event) override
    {
        if (widthWillChange)
            widthWillChange(event->size().width());
        QSplitter::resizeEvent(event);
    }
};

}  // namespace

// Hears the export manager on the main thread and passes what concerns this view on.
class XRMoviesViewController::ExportObserver : public XRExportManagerObserver
{
public:
    explicit ExportObserver(XRMoviesViewController* owner) : m_owner(owner) {}
    void movieExportAdded(const std::shared_ptr<XRExport>& record) override
    {
        m_owner->m_list->updateProgressForSelectedMovie(record->movie());
        if (record->movie() == m_owner->m_selectedMovie)
            m_owner->updateInterfaceForSelectedMovie();
    }
    void movieExportRemoved(const std::shared_ptr<XRExport>&) override {}
    // The first progress is the first sign of a running export: the row and the bar change to it.
    void movieExportDidProgress(const std::shared_ptr<XRExport>& record) override { m_owner->exportDidProgress(record); }
    void movieExport(const std::shared_ptr<XRExport>& record, const QImage& image) override
    {
        if (record->movie() == m_owner->m_selectedMovie)
            m_owner->m_previewArea->setOverridingImage(image);
    }
    void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url, const platform::Error& error) override
    {
        m_owner->exportDidFinish(record, url, error);
    }

private:
    XRMoviesViewController* m_owner;
};

void XRMoviesViewController::setExportPresetOptionsHook(ExportPresetOptions hook)
{
    exportPresetOptionsHook() = std::move(hook);
}

XRMoviesViewController::XRMoviesViewController(QObject* parent) : appkit::MVRespondingViewController(parent)
{
    // The preview draws key captions in this process, and naming a key needs the layout: without it the first
    // recorded keystroke on screen would stop the application.
    XRKeyCodeStringSetup();
    setView(makeView());
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveCoalescingMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &XRMoviesViewController::flushPendingSaves);

    m_exportObserver = std::make_shared<ExportObserver>(this);
    XRExportManager::sharedInstance()->addObserver(m_exportObserver);

    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<XRMoviesViewController> self(this);
    const auto onMain = [self](std::function<void(XRMoviesViewController&)> work) {
        QMetaObject::invokeMethod(qApp, [self, work] {
            if (self)
                work(*self);
        }, Qt::QueuedConnection);
    };
    m_observers.push_back(center.addObserver(XRCapturedMoviesDidChangeNotificationName, nullptr, [onMain](const platform::Notification&) {
        onMain([](XRMoviesViewController& view) { view.updateCapturedMovies(); });
    }));
    const auto selectFromNotification = [onMain](bool editName) {
        return [onMain, editName](const platform::Notification& n) {
            const auto movie = n.userInfo().value(QStringLiteral("movie")).value<std::shared_ptr<XRCapturedMovie>>();
            onMain([movie, editName](XRMoviesViewController& view) {
                view.updateCapturedMovies();
                const auto& movies = view.m_capturedMovies;
                if (!movie || std::find(movies.begin(), movies.end(), movie) == movies.end())
                    return;
                view.setSelectedMovie(movie);
                if (editName)
                    view.m_list->beginEditingSelectedMovieName();
            });
        };
    };
    m_observers.push_back(center.addObserver(XRDidFinishRecordingMovieNotification, nullptr, selectFromNotification(true)));
    m_observers.push_back(center.addObserver(QStringLiteral("XRDidOpenCapturedMovie"), nullptr, selectFromNotification(false)));

    updateCapturedMovies();
    setSelectedMovie(m_capturedMovies.empty() ? nullptr : m_capturedMovies.front());
}

XRMoviesViewController::~XRMoviesViewController()
{
    flushPendingSaves();
    for (const auto& token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    XRExportManager::sharedInstance()->removeObserver(m_exportObserver.get());
    // The areas call back into this controller while they go: they go first.
    delete view();
    setView(nullptr);
}

QWidget* XRMoviesViewController::makeView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("XRMoviesViewController"));
    root->setPalette(xrmovies::darkPalette());
    root->setAutoFillBackground(true);
    // The window asks for the view's minimum and desired sizes, but on a small screen (or a large scale) it gets
    // less: the view's own minimum is what its areas need at the least, so it shrinks with the window.
    root->resize(940, 600);

    m_list = new XRMovieListViewController;
    m_previewArea = new XRMoviePreviewAreaViewController;
    m_optionsArea = new XRMovieOptionsAreaViewController;
    m_list->setDelegate(this);
    m_previewArea->setDelegate(this);
    m_previewArea->croppingView()->setDelegate(m_optionsArea->cropOptionsViewController());
    m_optionsArea->cropOptionsViewController()->setPreviewAreaLookup([this] { return m_previewArea; });
    m_optionsArea->setMinimumWidth(kOptionsAreaWidth);
    m_optionsArea->setMaximumWidth(360);
    m_optionsArea->setMovementNeededHandler([this](std::shared_ptr<XRCapturedMovie> movie, std::shared_ptr<XRCapturedMovieCrop>) {
        // The crop's movement is calculated under the sheet, then the preview renders again with it.
        QMetaObject::invokeMethod(this, [this, movie] {
            if (movie != m_selectedMovie || m_previewArea->mode() != XRMoviePreviewAreaViewController::Viewing)
                return;
            m_previewArea->enterFollowCursorCroppingMode();
            m_previewArea->commitCropping();
        }, Qt::QueuedConnection);
    });
    connect(m_optionsArea, &XRMovieOptionsAreaViewController::capturedMovieOptionsDidChange, this,
            &XRMoviesViewController::capturedMovieOptionsDidChange);
    connect(m_optionsArea, &XRMovieOptionsAreaViewController::capturedMovieAudibleOptionsDidChange, this,
            &XRMoviesViewController::capturedMovieAudibleOptionsDidChange);
    connect(m_optionsArea, &XRMovieOptionsAreaViewController::changeTrimmingRequested, m_previewArea,
            &XRMoviePreviewAreaViewController::enterTrimmingMode);

    // The preview's container keeps a layout, so full screen can lend the area out and take it back.
    auto* previewContainer = new QWidget;
    previewContainer->setObjectName(QStringLiteral("previewAreaContainerView"));
    auto* previewLayout = new QVBoxLayout(previewContainer);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(m_previewArea);

    auto* split = new BlackDividerSplitter;
    split->setObjectName(QStringLiteral("XRMoviesViewSplitView"));
    split->setHandleWidth(1);
    split->addWidget(m_list);
    split->addWidget(previewContainer);
    split->addWidget(m_optionsArea);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setChildrenCollapsible(false);
    split->setSizes({250, 490, 300});
    split->widthWillChange = [this, split, previewContainer](int width) {
        const XRMoviesSplitMinimums minimums =
            moviesSplitMinimums(width, m_list->usualMinimumWidth(), kOptionsAreaWidth, 2 * split->handleWidth());
        m_list->setMinimumWidthLimit(minimums.list);
        previewContainer->setMinimumWidth(minimums.preview);
        m_optionsArea->setMinimumWidth(minimums.options);
    };

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("bottomBar"));
    m_saveButton = new QPushButton(QStringLiteral("Export…"), bottom);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_deleteButton = new QPushButton(QStringLiteral("Delete"), bottom);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_progress = new QProgressBar(bottom);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(160);
    m_progress->setMaximumHeight(8);
    m_status = new QLabel(bottom);
    m_status->setObjectName(QStringLiteral("statusField"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(10, 6, 10, 6);
    bottomLayout->addWidget(m_deleteButton);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_status);
    bottomLayout->addWidget(m_progress);
    bottomLayout->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (m_saveAction == XRMoviesBottomBarState::Action::CancelCompression)
            cancelCompression();
        else
            saveRecording();
    });
    connect(m_deleteButton, &QPushButton::clicked, this, &XRMoviesViewController::deleteRecording);

    // The title area's record/movies switch, as on the record view: it always shows this view's segment.
    auto* titlebar = new QWidget;
    titlebar->setObjectName(QStringLiteral("titlebarView"));
    auto* titleRow = new QHBoxLayout(titlebar);
    titleRow->setContentsMargins(12, 6, 12, 8);
    m_switch = new appkit::MVNSSegmentedControl(titlebar);
    m_switch->setObjectName(QStringLiteral("titlebarRecordExportSwitch"));
    m_switch->setSegmentCount(2);
    m_switch->setLabel(QStringLiteral("Record"), 0);
    m_switch->setLabel(QStringLiteral("Movies"), 1);
    m_switch->setSelectedSegment(1);
    // On the dark view a checked button hardly differs from the other: the chosen segment takes the accent.
    m_switch->buttonForSegment(1)->setPalette(xrmovies::chosenSegmentPalette());
    titleRow->addStretch();
    titleRow->addWidget(m_switch);
    titleRow->addStretch();
    connect(m_switch, &appkit::MVNSSegmentedControl::segmentClicked, this, [this] { switchToRecordView(); });

    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titlebar);
    layout->addWidget(split, 1);
    layout->addWidget(bottom);
    return root;
}

void XRMoviesViewController::switchToRecordView()
{
    if (m_switch->selectedSegment() != 0)
        return;
    appkit::ActionRouter::sendAction("displayRecord", nullptr, m_switch, view() ? view()->window() : nullptr);
    emit switchToRecordViewRequested();
    m_switch->setSelectedSegment(1);
}

void XRMoviesViewController::willBeDisplayedInWindow(QWidget* window, double)
{
    if (window)
        window->setPalette(xrmovies::darkPalette());
}

void XRMoviesViewController::willBeRemoved()
{
    m_previewArea->returnToViewingMode();
    flushPendingSaves();
}

void XRMoviesViewController::updateCapturedMovies()
{
    auto& library = XRCapturedMovieManager::sharedInstance();
    const auto movies = library.capturedMovies();
    m_capturedMovies.assign(movies.begin(), movies.end());
    m_paths = library.pathsOfMoviesNeedingReindexing();
    if (m_selectedMovie && std::find(m_capturedMovies.begin(), m_capturedMovies.end(), m_selectedMovie) == m_capturedMovies.end()) {
        setSelectedMovie(nullptr);
        return;
    }
    m_list->changeCapturedMovies(m_capturedMovies, m_selectedMovie, m_paths);
    updateInterfaceForSelectedMovie();
}

bool XRMoviesViewController::selectMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    setSelectedMovie(movie);
    return movie && m_selectedMovie == movie;
}

void XRMoviesViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    MVLog(kMVLogLevelDetail, "XRMVC setSelectedMovie");
    flushPendingSaves();
    m_selectedMovie = movie;
    emit selectedMovieChanged();
    if (m_exportOptions && movie) {
        m_exportOptions->setIncludeAudio(movie->hasAudio());
        const auto cropped = movie->croppedDimensions();
        m_exportOptions->setVideoOriginalSize({double(cropped.width), double(cropped.height)});
    }
    m_list->changeCapturedMovies(m_capturedMovies, movie, m_paths);
    m_optionsArea->setSelectedMovie(movie);
    m_previewArea->setCapturedMovie(movie, movie ? m_optionsArea->compositorOptions() : nullptr,
                                    !movie && !m_list->multipleSelectedMovies().empty());
    updateInterfaceForSelectedMovie();
}

void XRMoviesViewController::updateSelectedMovieFromTableSelection(const std::shared_ptr<XRCapturedMovie>& movie)
{
    if (movie != m_selectedMovie)
        setSelectedMovie(movie);
    else
        updateInterfaceForSelectedMovie();
}

bool XRMoviesViewController::movieListShouldEditRecordingName()
{
    return m_previewArea->mode() == XRMoviePreviewAreaViewController::Viewing;
}

unsigned XRMoviesViewController::exportStatusForMovie(const XRCapturedMovie& movie)
{
    return XRExportManager::sharedInstance()->exportStatusForMovie(movie);
}

void XRMoviesViewController::updateInterfaceForSelectedMovie()
{
    unsigned status = 0;
    std::size_t count = 0;
    double progress = 0;
    QString message;
    if (m_selectedMovie) {
        const auto manager = XRExportManager::sharedInstance();
        status = manager->exportStatusForMovie(*m_selectedMovie);
        const auto exports = manager->exportsForMovie(*m_selectedMovie);
        count = exports.size();
        if (count == 1 && exports.front()->state()) {
            progress = exports.front()->state()->progress();
            message = exports.front()->state()->statusMessage();
        }
    }
    applyBottomBar(XRMoviesBottomBarState::forSelection(bool(m_selectedMovie), !m_list->multipleSelectedMovies().empty(),
                                                        status, count, progress, message));
}

void XRMoviesViewController::applyBottomBar(const XRMoviesBottomBarState& s)
{
    m_saveButton->setEnabled(s.exportEnabled);
    m_saveAction = s.action;
    m_saveButton->setText(s.action == XRMoviesBottomBarState::Action::Export ? QStringLiteral("Export…") : QStringLiteral("Cancel"));
    m_deleteButton->setEnabled(s.deleteEnabled);
    m_progress->setVisible(s.progress != XRMoviesBottomBarState::Progress::Hidden);
    if (s.progress == XRMoviesBottomBarState::Progress::Indeterminate) {
        m_progress->setRange(0, 0);
    } else if (s.progress == XRMoviesBottomBarState::Progress::Determinate) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::clamp(s.progressValue, 0.0, 1.0) * 1000));
    }
    if (s.statusChanged) {
        m_status->setVisible(s.statusShown);
        m_status->setText(s.status);
    }
}

void XRMoviesViewController::capturedMovieOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie)
{
    if (!movie || movie != m_selectedMovie)
        return;
    m_previewArea->setCapturedMovie(movie, m_optionsArea->compositorOptions(), false);
    scheduleSave(movie);
}

void XRMoviesViewController::capturedMovieAudibleOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie)
{
    if (!movie || movie != m_selectedMovie)
        return;
    m_previewArea->updateAudioTrackParameters();
    scheduleSave(movie);
}

void XRMoviesViewController::scheduleSave(const std::shared_ptr<XRCapturedMovie>& movie)
{
    // A slider drag changes the options many times a second: the preview follows each change, the file is
    // written once the changes pause.
    if (std::find(m_pendingSaves.begin(), m_pendingSaves.end(), movie) == m_pendingSaves.end())
        m_pendingSaves.push_back(movie);
    m_saveTimer.start();
}

bool XRMoviesViewController::flushPendingSaves()
{
    m_saveTimer.stop();
    bool ok = true;
    for (const auto& movie : std::exchange(m_pendingSaves, {})) {
        platform::Error error;
        if (!movie->options()->save(&error)) {
            ok = false;
            xrmovies::presentError(view() ? view()->window() : nullptr, error);
        }
    }
    return ok;
}

void XRMoviesViewController::switchToCropOptions()
{
    m_optionsArea->switchToCropOptions();
}

void XRMoviesViewController::switchToEmblemOptions()
{
    m_optionsArea->switchToEmblemOptions();
}

void XRMoviesViewController::moviePreviewShouldUseEmblemImage(const QImage& image)
{
    m_optionsArea->switchToEmblemOptions();
    m_optionsArea->emblemOptionsViewController()->setEmblemImage(image);
}

XRMovieExportPanel* XRMoviesViewController::movieExportPanelForSelectedMovie()
{
    m_previewArea->returnToViewingMode();
    m_previewArea->stop();
    appkit::mv_endTextEditing(view()->window());
    auto compositor = m_optionsArea->compositorOptions();
    compositor = compositor ? std::make_shared<XRFrameCompositorOptions>(*compositor) : std::make_shared<XRFrameCompositorOptions>();
    if (m_selectedMovie && m_selectedMovie->options()->videoOptions())
        compositor->setUserGammaValue(m_selectedMovie->options()->videoOptions()->userGammaValue());
    return XRMovieExportPanel::movieExportPanelForMovie(m_selectedMovie, compositor, view()->window());
}

void XRMoviesViewController::saveExportOptionsFromExportPanel(XRMovieExportPanel& panel)
{
    const auto options = panel.exportOptions();
    if (!options || !m_selectedMovie)
        return;
    m_exportOptions = options->copy();
    const auto cropped = m_selectedMovie->croppedDimensions();
    m_exportOptions->setVideoOriginalSize({double(cropped.width), double(cropped.height)});
    m_exportOptions->updateUserDefaults();
    // The next panel starts from these.
    const auto remembered = m_exportOptions->copy();
    remembered->setAutosaveName(XRMovieExportOptions::kDefaultSettingsAutosaveName);
    remembered->updateUserDefaults();
}

void XRMoviesViewController::saveRecording()
{
    XRMovieExportPanel* panel = movieExportPanelForSelectedMovie();
    if (!panel) {
        xrmovies::beep();
        return;
    }
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<XRMoviesViewController> self(this);
    QPointer<XRMovieExportPanel> guard(panel);
    panel->beginSheetModalForWindow(view()->window(), [self, guard](int code) {
        if (!self || !guard || code != 0)
            return;
        // The library may have removed the recording while the panel was open.
        if (!self->m_selectedMovie || self->m_selectedMovie->name().isEmpty())
            return;
        self->saveExportOptionsFromExportPanel(*guard);
        QMetaObject::invokeMethod(self, [self] { if (self) self->askForExportDestination(); }, Qt::QueuedConnection);
    });
    emit sheetOpened(panel);
}

void XRMoviesViewController::askForExportDestination()
{
    if (!m_selectedMovie || !m_exportOptions)
        return;
    const QString extension = m_exportOptions->fileExtension();
    QString name = m_selectedMovie->name();
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    auto* dialog = new QFileDialog(view()->window(), QStringLiteral("Export"));
    dialog->setObjectName(QStringLiteral("exportSavePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!extension.isEmpty()) {
        dialog->setNameFilter(QStringLiteral("*.%1").arg(extension));
        dialog->setDefaultSuffix(extension);
    }
    // The folder of the last export, as the desktop's save dialogs remember it; the first time the user's videos
    // folder, never the folder the program happened to be started in.
    const QString kLastFolderKey = QStringLiteral("NSNavLastRootDirectory");
    QString folder = platform::UserDefaultsStore::standard().stringForKey(kLastFolderKey);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<XRMoviesViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, dialog, kLastFolderKey](const QString& path) {
        if (!self)
            return;
        platform::UserDefaultsStore::standard().setValue(kLastFolderKey, QFileInfo(path).absolutePath(), nullptr);
        platform::Error error;
        if (!self->exportSelectedMovieWithCurrentExportOptionsToURL(QUrl::fromLocalFile(path), &error)) {
            dialog->close();
            xrmovies::presentError(self->view()->window(), error);
        }
    });
    if (QWidget* window = view()->window()) {
        window->raise();
        window->activateWindow();
    }
    dialog->open();
    emit sheetOpened(dialog);
}

void XRMoviesViewController::cancelCompression()
{
    if (m_selectedMovie)
        XRExportManager::sharedInstance()->cancelAllExportsForMovie(*m_selectedMovie);
    updateInterfaceForSelectedMovie();
}

std::shared_ptr<XRExport> XRMoviesViewController::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                              const QString& presetName, const QUrl& url,
                                                              platform::Error* error)
{
    setSelectedMovie(movie);
    if (!movie || m_selectedMovie != movie) {
        platform::fail(error, exportCouldNotStart(QStringLiteral("The specified movie does not exist and could not be selected.")));
        return nullptr;
    }
    std::shared_ptr<XRMovieExportOptions> options;
    if (const auto& hook = exportPresetOptionsHook()) {
        options = hook(presetName);
    } else {
        // The panel's preset road: made for the selected recording, never shown.
        std::unique_ptr<XRMovieExportPanel> panel(movieExportPanelForSelectedMovie());
        if (!panel) {
            platform::fail(error, exportCouldNotStart(QString()));
            return nullptr;
        }
        if (panel->selectPresetWithName(presetName))
            options = panel->exportOptions();
    }
    if (!options) {
        platform::fail(error, exportCouldNotStart(QStringLiteral("The specified preset does not exist.")));
        return nullptr;
    }
    m_exportOptions = options->copy();
    const auto cropped = movie->croppedDimensions();
    m_exportOptions->setVideoOriginalSize({double(cropped.width), double(cropped.height)});
    return exportSelectedMovieWithCurrentExportOptionsToURL(url, error);
}

std::shared_ptr<XRExport> XRMoviesViewController::exportSelectedMovieWithCurrentExportOptionsToURL(const QUrl& url,
                                                                                                  platform::Error* error)
{
    if (!m_selectedMovie || !m_exportOptions) {
        platform::fail(error, exportCouldNotStart(QString()));
        return nullptr;
    }
    // The destination is the URL's absolute local path: a relative one would land in the working directory.
    QString path = url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath() : url.path();
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + m_exportOptions->fileExtension();
    auto options = std::make_shared<XRCompositedMovieOptions>();
    auto compositor = m_optionsArea->compositorOptions();
    if (compositor && m_selectedMovie->options()->videoOptions())
        compositor->setUserGammaValue(m_selectedMovie->options()->videoOptions()->userGammaValue());
    options->setCompositorOptions(compositor);
    options->setExportOptions(m_exportOptions->copy());
    options->setQuickTest(false);
    platform::Error failure;
    const auto manager = XRExportManager::sharedInstance();
    auto record = manager->beginExportingMovie(m_selectedMovie, QUrl::fromLocalFile(path), options, &failure);
    if (!record) {
        platform::fail(error, foundation::errorByAppendingUserInfo(failure, {{QStringLiteral("email"), true}}));
        applyBottomBar(XRMoviesBottomBarState::forSelection(true, false, 0, 0, 0, {}));
        return nullptr;
    }
    if (manager->exportsForMovie(*m_selectedMovie).size() > 1)
        XRExportListWindowController::sharedInstance()->showWindow();
    m_list->updateProgressForSelectedMovie(m_selectedMovie);
    updateInterfaceForSelectedMovie();
    return record;
}

void XRMoviesViewController::exportDidProgress(const std::shared_ptr<XRExport>& record)
{
    const double now = MVRollingSampler::wallClockSecondsSinceReferenceDate();
    if (now - m_lastListProgressUpdate > 0.2) {
        m_lastListProgressUpdate = now;
        m_list->updateProgressForSelectedMovie(record->movie());
    }
    if (record->movie() != m_selectedMovie)
        return;
    updateInterfaceForSelectedMovie();
    const auto exports = XRExportManager::sharedInstance()->exportsForMovie(*m_selectedMovie);
    if (exports.size() != 1)
        return;
    const auto state = record->state();
    const double p = state ? state->progress() : -1;
    if (p < 0 || p == 1) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(p * 1000));
    }
    m_progress->show();
    if (state && !state->statusMessage().isEmpty()) {
        m_status->show();
        m_status->setText(state->statusMessage());
    }
}

void XRMoviesViewController::exportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                             const platform::Error& error)
{
    MVLog(kMVLogLevelInfo, "movieExportDidFinish:URL:error:");
    m_list->updateProgressForSelectedMovie(record->movie());
    if (record->movie() == m_selectedMovie)
        updateInterfaceForSelectedMovie();
    if (!error.isNull()) {
        xrmovies::presentError(view()->window(), error);
        return;
    }
    if (url.isEmpty() || !url.isLocalFile())
        return;
    auto& defaults = platform::UserDefaultsStore::standard();
    if (defaults.boolForKey(QStringLiteral("openMovieAfterExporting"))) {
        QDesktopServices::openUrl(url);
    } else if (defaults.boolForKey(QStringLiteral("showMovieAfterExporting"))) {
        xrmovies::revealInFileManager(url.toLocalFile());
    }
}

void XRMoviesViewController::deleteRecording()
{
    const auto multiple = m_list->multipleSelectedMovies();
    const bool commandHeld = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    XRMovieListViewController::Movies targets;
    QString message, informative;
    if (!m_selectedMovie && !multiple.empty()) {
        for (const auto& movie : multiple)
            if (exportStatusForMovie(*movie) != 0) {
                xrmovies::beep();
                return;
            }
        targets = multiple;
        message = QStringLiteral("Are you sure you want to delete the selected recordings?");
        informative = QStringLiteral("The recordings are moved to the Trash.");
    } else if (m_selectedMovie) {
        if (exportStatusForMovie(*m_selectedMovie) != 0) {
            xrmovies::beep();
            return;
        }
        targets = {m_selectedMovie};
        message = QStringLiteral("Are you sure you want to delete “%1”?").arg(m_selectedMovie->name());
        informative = QStringLiteral("The recording is moved to the Trash.");
    } else {
        return;
    }
    if (commandHeld) {
        for (const auto& movie : targets)
            deleteMovie(movie);
        return;
    }
    auto* alert = new QMessageBox(view()->window());
    alert->setObjectName(QStringLiteral("XRConfirmToDelete"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(message);
    alert->setInformativeText(informative);
    QPushButton* deleteButton = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::buttonClicked, this, [this, deleteButton, targets](QAbstractButton* clicked) {
        if (clicked != deleteButton)
            return;
        for (const auto& movie : targets)
            deleteMovie(movie);
    });
    alert->open();
    emit sheetOpened(alert);
}

void XRMoviesViewController::deleteMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    const QString path = movie->movieFolderPath();
    if (path.isEmpty()) {
        xrmovies::beep();
        MVLog(kMVLogLevelError, "Unexpectedly nil path for selected movie: %s when confirming delete", qPrintable(movie->name()));
        return;
    }
    platform::Error error;
    if (!XRCapturedMovieManager::sharedInstance().deleteCapturedMovieAtPath(path, &error))
        xrmovies::presentError(view()->window(), foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
}

bool XRMoviesViewController::applyMovieSettingsPresetToSelectedMovie(const QString& presetName)
{
    const auto movie = m_list->selectedMovie() ? m_list->selectedMovie() : m_selectedMovie;
    if (!movie)
        return false;
    const bool stored = XRPresets::presetsOfType(XRCapturedMovieOptionsPresetType).contains(presetName);
    const auto preset = std::dynamic_pointer_cast<XRCapturedMovieOptionsPreset>(
        XRPresets::optionsFromPreset(presetName, XRCapturedMovieOptionsPresetType));
    if (preset)
        XRApplyMovieOptionsPreset(*preset, *movie->options());
    platform::Error error;
    if (!movie->options()->save(&error))
        xrmovies::presentError(view()->window(), error);
    setSelectedMovie(nullptr);
    setSelectedMovie(movie);
    return stored;
}

void XRMoviesViewController::saveMovieOptionsAsPreset()
{
    const auto movie = m_list->selectedMovie();
    if (!movie)
        return;
    appkit::mv_endTextEditing(view()->window());
    auto* panel = new XRCapturedMovieOptionsCopyingPanel(XRCapturedMovieOptionsCopyingPanel::Kind::PresetSaving, view()->window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QDialog::finished, this, [this, panel, movie](int code) {
        if (code != 1)
            return;
        if (panel->presetName().isEmpty()) {
            xrmovies::beep();
            return;
        }
        const auto preset = panel->copying()->presetFrom(*movie->options());
        platform::Error error;
        if (!XRPresets::saveOptions(preset, XRCapturedMovieOptionsPresetType, panel->presetName(), &error)) {
            xrmovies::beep();
            xrmovies::presentError(view()->window(), foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
        }
    });
    panel->open();
    emit sheetOpened(panel);
}

void XRMoviesViewController::editMovieOptionsPresets()
{
    auto* editor = new XRPresetsListEditor(QStringLiteral("Movie Settings Presets"),
                                           XRMovieOptionsViewController::presetNamesOfType(XRCapturedMovieOptionsPresetType),
                                           view()->window());
    editor->beginSheet([this](int code, const QStringList& deletes, const QList<XRPresetsListEditorModel::Rename>& renames) {
        if (code != 1)
            return;
        platform::Error error;
        if (!XRPresetsListEditorModel::apply(deletes, renames, XRCapturedMovieOptionsPresetType, &error))
            xrmovies::presentError(view()->window(), error);
    });
    emit sheetOpened(editor);
}

void XRMoviesViewController::menuNeedsUpdate(QMenu& menu)
{
    const auto actions = menu.actions();
    for (int i = 4; i < actions.size(); ++i) {
        menu.removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    for (const QString& name : XRMovieOptionsViewController::presetNamesOfType(XRCapturedMovieOptionsPresetType))
        menu.addAction(QStringLiteral("    ") + name, this, [this, name] { applyMovieSettingsPresetToSelectedMovie(name); });
}
